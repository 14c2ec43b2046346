#pragma once

// Device contexts behind the handles, for the drawing layer's own files.

#include "platform/ui/dc.h"
#include "platform/ui/gdi_internal.h"

#include <QPainter>
#include <vector>

namespace platform::ui::detail
{
struct DcState
{
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    UINT textAlign = TA_LEFT | TA_TOP;
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = 0;
    QPoint viewportOrg;
    QPoint windowOrg;
    QPoint brushOrg;
    QPoint current;
    bool hasClip = false;
    QRegion clip; // device coordinates
};

struct DeviceContext
{
    enum class Kind
    {
        Window,
        Memory,
    };
    HDC handle = nullptr;
    Kind kind = Kind::Memory;
    HWND hwnd = nullptr;
    bool wholeWindow = false;  // GetWindowDC: the frame too
    bool hasPaintClip = false; // BeginPaint: the update region
    QRegion paintClip;         // device coordinates
    DcState state;
    std::vector<DcState> saved;
};

// Where a device context draws: an image, the device origin within it and
// what may be drawn there (image coordinates).
struct Target
{
    QImage* image = nullptr;
    QPoint origin;
    QRegion clip;
    WORD bitsPerPixel = 32;
    HWND hwnd = nullptr;
};

DeviceContext* FindDc(HDC dc);
HDC CreateWindowDc(HWND hwnd, bool wholeWindow);
void ReleaseWindowDc(HDC dc);
Target Resolve(DeviceContext& dc);
// The device origin of the DC within its image, and the drawable region
// without any clip region of the DC (image coordinates).
QPoint LogicalToImage(const DeviceContext& dc, const Target& target, QPoint logical);

// A painter on the target with the DC's clip and its logical-to-image
// transform; marks what it may have changed for the screen.
class DcPainter
{
public:
    DcPainter(DeviceContext& dc, Target& target);
    ~DcPainter();
    QPainter& operator*() { return m_painter; }
    QPainter* operator->() { return &m_painter; }
    // The colour a target of this depth can hold.
    QColor Color(COLORREF color) const;
    bool Ok() const { return m_ok; }

private:
    Target& m_target;
    QPainter m_painter;
    bool m_ok = false;
};

// Colour of a brush handle or of a system colour index plus one; false for
// a null brush.
bool BrushColor(const DeviceContext* dc, HBRUSH brush, QColor& color, QImage* pattern = nullptr);
bool PenOf(const DeviceContext& dc, int& style, int& width, COLORREF& color);

// The window layer's part of Resolve: the surface a window draws into, its
// device origin there and its visible region.
bool WindowTarget(HWND hwnd, bool wholeWindow, Target& target);

// Tells the window layer that pixels of a window surface changed.
void SurfaceChanged(HWND hwnd, const QRect& imageRect);
} // namespace platform::ui::detail
