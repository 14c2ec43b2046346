/*
 * Gives the numbers a button and its parent exchange: style bits for the window style, BM_ and
 * BCM_ message numbers, BST_ states and the BN_ codes that travel in WM_COMMAND. It holds
 * constants and plain types without functions, so the values themselves are the contract between
 * the two sides.
 */
#pragma once

// Buttons: push buttons, check boxes, radio buttons, group boxes, owner-
// drawn buttons and buttons that show an image. A click (mouse released
// inside, or the space bar) toggles automatic check boxes and radio
// buttons and sends BN_CLICKED to the parent as WM_COMMAND.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr LONG BS_PUSHBUTTON = 0x0000;
constexpr LONG BS_DEFPUSHBUTTON = 0x0001;
constexpr LONG BS_CHECKBOX = 0x0002;
constexpr LONG BS_AUTOCHECKBOX = 0x0003;
constexpr LONG BS_RADIOBUTTON = 0x0004;
constexpr LONG BS_3STATE = 0x0005;
constexpr LONG BS_AUTO3STATE = 0x0006;
constexpr LONG BS_GROUPBOX = 0x0007;
constexpr LONG BS_AUTORADIOBUTTON = 0x0009;
constexpr LONG BS_OWNERDRAW = 0x000B;
// The low four bits hold one kind as a number, not as flags. Mask first and compare whole: 0x2009
// & 0x000F is 0x0009, BS_AUTORADIOBUTTON. Testing the BS_CHECKBOX bit alone would also match
// BS_AUTOCHECKBOX, 0x0003.
constexpr LONG BS_TYPEMASK = 0x000F;
constexpr LONG BS_LEFTTEXT = 0x0020;
constexpr LONG BS_ICON = 0x0040;
constexpr LONG BS_BITMAP = 0x0080;
constexpr LONG BS_LEFT = 0x0100;
constexpr LONG BS_RIGHT = 0x0200;
// Both side bits together, 0x0100 | 0x0200, so a test for BS_LEFT must compare the two bits at
// once. BS_VCENTER is built the same way.
constexpr LONG BS_CENTER = 0x0300;
constexpr LONG BS_TOP = 0x0400;
constexpr LONG BS_BOTTOM = 0x0800;
constexpr LONG BS_VCENTER = 0x0C00;
constexpr LONG BS_PUSHLIKE = 0x1000;
constexpr LONG BS_MULTILINE = 0x2000;
constexpr LONG BS_NOTIFY = 0x4000;
constexpr LONG BS_FLAT = 0x8000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_GETIMAGE = 0x00F6;
constexpr UINT BM_SETIMAGE = 0x00F7;
constexpr UINT BCM_SETIMAGELIST = 0x1602;
constexpr UINT BCM_GETIMAGELIST = 0x1603;
constexpr UINT BCM_SETTEXTMARGIN = 0x1604;
constexpr UINT BCM_GETTEXTMARGIN = 0x1605;

constexpr WPARAM BST_UNCHECKED = 0x0000;
constexpr WPARAM BST_CHECKED = 0x0001;
constexpr WPARAM BST_INDETERMINATE = 0x0002;
// From here on the states are separate bits above the check value: checked with the focus is
// 0x0001 | 0x0008 = 0x0009.
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;
constexpr LRESULT BST_HOT = 0x0200;

constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_PAINT = 1;
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

constexpr UINT BUTTON_IMAGELIST_ALIGN_LEFT = 0;
constexpr UINT BUTTON_IMAGELIST_ALIGN_RIGHT = 1;
constexpr UINT BUTTON_IMAGELIST_ALIGN_TOP = 2;
constexpr UINT BUTTON_IMAGELIST_ALIGN_BOTTOM = 3;
constexpr UINT BUTTON_IMAGELIST_ALIGN_CENTER = 4;
struct BUTTON_IMAGELIST
{
    HIMAGELIST himl = nullptr;
    RECT margin{};
    UINT uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
};
} // namespace platform::ui
CORVANA_PLATFORM_API_END
