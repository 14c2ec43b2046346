/*
 * Creates, describes and deletes the pens, brushes, fonts, bitmaps and regions that handles stand
 * for. A process-wide table holds them: the create functions fill in a record and add it, the
 * others look the record up by handle and report failure when it is missing or of the wrong kind.
 * Stock objects are made on first request and survive deletion, and a bitmap selected into a
 * device context is only marked for it. Bitmaps are kept as 32-bit images whatever depth they
 * report, and regions are Qt regions changed in place behind their handles.
 */
#include "platform/base/handle_table.h"
#include "platform/base/last_error.h"
#include "platform/ui/font_internal.h"
#include "platform/ui/gdi_internal.h"

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cstring>

namespace platform::ui
{
namespace detail
{
namespace
{
// Never destroyed, so that a release during process exit still finds it.
base::HandleTable<HGDIOBJ, GdiObject>& GdiObjects()
{
    static auto* table = new base::HandleTable<HGDIOBJ, GdiObject>(0x20000);
    return *table;
}
} // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object)
{
    return GdiObjects().Add(std::move(object));
}

std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle)
{
    return GdiObjects().Find(handle);
}

// Drops the table's reference only; code that still holds a shared pointer keeps the object alive.
void RemoveObject(HGDIOBJ handle)
{
    GdiObjects().Take(handle);
}

// Each call adds a new object, which stays in the table until its handle is deleted.
HRGN MakeRegion(const QRegion& region)
{
    auto object = std::make_shared<RegionObject>();
    object->region = region;
    return AddObject(object);
}

// The right and bottom of a RECT lie just outside it, so plain differences give the size: {10, 20,
// 30, 50} is 20 wide and 30 high.
QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Adds the width and height instead of using QRect's right() and bottom(), which name the last
// pixel inside and would come out one short.
RECT FromQRect(const QRect& r)
{
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QColor ToQColor(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// The channels are taken apart and rebuilt because the two forms order them differently:
// 0xFFFF0000, opaque red, becomes 0x000000FF. Alpha is lost.
COLORREF FromQRgb(QRgb rgb)
{
    return RGB(static_cast<BYTE>(qRed(rgb)), static_cast<BYTE>(qGreen(rgb)),
               static_cast<BYTE>(qBlue(rgb)));
}
} // namespace detail

using namespace detail;

namespace
{
HGDIOBJ MakeStock(int index)
{
    std::shared_ptr<GdiObject> object;
    auto brush = [](UINT style, COLORREF color)
    {
        auto b = std::make_shared<BrushObject>();
        b->style = style;
        b->color = color;
        return b;
    };
    auto pen = [](int style, COLORREF color)
    {
        auto p = std::make_shared<PenObject>();
        p->style = style;
        p->color = color;
        return p;
    };
    switch (index)
    {
    case WHITE_BRUSH:
        object = brush(BS_SOLID, RGB(255, 255, 255));
        break;
    case LTGRAY_BRUSH:
        object = brush(BS_SOLID, RGB(192, 192, 192));
        break;
    case GRAY_BRUSH:
        object = brush(BS_SOLID, RGB(128, 128, 128));
        break;
    case DKGRAY_BRUSH:
        object = brush(BS_SOLID, RGB(64, 64, 64));
        break;
    case BLACK_BRUSH:
        object = brush(BS_SOLID, 0);
        break;
    case NULL_BRUSH:
        object = brush(BS_NULL, 0);
        break;
    case DC_BRUSH:
        object = brush(BS_SOLID, RGB(255, 255, 255));
        break;
    case WHITE_PEN:
        object = pen(PS_SOLID, RGB(255, 255, 255));
        break;
    // The two indexes share these settings, not an object; GetStockObject keeps a handle for each
    // index.
    case BLACK_PEN:
    case DC_PEN:
        object = pen(PS_SOLID, 0);
        break;
    case NULL_PEN:
        object = pen(PS_NULL, 0);
        break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
    {
        auto font = std::make_shared<FontObject>();
        font->logFont = DefaultGuiLogFont();
        font->font = MakeQFont(font->logFont);
        object = font;
        break;
    }
    // An index in range that stands for no object gives null.
    default:
        return nullptr;
    }
    // Marked before the object is added, so its handle never exists without the protection from
    // DeleteObject.
    object->stock = true;
    return AddObject(object);
}
} // namespace

// The lock makes sure that two threads asking first for the same index get one object. The array
// ends at DC_PEN, the highest index accepted.
HGDIOBJ GetStockObject(int index)
{
    static std::mutex lock;
    static HGDIOBJ stock[DC_PEN + 1] = {};
    if (index < 0 || index > DC_PEN)
    {
        return nullptr;
    }
    std::lock_guard guard(lock);
    if (!stock[index])
    {
        stock[index] = MakeStock(index);
    }
    return stock[index];
}

// Succeeds for each handle that is in the table, even when nothing is freed yet. The order of the
// checks matters: stock objects and selected bitmaps have to be sorted out before the handle is
// removed.
BOOL DeleteObject(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    if (!object)
    {
        return FALSE;
    }
    if (object->stock)
    {
        return TRUE;
    }
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(object);
        bitmap && bitmap->selectedInto)
    {
        // Freed when its device context lets go of it.
        bitmap->deletePending = true;
        return TRUE;
    }
    RemoveObject(handle);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    return object ? object->objectType : 0;
}

// Returns the bytes the record needs when the buffer is null, the bytes written when it fits, and
// 0 for an unknown handle, a region or a buffer that is too small.
int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer)
{
    auto object = FindObject(handle);
    if (!object)
    {
        return 0;
    }
    // Shared by all kinds, so the rules for size and null buffer are the same for each. A buffer
    // larger than the record is accepted, and the rest of it is left untouched.
    auto copyOut = [&](const auto& value)
    {
        constexpr int needed = static_cast<int>(sizeof(value));
        if (!buffer)
        {
            return needed;
        }
        if (size < needed)
        {
            return 0;
        }
        std::memcpy(buffer, &value, sizeof(value));
        return needed;
    };
    switch (object->objectType)
    {
    case OBJ_PEN:
    {
        auto& pen = static_cast<PenObject&>(*object);
        // A LOGPEN carries its width in the x of a point; y is unused.
        return copyOut(LOGPEN{static_cast<UINT>(pen.style), POINT{pen.width, 0}, pen.color});
    }
    case OBJ_BRUSH:
    {
        auto& brush = static_cast<BrushObject&>(*object);
        return copyOut(LOGBRUSH{brush.style, brush.color, 0});
    }
    case OBJ_FONT:
        return copyOut(static_cast<FontObject&>(*object).logFont);
    case OBJ_BITMAP:
    {
        auto& bitmap = static_cast<BitmapObject&>(*object);
        BITMAP info;
        info.bmWidth = bitmap.image.width();
        info.bmHeight = bitmap.image.height();
        info.bmWidthBytes = static_cast<LONG>(bitmap.image.bytesPerLine());
        info.bmPlanes = 1;
        info.bmBitsPixel = bitmap.bitsPerPixel;
        // Only a section shows its pixel memory; for other bitmaps the pointer is null.
        info.bmBits = bitmap.section ? bitmap.image.bits() : nullptr;
        return copyOut(info);
    }
    default:
        return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto pen = std::make_shared<PenObject>();
    pen->style = style;
    // A negative width is stored as 0.
    pen->width = std::max(width, 0);
    // Keeps the three colour bytes and drops the top one, so 0x02FF0000 is stored as 0xFF0000.
    pen->color = color & 0xFFFFFF;
    return AddObject(pen);
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor)
               : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto brush = std::make_shared<BrushObject>();
    brush->color = color & 0xFFFFFF;
    return AddObject(brush);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* logBrush)
{
    if (!logBrush)
    {
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    // Any style but BS_NULL becomes a solid brush of the given colour.
    brush->style = logBrush->lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    brush->color = logBrush->lbColor & 0xFFFFFF;
    return AddObject(brush);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    auto source = Find<BitmapObject>(bitmap);
    if (!source)
    {
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    brush->style = BS_PATTERN;
    // The brush keeps its own image, so the bitmap can be deleted afterwards without harm to the
    // brush.
    brush->pattern = source->image.convertToFormat(QImage::Format_RGB32);
    return AddObject(brush);
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont)
{
    if (!logFont)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<FontObject>();
    font->logFont = *logFont;
    // Ends the name by force: one that fills all LF_FACESIZE places loses its last character. This
    // comes before MakeQFont so that the stored record and the font agree.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    font->font = MakeQFont(font->logFont);
    return AddObject(font);
}

// Gathers the arguments into a record and leaves the rest to CreateFontIndirectW. The values
// stored as bytes keep only their low eight bits.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face)
    {
        std::u16string_view name(face);
        // Copies at most LF_FACESIZE - 1 characters, so a longer name is cut and not written past
        // the array.
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), LF_FACESIZE - 1),
                    lf.lfFaceName);
    }
    return CreateFontIndirectW(&lf);
}

namespace
{
// The one place where bitmaps are made. Each side has to be from 1 to 0x8000; a bad size and a
// failed allocation both return null but set different errors.
HBITMAP MakeBitmap(int width, int height, QImage::Format format, WORD bitsPerPixel, bool section)
{
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->image = QImage(width, height, format);
    // Qt reports a failed allocation by a null image, not by an exception.
    if (bitmap->image.isNull())
    {
        base::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A section starts with all bytes zero, alpha included; other bitmaps start as opaque black.
    bitmap->image.fill(section ? 0 : 0xFF000000);
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->section = section;
    return AddObject(bitmap);
}
} // namespace

// Takes 1 or 32 bits per pixel and stores both as 32-bit images, the depth being kept only for
// reporting. Without bits the bitmap stays black.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP handle =
        MakeBitmap(width, height, QImage::Format_RGB32, static_cast<WORD>(bitsPerPixel), false);
    // If MakeBitmap failed, the handle is null and nothing is found, so the copy is skipped and
    // null is returned with the error already set.
    auto bitmap = Find<BitmapObject>(handle);
    if (bitmap && bits)
    {
        QImage& image = bitmap->image;
        if (bitsPerPixel == 32)
        {
            for (int y = 0; y < height; ++y)
            {
                // Source rows of 32-bit pixels follow each other without padding. They are copied
                // one by one because the image has its own row addresses.
                std::memcpy(image.scanLine(y), static_cast<const BYTE*>(bits) + y * width * 4,
                            static_cast<std::size_t>(width) * 4);
            }
        }
        else
        {
            // Monochrome rows are padded to 16 bits; a set bit is white.
            const int stride = ((width + 15) / 16) * 2;
            // A width of 16 gives 31 / 16 = 1 word, or 2 bytes a row; a width of 17 gives 32 / 16
            // = 2 words, or 4 bytes.
            for (int y = 0; y < height; ++y)
            {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                const BYTE* source = static_cast<const BYTE*>(bits) + y * stride;
                for (int x = 0; x < width; ++x)
                {
                    // The highest bit of a byte is its leftmost pixel: x = 10 tests source[1]
                    // against 0x80 >> 2 = 0x20.
                    row[x] = (source[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFF : 0xFF000000;
                }
            }
        }
    }
    return handle;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    return MakeBitmap(width, height, QImage::Format_RGB32, 32, false);
}

// Accepts only uncompressed 32-bit formats. The bits pointer is cleared first, so it is null after
// any failure.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (bits)
    {
        *bits = nullptr;
    }
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP handle = MakeBitmap(info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight),
                                QImage::Format_ARGB32, 32, true);
    // The caller writes straight into the image's memory, so the pointer is good only as long as
    // the bitmap. Qt images copy on write: if another QImage shared this one during a non-const
    // access, the bitmap would move to new memory and the caller's pointer would no longer reach
    // it.
    if (auto bitmap = Find<BitmapObject>(handle); bitmap && bits)
    {
        *bits = bitmap->image.bits();
    }
    return handle;
}

// Returns the number of rows, or 0 for a handle that is no bitmap, in which case the vector is
// left as it was.
int GetBitmapPixels(HBITMAP handle, std::vector<DWORD>& pixels)
{
    auto bitmap = Find<BitmapObject>(handle);
    if (!bitmap)
    {
        return 0;
    }
    const QImage& image = bitmap->image;
    pixels.resize(static_cast<std::size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
    {
        // Packs the rows without gaps, so pixel (x, y) is at y * width + x. Four bytes a pixel
        // holds because MakeBitmap is only asked for 32-bit formats.
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * image.width(),
                    image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    }
    return image.height();
}

// Corners may come in any order: (30, 50, 10, 20) gives the same region as (10, 20, 30, 50). Equal
// sides make an empty region, a useful start for building up a union.
HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return MakeRegion(QRegion(ToQRect(RECT{std::min(left, right), std::min(top, bottom),
                                           std::max(left, right), std::max(top, bottom)})));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return MakeRegion(QRegion(QRect(left, top, right - left, bottom - top), QRegion::Ellipse));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse)
{
    QPainterPath path;
    // The ellipse arguments are diameters and Qt wants radii, so 20 becomes 10. The outline is one
    // less than the size in each direction: 100 by 50 is drawn as 99 by 49.
    path.addRoundedRect(QRectF(left, top, right - left - 1, bottom - top - 1), widthEllipse / 2.0,
                        heightEllipse / 2.0);
    return MakeRegion(QRegion(path.toFillPolygon().toPolygon()));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Fewer than three points enclose nothing; the result is a valid handle to an empty region,
    // not null.
    if (!points || count < 3)
    {
        return MakeRegion(QRegion());
    }
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
    {
        polygon << QPoint(points[i].x, points[i].y);
    }
    // Any mode other than WINDING fills by the odd-even rule.
    return MakeRegion(QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill));
}

namespace
{
// The answer the region functions return: empty, one rectangle, or more than one.
int Complexity(const QRegion& region)
{
    if (region.isEmpty())
    {
        return NULLREGION;
    }
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
} // namespace

// The destination has to exist already and may also be a source, since the result is complete
// before it is assigned. This lets a caller add to a region in a loop.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode)
{
    auto target = Find<RegionObject>(destination);
    auto a = Find<RegionObject>(source1);
    if (!target || !a)
    {
        return ERROR;
    }
    // Handled before the second source is looked up, because a copy does not use it and it may be
    // null.
    if (mode == RGN_COPY)
    {
        target->region = a->region;
        return Complexity(target->region);
    }
    auto b = Find<RegionObject>(source2);
    if (!b)
    {
        return ERROR;
    }
    switch (mode)
    {
    case RGN_AND:
        target->region = a->region.intersected(b->region);
        break;
    case RGN_OR:
        target->region = a->region.united(b->region);
        break;
    case RGN_XOR:
        target->region = a->region.xored(b->region);
        break;
    case RGN_DIFF:
        target->region = a->region.subtracted(b->region);
        break;
    // An unknown mode leaves the destination unchanged.
    default:
        return ERROR;
    }
    return Complexity(target->region);
}

// Replaces the contents behind the handle, so code holding the handle sees the new rectangle.
BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom)
{
    auto region = Find<RegionObject>(handle);
    if (!region)
    {
        return FALSE;
    }
    region->region = QRegion(QRect(left, top, right - left, bottom - top));
    return TRUE;
}

int OffsetRgn(HRGN handle, int dx, int dy)
{
    auto region = Find<RegionObject>(handle);
    if (!region)
    {
        return ERROR;
    }
    region->region.translate(dx, dy);
    return Complexity(region->region);
}

// An empty region gives a box of zeros. Right and bottom lie outside the region: the single pixel
// (5, 5) has the box {5, 5, 6, 6}.
int GetRgnBox(HRGN handle, RECT* box)
{
    auto region = Find<RegionObject>(handle);
    if (!region || !box)
    {
        return ERROR;
    }
    *box = region->region.isEmpty() ? RECT{} : FromQRect(region->region.boundingRect());
    return Complexity(region->region);
}

// False for a handle that is no region. A region made from (0, 0, 10, 10) contains (9, 9) but not
// (10, 10).
BOOL PtInRegion(HRGN handle, int x, int y)
{
    auto region = Find<RegionObject>(handle);
    return region && region->region.contains(QPoint(x, y));
}

// True when any part of the rectangle overlaps the region; it need not lie wholly inside.
BOOL RectInRegion(HRGN handle, const RECT* rect)
{
    auto region = Find<RegionObject>(handle);
    return region && rect && region->region.intersects(ToQRect(*rect));
}

// Compares the areas, not the handles. If either handle is no region the answer is FALSE, even
// when both are the same value.
BOOL EqualRgn(HRGN a, HRGN b)
{
    auto first = Find<RegionObject>(a);
    auto second = Find<RegionObject>(b);
    return first && second && first->region == second->region;
}
} // namespace platform::ui
