#pragma once

// Pictures: bitmaps, icons and cursors, loaded from picture files (PNG, BMP,
// ICO) or from a resource file by id, and drawn into device contexts.
// Icons keep their transparency; the caller owns what it loaded and frees
// it (DeleteObject for bitmaps, DestroyIcon, DestroyCursor). The system
// cursors (IDC_ARROW, IDC_HAND, ...) are shared and never freed.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_SHARED = 0x8000;

inline LPCWSTR MAKEINTRESOURCEW(UINT id)
{
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id & 0xFFFF));
}
inline bool IS_INTRESOURCE(LPCWSTR name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline LPCWSTR const IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);
inline LPCWSTR const IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline LPCWSTR const IDC_HELP = MAKEINTRESOURCEW(32651);

// module: a resource file handle (name an id), or null with LR_LOADFROMFILE
// (name a path). cx and cy 0 keep the picture's own size (with
// LR_DEFAULTSIZE an icon takes SM_CXICON by SM_CYICON).
HANDLE LoadImageW(HANDLE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmapW(HANDLE module, LPCWSTR name);
HICON LoadIconW(HANDLE module, LPCWSTR name);
HCURSOR LoadCursorW(HANDLE module, LPCWSTR name);

// An icon from 32-bit pixels (blue, green, red, alpha; rows top first).
HICON CreateIconFromPixels(int width, int height, const DWORD* pixels);
HICON CreateIconIndirect(const ICONINFO* info);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL GetIconInfo(HICON icon, ICONINFO* info); // the caller deletes both bitmaps
// The icon's own size.
BOOL GetIconSize(HICON icon, SIZE* size);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH background, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
