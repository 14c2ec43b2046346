#pragma once

// The month calendar (class "SysMonthCal32"): one month as a grid of six
// weeks under a title with the month's name, arrows to the months before
// and after, and a line with today's date at the bottom. One day is
// chosen; a click on a day (or on a day of the next or previous month,
// which turns the page), on the today line, or Enter picks it. The arrow
// keys move the chosen day by a day or a week, Page Up and Page Down by a
// month. A changed choice tells the parent with MCN_SELCHANGE, a pick with
// MCN_SELECT (both NMSELCHANGE). Weeks start on Sunday; the names of the
// months and days are those of the process's time locale.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/ui/window.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR MONTHCAL_CLASSW = u"SysMonthCal32";

constexpr UINT MCM_FIRST = 0x1000;
constexpr UINT MCM_GETCURSEL = MCM_FIRST + 1;
constexpr UINT MCM_SETCURSEL = MCM_FIRST + 2;
constexpr UINT MCM_GETMINREQRECT = MCM_FIRST + 9;
constexpr UINT MCM_SETTODAY = MCM_FIRST + 12;
constexpr UINT MCM_GETTODAY = MCM_FIRST + 13;

constexpr UINT MCN_FIRST = 0U - 746U;
constexpr UINT MCN_SELECT = MCN_FIRST;
constexpr UINT MCN_SELCHANGE = MCN_FIRST - 3;

struct NMSELCHANGE
{
    NMHDR nmhdr;
    SYSTEMTIME stSelStart{};
    SYSTEMTIME stSelEnd{};
};
using NMSELECT = NMSELCHANGE;
} // namespace platform::ui
CORVANA_PLATFORM_API_END
