#pragma once

// The date-time picker (class "SysDateTimePick32"): one date and time shown
// in fields by a picture (DTM_SETFORMATW: "yyyy", "yy", "M", "MM", "d",
// "dd", "H", "HH", "h", "hh", "m", "mm", "s", "ss", "tt", text in single
// quotes), a field chosen with the mouse or the Left and Right keys and
// changed with Up and Down or typed digits. DTS_SHOWNONE puts a check box
// before the fields that stands for "a date" (cleared: no date, GDT_NONE).
// DTS_UPDOWN draws spin arrows instead of a drop button. The drop button
// (or F4, or Alt+Down) drops a month calendar (month_calendar.h) under the
// picker, after telling the parent with DTN_DROPDOWN; DTM_GETMONTHCAL
// answers it while it is down. The picker keeps the focus and passes the
// calendar its keys. A day picked in it (a click, or Enter) becomes the
// picker's date (the time stays); the pick, Escape, a press beside the
// calendar, the picker's loss of the focus or DTM_CLOSEMONTHCAL close it
// and tell the parent with DTN_CLOSEUP. Each change the user makes tells
// the parent with DTN_DATETIMECHANGE.
//
// The user's own pictures come from the process's time locale (LC_TIME),
// turned from its strftime forms into the picker's.

#include "platform/base/export.h"
#include "platform/base/time.h"
#include "platform/ui/window.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR DATETIMEPICK_CLASSW = u"SysDateTimePick32";

constexpr LONG DTS_UPDOWN = 0x0001;
constexpr LONG DTS_SHOWNONE = 0x0002;

constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
constexpr UINT DTM_GETMONTHCAL = 0x1008;
constexpr UINT DTM_SETMCFONT = 0x1009;
constexpr UINT DTM_GETMCFONT = 0x100A;
constexpr UINT DTM_CLOSEMONTHCAL = 0x100D;
constexpr UINT DTM_SETFORMATW = 0x1032;

constexpr LRESULT GDT_ERROR = -1;
constexpr WPARAM GDT_VALID = 0;
constexpr WPARAM GDT_NONE = 1;

constexpr UINT DTN_FIRST2 = 0U - 753U;
constexpr UINT DTN_CLOSEUP = DTN_FIRST2;
constexpr UINT DTN_DROPDOWN = DTN_FIRST2 - 1;
constexpr UINT DTN_DATETIMECHANGE = DTN_FIRST2 - 6;

struct NMDATETIMECHANGE
{
    NMHDR nmhdr;
    DWORD dwFlags = 0; // GDT_VALID or GDT_NONE
    SYSTEMTIME st{};
};

// The user's short date and time pictures.
std::u16string LocaleShortDatePicture();
std::u16string LocaleTimePicture();
// The time written by a picture.
std::u16string FormatDateTimePicture(const std::u16string& picture, const SYSTEMTIME& time);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
