// Copies between device contexts: BitBlt, StretchBlt, AlphaBlend and
// TransparentBlt, pixel by pixel within the destination's clip region.

#include "platform/base/last_error.h"
#include "platform/ui/dc_internal.h"

#include <algorithm>
#include <cstdlib>

namespace platform::ui
{
using namespace detail;

namespace
{
// One side of a copy: the context and the target resolved for it. It owns neither the context nor
// the image and is meant to live for a single call.
struct Endpoint
{
    DeviceContext* dc = nullptr;
    Target target;
};

// Fills in an endpoint and reports whether it can be used. It fails for an unknown handle and for
// a context that has no image to draw in or read from.
bool Open(HDC handle, Endpoint& end)
{
    end.dc = FindDc(handle);
    if (!end.dc)
    {
        return false;
    }
    end.target = Resolve(*end.dc);
    return end.target.image != nullptr;
}

// The source pixels of a logical rectangle, as 32-bit values.
QImage SourcePixels(Endpoint& source, int sx, int sy, int width, int height)
{
    QPoint at = LogicalToImage(*source.dc, source.target, QPoint(sx, sy));
    // The copy is separate from the source image, so a copy within one bitmap may overlap itself:
    // the pixels are taken before any are written. Parts of the rectangle outside the image come
    // back as zero pixels. The source's clip region is not consulted.
    QImage copy = source.target.image->copy(QRect(at, QSize(width, height)));
    // The functions that follow read rows as QRgb values, which needs 32 bits per pixel.
    if (copy.format() != QImage::Format_RGB32 && copy.format() != QImage::Format_ARGB32)
    {
        copy = copy.convertToFormat(QImage::Format_ARGB32);
    }
    return copy;
}

// Scales and mirrors the source to the destination's size and direction.
QImage Fit(QImage pixels, int width, int height, int sourceWidth, int sourceHeight, int stretchMode)
{
    // The picture is flipped only when the two signs differ, so two negative widths cancel out. A
    // width of -20 with a source width of 10 gives 20 pixels, mirrored.
    bool mirrorX = (width < 0) != (sourceWidth < 0);
    bool mirrorY = (height < 0) != (sourceHeight < 0);
    QSize size(std::abs(width), std::abs(height));
    if (pixels.size() != size)
    {
        // HALFTONE averages neighbouring pixels, while every other mode picks existing ones and so
        // adds no new colours.
        pixels = pixels.scaled(size, Qt::IgnoreAspectRatio,
                               stretchMode == HALFTONE ? Qt::SmoothTransformation
                                                       : Qt::FastTransformation);
    }
    if (mirrorX || mirrorY)
    {
        pixels = pixels.mirrored(mirrorX, mirrorY);
    }
    return pixels;
}

// Walks the destination pixels inside the clip, handing each the source
// pixel that lands on it; op returns the new destination value.
template <class Op>
void Combine(Endpoint& dest, int x, int y, const QImage& pixels, Op op)
{
    QPoint at = LogicalToImage(*dest.dc, dest.target, QPoint(x, y));
    QRect area(at, pixels.size());
    QImage& image = *dest.target.image;
    // Qt expects the top byte of an RGB32 pixel to be 0xFF, so it is forced on when the value is
    // stored, whatever op returned.
    const bool opaque = image.format() == QImage::Format_RGB32;
    // Intersecting the clip with the area keeps both row accesses in range. The clip lies within
    // the destination, and the area has the size of the source pixels.
    for (const QRect& piece : dest.target.clip& area)
    {
        for (int py = piece.top(); py <= piece.bottom(); ++py)
        {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
            const auto* source = reinterpret_cast<const QRgb*>(pixels.constScanLine(py - at.y()));
            for (int px = piece.left(); px <= piece.right(); ++px)
            {
                // Source positions count from the area's corner: if the area starts at image x 30,
                // then px 35 reads source pixel 5.
                QRgb value = op(source[px - at.x()], row[px]);
                row[px] = opaque ? (value | 0xFF000000) : value;
            }
        }
    }
    if (dest.target.hwnd)
    {
        // Reports the full area in image coordinates, even where the clip kept pixels from
        // changing.
        SurfaceChanged(dest.target.hwnd, area);
    }
}

// Compares the colour bits only, so alpha does not affect the match. The background colour becomes
// white and everything else black.
QRgb ToMono(QRgb pixel, COLORREF background)
{
    return (pixel & 0xFFFFFF) ==
                   (qRgb(GetRValue(background), GetGValue(background), GetBValue(background)) &
                    0xFFFFFF)
               ? 0xFFFFFFFF
               : 0xFF000000;
}

// Converts between monochrome and colour the way a copy between them does:
// white meets the background colour, black the text colour.
void MatchDepths(QImage& pixels, const Endpoint& source, const Endpoint& dest)
{
    if (source.target.bitsPerPixel == dest.target.bitsPerPixel)
    {
        return;
    }
    for (int y = 0; y < pixels.height(); ++y)
    {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
        {
            // Going to monochrome, the source context's background colour decides what turns
            // white. Going to colour, the destination context supplies both colours: with a red
            // bkColor there, white source pixels arrive red.
            if (dest.target.bitsPerPixel == 1)
            {
                row[x] = ToMono(row[x], source.dc->state.bkColor);
            }
            else
            {
                COLORREF c = (row[x] & 0xFFFFFF) == 0xFFFFFF ? dest.dc->state.bkColor
                                                             : dest.dc->state.textColor;
                row[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
            }
        }
    }
}

// Tells the operations that read a source from the rest, which Copy hands to PatBlt.
bool SourceRop(DWORD rop)
{
    switch (rop)
    {
    case SRCCOPY:
    case SRCPAINT:
    case SRCAND:
    case SRCINVERT:
    case NOTSRCCOPY:
        return true;
    default:
        return false;
    }
}

QRgb ApplyRop(DWORD rop, QRgb s, QRgb d)
{
    switch (rop)
    {
    case SRCPAINT:
        return s | d;
    case SRCAND:
        return s & d;
    case SRCINVERT:
        // The alpha bytes of two opaque pixels cancel to 0 under XOR, and inverting one does the
        // same, so both cases set alpha back to 0xFF. OR and AND of opaque pixels keep it.
        return (s ^ d) | 0xFF000000;
    case NOTSRCCOPY:
        return ~s | 0xFF000000;
    default:
        return s;
    }
}

BOOL Copy(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx, int sy,
          int sourceWidth, int sourceHeight, DWORD rop)
{
    // This comes before the source is opened, so an operation that needs no source also works with
    // a null source handle.
    if (!SourceRop(rop))
    {
        return PatBlt(destHandle, x, y, width, height, rop);
    }
    Endpoint dest;
    Endpoint source;
    if (!Open(destHandle, dest) || !Open(sourceHandle, source))
    {
        return FALSE;
    }
    // An empty copy succeeds, but only after both contexts have been opened, so a bad handle still
    // fails.
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
    {
        return TRUE;
    }
    // A negative extent runs left or up from the given point, and the corner is moved to match: x
    // 50 with width -20 starts at 30. Fit does the mirroring from the original signs.
    int left = width < 0 ? x + width : x;
    int top = height < 0 ? y + height : y;
    int sourceLeft = sourceWidth < 0 ? sx + sourceWidth : sx;
    int sourceTop = sourceHeight < 0 ? sy + sourceHeight : sy;
    // The stretch mode comes from the destination context, not the source.
    QImage pixels = Fit(
        SourcePixels(source, sourceLeft, sourceTop, std::abs(sourceWidth), std::abs(sourceHeight)),
        width, height, sourceWidth, sourceHeight, dest.dc->state.stretchMode);
    MatchDepths(pixels, source, dest);
    Combine(dest, left, top, pixels, [rop](QRgb s, QRgb d) { return ApplyRop(rop, s, d); });
    return TRUE;
}

// The raster operation of a ROP3 index (its truth table over pattern,
// source and destination bits), on the colour bits of three pixels.
QRgb Rop3(BYTE index, QRgb p, QRgb s, QRgb d)
{
    QRgb result = 0;
    // Each set bit of index adds the one combination of pattern, source and destination bits that
    // it stands for. Index 0xCC has bits 2, 3, 6 and 7 set, exactly those where i & 2 holds, so
    // the result is the source.
    for (int i = 0; i < 8; ++i)
    {
        if (index & (1 << i))
        {
            result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
    }
    // The inverted terms also disturb the alpha byte, so it is replaced with an opaque one.
    return (result & 0xFFFFFF) | 0xFF000000;
}

// Weighted sum with weights out of 255; adding 127 rounds to the nearest value. Mixing 200 and 100
// with weights 128 and 127 gives 38427 / 255 = 150. The cap is needed because the two weights may
// add up to more than 255.
BYTE Mix(int source, int dest, int sourceWeight, int destWeight)
{
    return static_cast<BYTE>(
        std::min(255, (source * sourceWeight + dest * destWeight + 127) / 255));
}
} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop)
{
    // Passing the same size twice means no scaling, and for negative sizes the signs agree, so
    // nothing is mirrored.
    return Copy(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int sourceWidth, int sourceHeight, DWORD rop)
{
    return Copy(dest, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, rop);
}

BOOL MaskBlt(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx, int sy,
             HBITMAP mask, int mx, int my, DWORD rop)
{
    // The high byte holds the background operation. It is removed here so that BitBlt can
    // recognise the plain code when there is no mask.
    const DWORD foreground = rop & 0x00FFFFFF;
    if (!mask)
    {
        return BitBlt(destHandle, x, y, width, height, sourceHandle, sx, sy, foreground);
    }
    auto maskBitmap = Find<BitmapObject>(mask);
    if (!maskBitmap || maskBitmap->bitsPerPixel != 1)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Endpoint dest;
    if (!Open(destHandle, dest) || width < 0 || height < 0)
    {
        return FALSE;
    }
    if (width == 0 || height == 0)
    {
        return TRUE;
    }
    // Without a source handle the source counts as black, which lets operations on pattern and
    // destination alone run through the same path.
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(Qt::black);
    Endpoint source;
    if (sourceHandle)
    {
        if (!Open(sourceHandle, source))
        {
            return FALSE;
        }
        pixels = SourcePixels(source, sx, sy, width, height);
        MatchDepths(pixels, source, dest);
    }
    QColor brush(Qt::black);
    // The result is not checked: if the brush has no colour, the black set above stays. Only the
    // solid colour is asked for, not a pattern image.
    BrushColor(dest.dc, dest.dc->state.brush, brush);
    const QRgb pattern = brush.rgb();
    const QImage& bits = maskBitmap->image;
    // The ROP3 index sits in bits 16 to 23 of a raster operation code. SRCCOPY, 0x00CC0020, yields
    // 0xCC.
    const auto foreIndex = static_cast<BYTE>(foreground >> 16);
    const auto backIndex = static_cast<BYTE>(rop >> 24);
    // The mask decides pixel by pixel which operation applies; a mask
    // smaller than the rectangle counts as 0 beyond its edges.
    QImage mixed = pixels.convertToFormat(QImage::Format_ARGB32);
    for (int py = 0; py < height; ++py)
    {
        auto* row = reinterpret_cast<QRgb*>(mixed.scanLine(py));
        for (int px = 0; px < width; ++px)
        {
            const QPoint at(mx + px, my + py);
            // The bounds test has to come first, because the pixel may only be read at a position
            // inside the mask.
            const bool set = bits.rect().contains(at) && (bits.pixel(at) & 0xFFFFFF) == 0xFFFFFF;
            // The destination is combined below; keep which operation and the source.
            row[px] = (row[px] & 0xFFFFFF) | (set ? 0xFF000000 : 0x00000000);
        }
    }
    Combine(dest, x, y, mixed,
            [&](QRgb s, QRgb d)
            {
                // The alpha byte carries the mask's choice from the loop above. Rop3 discards it
                // and returns an opaque pixel, so the marker never reaches the destination.
                const bool set = (s & 0xFF000000) != 0;
                return Rop3(set ? foreIndex : backIndex, pattern, s, d);
            });
    return TRUE;
}

BOOL AlphaBlend(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx,
                int sy, int sourceWidth, int sourceHeight, BLENDFUNCTION blend)
{
    Endpoint dest;
    Endpoint source;
    if (!Open(destHandle, dest) || !Open(sourceHandle, source) || width < 0 || height < 0 ||
        sourceWidth < 0 || sourceHeight < 0 || blend.BlendOp != AC_SRC_OVER)
    {
        return FALSE;
    }
    // The source rectangle must lie inside the source.
    QPoint at = LogicalToImage(*source.dc, source.target, QPoint(sx, sy));
    // SourcePixels would fill the parts outside with zeros, and those would be blended in as if
    // they were real pixels.
    if (!source.target.image->rect().contains(QRect(at, QSize(sourceWidth, sourceHeight))))
    {
        return FALSE;
    }
    if (width == 0 || height == 0)
    {
        return TRUE;
    }
    QImage pixels = Fit(SourcePixels(source, sx, sy, sourceWidth, sourceHeight), width, height,
                        sourceWidth, sourceHeight, HALFTONE);
    const int constant = blend.SourceConstantAlpha;
    // Per-pixel alpha needs both the caller's flag and pixels in a format that carries alpha;
    // otherwise only the constant alpha applies.
    const bool perPixel =
        (blend.AlphaFormat & AC_SRC_ALPHA) != 0 && pixels.format() == QImage::Format_ARGB32;
    Combine(dest, x, y, pixels,
            [&](QRgb s, QRgb d)
            {
                if (perPixel)
                {
                    // Premultiplied source: its colour counts at the constant alpha,
                    // the destination at what the source's alpha leaves.
                    int alpha = qAlpha(s) * constant / 255;
                    // With a constant of 128 and a source alpha of 128, alpha is 128 * 128 / 255 =
                    // 64. The source then counts at 128 and the destination at 191.
                    return qRgba(Mix(qRed(s), qRed(d), constant, 255 - alpha),
                                 Mix(qGreen(s), qGreen(d), constant, 255 - alpha),
                                 Mix(qBlue(s), qBlue(d), constant, 255 - alpha),
                                 Mix(qAlpha(s), qAlpha(d), constant, 255 - alpha));
                }
                // Here the source's alpha is ignored and the destination keeps its own.
                return qRgba(Mix(qRed(s), qRed(d), constant, 255 - constant),
                             Mix(qGreen(s), qGreen(d), constant, 255 - constant),
                             Mix(qBlue(s), qBlue(d), constant, 255 - constant), qAlpha(d));
            });
    return TRUE;
}

BOOL TransparentBlt(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx,
                    int sy, int sourceWidth, int sourceHeight, UINT transparent)
{
    Endpoint dest;
    Endpoint source;
    // Unlike AlphaBlend, this refuses empty rectangles as well as negative ones.
    if (!Open(destHandle, dest) || !Open(sourceHandle, source) || width <= 0 || height <= 0 ||
        sourceWidth <= 0 || sourceHeight <= 0)
    {
        return FALSE;
    }
    // Scaling must pick existing pixels. Averaging would mix the key colour with its neighbours,
    // and the mixed edge pixels would no longer match the key and would be drawn.
    QImage pixels = Fit(SourcePixels(source, sx, sy, sourceWidth, sourceHeight), width, height,
                        sourceWidth, sourceHeight, COLORONCOLOR);
    // A COLORREF has red in its low byte and a QRgb has it in bits 16 to 23, so the key is
    // rebuilt: red 0x0000FF becomes 0xFF0000. Alpha is masked off on both sides of the comparison.
    const QRgb key =
        qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent)) & 0xFFFFFF;
    Combine(dest, x, y, pixels, [key](QRgb s, QRgb d) { return (s & 0xFFFFFF) == key ? d : s; });
    return TRUE;
}
} // namespace platform::ui
