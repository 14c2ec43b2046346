/*
 * Declares the records that drawing handles stand for and the way from a handle to its record.
 * Lookups hand out shared pointers, so a record in use outlives the removal of its handle. The
 * conversions at the end translate between the Windows and Qt forms of rectangles and colours.
 */
#pragma once

// The drawing objects behind the handles, for the drawing layer's own files.

#include "platform/ui/gdi_objects.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <memory>

namespace platform::ui::detail
{
struct GdiObject
{
    explicit GdiObject(DWORD type) : objectType(type) {}
    virtual ~GdiObject() = default;
    const DWORD objectType;
    // Set for the shared stock objects, which DeleteObject leaves in place.
    bool stock = false;
};

struct PenObject : GdiObject
{
    PenObject() : GdiObject(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct BrushObject : GdiObject
{
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    QImage pattern;
};

struct FontObject : GdiObject
{
    FontObject() : GdiObject(OBJ_FONT) {}
    // The record as reported by GetObjectW; font is built from it, so the two have to change
    // together.
    LOGFONTW logFont;
    QFont font;
};

struct BitmapObject : GdiObject
{
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    QImage image; // RGB32 for device bitmaps, ARGB32 for 32-bit sections
    WORD bitsPerPixel = 32;
    bool section = false;
    // Set by DeleteObject while selectedInto is not null, when the handle has to stay valid.
    bool deletePending = false;
    HDC selectedInto = nullptr;
};

struct RegionObject : GdiObject
{
    RegionObject() : GdiObject(OBJ_REGION) {}
    QRegion region;
};

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
void RemoveObject(HGDIOBJ handle);

// Null for an unknown handle and also for an object of another kind, so one check covers both.
template <class T>
std::shared_ptr<T> Find(HGDIOBJ handle)
{
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

// A new region object; the handle of it.
HRGN MakeRegion(const QRegion& region);

QRect ToQRect(const RECT& r);
RECT FromQRect(const QRect& r);
QColor ToQColor(COLORREF color);
COLORREF FromQRgb(QRgb rgb);
} // namespace platform::ui::detail
