#pragma once

// The standard controls: window classes that every program can create by
// name, each drawn by us and answering the messages and sending the
// notifications of its kind. Their look is plain: flat faces and thin
// borders in the system colours; the header, list view and tree view
// draw their parts in the look of the visual styles (theme.h).

#include "platform/base/export.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/header.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/progress.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/controls/tab.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/controls/tree_view.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR WC_BUTTONW = u"Button";
inline constexpr LPCWSTR WC_STATICW = u"Static";
inline constexpr LPCWSTR TOOLTIPS_CLASSW = u"tooltips_class32";

// Dialog codes (WM_GETDLGCODE).
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Common notification codes of WM_NOTIFY.
constexpr UINT NM_FIRST = 0;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
} // namespace platform::ui
CORVANA_PLATFORM_API_END
