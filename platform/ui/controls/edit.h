#pragma once

// The edit control (class "Edit"): one line of text or, with ES_MULTILINE,
// many (broken at CR LF, and wrapped at words unless the box scrolls
// sideways). It keeps a selection and a caret, one step of undo, a text
// limit, a password character and a formatting rectangle, works with the
// clipboard, and tells its parent of changes with EN_xxx through
// WM_COMMAND. Its colours come from the parent's WM_CTLCOLOREDIT (or
// WM_CTLCOLORSTATIC while read-only or disabled). The caret is drawn
// steadily while the box has the focus.

#include "platform/base/export.h"
#include "platform/ui/window.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR WC_EDITW = u"Edit";

constexpr LONG ES_LEFT = 0x0000;
constexpr LONG ES_CENTER = 0x0001;
constexpr LONG ES_RIGHT = 0x0002;
constexpr LONG ES_MULTILINE = 0x0004;
constexpr LONG ES_UPPERCASE = 0x0008;
constexpr LONG ES_LOWERCASE = 0x0010;
constexpr LONG ES_PASSWORD = 0x0020;
constexpr LONG ES_AUTOVSCROLL = 0x0040;
constexpr LONG ES_AUTOHSCROLL = 0x0080;
constexpr LONG ES_NOHIDESEL = 0x0100;
constexpr LONG ES_READONLY = 0x0800;
constexpr LONG ES_WANTRETURN = 0x1000;
constexpr LONG ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SETRECT = 0x00B3;
constexpr UINT EM_SETRECTNP = 0x00B4;
constexpr UINT EM_SCROLL = 0x00B5;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_LINEFROMCHAR = 0x00C9;
constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
constexpr UINT EM_SETMARGINS = 0x00D3;
constexpr UINT EM_GETMARGINS = 0x00D4;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT EM_POSFROMCHAR = 0x00D6;
constexpr UINT EM_CHARFROMPOS = 0x00D7;

constexpr WPARAM EC_LEFTMARGIN = 0x0001;
constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
constexpr WORD EC_USEFONTINFO = 0xFFFF;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_ERRSPACE = 0x0500;
constexpr WORD EN_MAXTEXT = 0x0501;
constexpr WORD EN_HSCROLL = 0x0601;
constexpr WORD EN_VSCROLL = 0x0602;
} // namespace platform::ui
CORVANA_PLATFORM_API_END
