#pragma once

// The list box (class "ListBox"): rows of texts with single, multiple
// (LBS_MULTIPLESEL) or extended (LBS_EXTENDEDSEL) selection, optionally
// sorted, owner-drawn or in columns. It tells its parent of the user's
// changes with LBN_xxx through WM_COMMAND when it has LBS_NOTIFY, and asks
// it for its colours with WM_CTLCOLORLISTBOX. Its own vertical and
// horizontal bars (WS_VSCROLL, WS_HSCROLL with a horizontal extent)
// scroll it; they stay shown when there is nothing to scroll.

#include "platform/base/export.h"
#include "platform/ui/window.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR WC_LISTBOXW = u"ListBox";

constexpr LONG LBS_NOTIFY = 0x0001;
constexpr LONG LBS_SORT = 0x0002;
constexpr LONG LBS_NOREDRAW = 0x0004;
constexpr LONG LBS_MULTIPLESEL = 0x0008;
constexpr LONG LBS_OWNERDRAWFIXED = 0x0010;
constexpr LONG LBS_OWNERDRAWVARIABLE = 0x0020;
constexpr LONG LBS_HASSTRINGS = 0x0040;
constexpr LONG LBS_USETABSTOPS = 0x0080;
constexpr LONG LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr LONG LBS_MULTICOLUMN = 0x0200;
constexpr LONG LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr LONG LBS_EXTENDEDSEL = 0x0800;
constexpr LONG LBS_DISABLENOSCROLL = 0x1000;
constexpr LONG LBS_NOSEL = 0x4000;

constexpr LRESULT LB_OKAY = 0;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_GETHORIZONTALEXTENT = 0x0193;
constexpr UINT LB_SETHORIZONTALEXTENT = 0x0194;
constexpr UINT LB_SETCOLUMNWIDTH = 0x0195;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMRECT = 0x0198;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SELITEMRANGE = 0x019B;
constexpr UINT LB_SETANCHORINDEX = 0x019C;
constexpr UINT LB_GETANCHORINDEX = 0x019D;
constexpr UINT LB_SETCARETINDEX = 0x019E;
constexpr UINT LB_GETCARETINDEX = 0x019F;
constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;

constexpr WORD LBN_ERRSPACE = static_cast<WORD>(-2);
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr WORD LBN_SELCANCEL = 3;
constexpr WORD LBN_SETFOCUS = 4;
constexpr WORD LBN_KILLFOCUS = 5;
} // namespace platform::ui
CORVANA_PLATFORM_API_END
