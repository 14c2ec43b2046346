#pragma once

// Drawing objects: pens, brushes, fonts, bitmaps and regions, made by the
// caller and deleted by it (DeleteObject). Stock objects are never deleted.
// A bitmap selected into a memory device context stays alive until it is
// selected out, even when deleted meanwhile: the suite's painting code
// deletes a bitmap before it tears down the device context holding it.
//
// 32-bit device-independent bitmaps keep their pixels as blue, green, red
// and a fourth byte per pixel, rows top to bottom whatever the sign of the
// height asked for: the suite's code reads them pixel by pixel only.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
// Fills a LOGPEN, LOGBRUSH, LOGFONTW or BITMAP; the bytes written, 0 on failure.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Pixel rows as 32-bit blue-green-red-x, top row first; the lines copied.
int GetBitmapPixels(HBITMAP bitmap, std::vector<DWORD>& pixels);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
