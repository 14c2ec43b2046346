/*
 * Gives drawing code written against the Windows GDI names its vocabulary on this platform: plain
 * records, handle types and numeric constants, with constexpr helpers for colours and no state.
 * Callers fill a record such as LOGPEN, LOGBRUSH or LOGFONTW, pass it to a creating function and
 * hold the returned handle. Colours travel as one packed COLORREF, while bitmap pixels use the
 * opposite channel order. The records start zeroed, so a field left unset has whatever meaning
 * zero has for it.
 */
#pragma once

// The drawing shapes the suite's code is written in: colours, rectangles,
// logical fonts, bitmap headers and the handles of drawing objects. Handles
// are opaque numbers that name objects of the drawing layer; a deleted or
// foreign handle names nothing.

#include "platform/base/export.h"
#include "platform/msg/types.h"

CORVANA_PLATFORM_API_BEGIN

using COLORREF = DWORD;

// Declared but not defined here, so a handle cannot be dereferenced. Being a type apart from
// HGDIOBJ__, it also makes the compiler reject a device context passed as a drawing object.
struct HDC__;
using HDC = HDC__*;
// The aliases below name one type, so the compiler cannot tell a pen from a region, and functions
// cannot be overloaded on them.
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
// The object kinds share one handle space: the suite's code hands any of
// them to SelectObject or DeleteObject.
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;

// Red takes the lowest byte: RGB(0x12, 0x34, 0x56) gives 0x00563412. A 32-bit bitmap pixel has
// blue first, so red and blue must be swapped when a colour is written into one.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c)
{
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c)
{
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
// The mask drops the top byte, so CLR_INVALID splits into 0xFF for each channel, just like white.
// Test for it before taking a colour apart.
constexpr BYTE GetBValue(COLORREF c)
{
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
// Cannot collide with a colour from RGB, which leaves the top byte zero.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Right and bottom lie just outside the area, so the width is right - left: edges 10 and 110 span
// 100. QRect::right() differs, naming the last column inside.
struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;

    // Compares the four edges, so two empty rectangles at different places are unequal.
    bool operator==(const RECT&) const = default;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct SIZE
{
    LONG cx = 0;
    LONG cy = 0;

    bool operator==(const SIZE&) const = default;
};

// Counts the terminating null, which leaves 31 characters for the name.
constexpr int LF_FACESIZE = 32;

struct LOGFONTW
{
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};
// Five 4-byte LONGs, eight BYTEs and 32 two-byte WCHARs make 20 + 8 + 64 = 92. A wider LONG or
// WCHAR stops the build here.
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps the size of the Windows record");

struct TEXTMETRICW
{
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    LONG tmDigitizedAspectX = 0;
    LONG tmDigitizedAspectY = 0;
    WCHAR tmFirstChar = 0;
    WCHAR tmLastChar = 0;
    WCHAR tmDefaultChar = 0;
    WCHAR tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

struct BITMAP
{
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};

// biSize starts at 0, not at the record's 40 bytes; code following the Windows convention sets it
// itself.
struct BITMAPINFOHEADER
{
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

// Blue comes first, the reverse of COLORREF, so reinterpreting one as the other swaps red and
// blue.
struct RGBQUAD
{
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

// The single colour stands for a table of variable length; a longer one needs a larger allocation
// than sizeof(BITMAPINFO).
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct LOGBRUSH
{
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    ULONG_PTR lbHatch = 0;
};

struct LOGPEN
{
    UINT lopnStyle = 0;
    POINT lopnWidth{};
    COLORREF lopnColor = 0;
};

// Gradient fill vertices: 16-bit channels, as the image library takes them.
struct TRIVERTEX
{
    LONG x = 0;
    LONG y = 0;
    USHORT Red = 0;
    USHORT Green = 0;
    USHORT Blue = 0;
    USHORT Alpha = 0;
};

// Both members are indexes into the TRIVERTEX array, not coordinates.
struct GRADIENT_RECT
{
    ULONG UpperLeft = 0;
    ULONG LowerRight = 0;
};

// A default record has a constant alpha of 0, which is fully transparent; 255 leaves the source at
// full strength.
struct BLENDFUNCTION
{
    BYTE BlendOp = 0;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 0;
    BYTE AlphaFormat = 0;
};

struct ICONINFO
{
    BOOL fIcon = FALSE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
};

// Object kinds (GetObjectType).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
// Memory device contexts have their own kind, so a test for any device context must accept OBJ_DC
// too.
constexpr DWORD OBJ_MEMDC = 10;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
// Shares its value with NULL_BRUSH, so one switch cannot have a case for both.
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
// A pen style, not to be confused with the stock index NULL_PEN, which is 8; both are plain ints.
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Brushes.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;

// Background modes, raster operations and text alignment.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Each code less one is a truth table over pen (1100) and destination (1010): R2_XORPEN is 7, and
// 6 is 0110, their exclusive or.
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOP = 11;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_RIGHT = 2;
// Contains the TA_RIGHT bit, as TA_BASELINE contains TA_BOTTOM. Mask and compare the whole value;
// a single-bit test mistakes centred text for right-aligned.
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// The third byte is a truth table over pattern 0xF0, source 0xCC and destination 0xAA: SRCAND has
// 0xCC & 0xAA = 0x88.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Regions.
constexpr int ERROR = 0;
// An empty region is a nonzero result, so testing for truth detects failure, not emptiness.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// Bitmaps.
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Gradients and alpha blending.
constexpr ULONG GRADIENT_FILL_RECT_H = 0;
constexpr ULONG GRADIENT_FILL_RECT_V = 1;
constexpr BYTE AC_SRC_OVER = 0;
constexpr BYTE AC_SRC_ALPHA = 1;

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Fonts.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
// The family sits in the high four bits and the pitch in the low ones, so they combine by or: 0x20
// | 2 = 0x22.
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr DWORD TRUETYPE_FONTTYPE = 4;

// DrawText.
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;
constexpr UINT DT_RTLREADING = 0x00020000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// DrawEdge and DrawFrameControl.
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
// Each edge pairs one outer bit with one inner bit; here 1 | 4 = 5.
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT DFC_BUTTON = 4;
// Zero, so it cannot be tested with &; a check box is what remains when neither the radio nor the
// push bit is set.
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_BUTTONRADIO = 0x0004;
constexpr UINT DFCS_BUTTONPUSH = 0x0010;
constexpr UINT DFCS_INACTIVE = 0x0100;
constexpr UINT DFCS_PUSHED = 0x0200;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT DFCS_HOT = 0x1000;

// Icons.
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
// Equals DI_MASK | DI_IMAGE, drawing both parts of the icon.
constexpr UINT DI_NORMAL = 0x0003;
CORVANA_PLATFORM_API_END
