#pragma once

// The combo box (class "ComboBox"): a selection field over a list of rows.
// CBS_DROPDOWNLIST shows the chosen row and drops the list below on a
// click; CBS_DROPDOWN puts an edit box in the field; CBS_SIMPLE keeps the
// list always shown under the edit box. The list is a list box of its own
// (dropped as a window above the others); the combo box passes the list
// operations (CB_xxx) on to it and tells its parent of the user's changes
// with CBN_xxx through WM_COMMAND. The colour messages of the field, the
// edit box and the list go to the parent with the combo box's handle, so
// that the parent answers them for the combo box as a whole. WS_VSCROLL and
// WS_HSCROLL given to a combo box are its list's: the combo box's own window
// drops them when it is made.

#include "platform/base/export.h"
#include "platform/ui/window.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR WC_COMBOBOXW = u"ComboBox";

constexpr LONG CBS_SIMPLE = 0x0001;
constexpr LONG CBS_DROPDOWN = 0x0002;
constexpr LONG CBS_DROPDOWNLIST = 0x0003;
constexpr LONG CBS_OWNERDRAWFIXED = 0x0010;
constexpr LONG CBS_OWNERDRAWVARIABLE = 0x0020;
constexpr LONG CBS_AUTOHSCROLL = 0x0040;
constexpr LONG CBS_SORT = 0x0100;
constexpr LONG CBS_HASSTRINGS = 0x0200;
constexpr LONG CBS_NOINTEGRALHEIGHT = 0x0400;
constexpr LONG CBS_DISABLENOSCROLL = 0x0800;
constexpr LONG CBS_UPPERCASE = 0x2000;
constexpr LONG CBS_LOWERCASE = 0x4000;

constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_SETEDITSEL = 0x0142;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr UINT CB_SETITEMHEIGHT = 0x0153;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr UINT CB_GETTOPINDEX = 0x015B;
constexpr UINT CB_SETTOPINDEX = 0x015C;
constexpr UINT CB_GETHORIZONTALEXTENT = 0x015D;
constexpr UINT CB_SETHORIZONTALEXTENT = 0x015E;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
constexpr UINT CB_GETCOMBOBOXINFO = 0x0164;

constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1);
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

// The owner-drawn field of a combo box (DRAWITEMSTRUCT::itemState).
constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

// Where a combo box has its parts (client coordinates): the field that
// shows the chosen row (the edit box's place for CBS_DROPDOWN) and the
// drop button, pressed while the list is down, invisible for CBS_SIMPLE.
constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008;
constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x00008000;
struct COMBOBOXINFO
{
    DWORD cbSize = sizeof(COMBOBOXINFO);
    RECT rcItem{};
    RECT rcButton{};
    DWORD stateButton = 0;
    HWND hwndCombo = nullptr;
    HWND hwndItem = nullptr;
    HWND hwndList = nullptr;
};
BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
