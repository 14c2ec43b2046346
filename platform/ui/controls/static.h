#pragma once

// Statics: texts, icons, bitmaps, rectangles and frames. Without SS_NOTIFY
// a static is transparent to the mouse (the window under it gets the
// clicks); with it, clicks send STN_CLICKED and STN_DBLCLK.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr LONG SS_LEFT = 0x0000;
constexpr LONG SS_CENTER = 0x0001;
constexpr LONG SS_RIGHT = 0x0002;
constexpr LONG SS_ICON = 0x0003;
constexpr LONG SS_BLACKRECT = 0x0004;
constexpr LONG SS_GRAYRECT = 0x0005;
constexpr LONG SS_WHITERECT = 0x0006;
constexpr LONG SS_BLACKFRAME = 0x0007;
constexpr LONG SS_GRAYFRAME = 0x0008;
constexpr LONG SS_WHITEFRAME = 0x0009;
constexpr LONG SS_SIMPLE = 0x000B;
constexpr LONG SS_LEFTNOWORDWRAP = 0x000C;
constexpr LONG SS_OWNERDRAW = 0x000D;
constexpr LONG SS_BITMAP = 0x000E;
constexpr LONG SS_ETCHEDHORZ = 0x0010;
constexpr LONG SS_ETCHEDVERT = 0x0011;
constexpr LONG SS_ETCHEDFRAME = 0x0012;
constexpr LONG SS_TYPEMASK = 0x001F;
constexpr LONG SS_REALSIZECONTROL = 0x0040;
constexpr LONG SS_NOPREFIX = 0x0080;
constexpr LONG SS_NOTIFY = 0x0100;
constexpr LONG SS_CENTERIMAGE = 0x0200;
constexpr LONG SS_RIGHTJUST = 0x0400;
constexpr LONG SS_REALSIZEIMAGE = 0x0800;
constexpr LONG SS_SUNKEN = 0x1000;
constexpr LONG SS_EDITCONTROL = 0x2000;
constexpr LONG SS_ENDELLIPSIS = 0x4000;
constexpr LONG SS_PATHELLIPSIS = 0x8000;
constexpr LONG SS_WORDELLIPSIS = 0xC000;
constexpr LONG SS_ELLIPSISMASK = 0xC000;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;

constexpr WORD STN_CLICKED = 0;
constexpr WORD STN_DBLCLK = 1;
constexpr WORD STN_ENABLE = 2;
constexpr WORD STN_DISABLE = 3;
} // namespace platform::ui
CORVANA_PLATFORM_API_END
