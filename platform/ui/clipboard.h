#pragma once

// The clipboard, over the display's (Qt's) clipboard, and the global memory
// blocks that carry its data. CF_UNICODETEXT and CF_TEXT (UTF-8 here) are
// the display's text; a format registered by name is kept as data of its
// own type, so other programs of the suite see it under the same name.
//
// As on the home platform the clipboard is opened by one window at a time,
// emptied to own it, and written with blocks that it then owns (the writer
// must not free them); blocks read from it stay the clipboard's and live
// until it is emptied or changes.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
using HGLOBAL = HANDLE;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A fixed block's handle is its address; a movable one's is a handle that
// GlobalLock turns into the address.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// Null on success, the block when it is not one.
HGLOBAL GlobalFree(HGLOBAL block);

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Refused (null) unless the clipboard is open; a null block (rendering
// on request) is not supported.
HANDLE SetClipboardData(UINT format, HANDLE block);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// The same number for the same name (case-insensitive), from 0xC000 on.
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
