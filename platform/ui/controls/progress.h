#pragma once

// The progress bar (class "msctls_progress32"): a position within a range,
// drawn as a bar; or, with PBS_MARQUEE, a block that moves while the
// marquee runs.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
inline constexpr LPCWSTR PROGRESS_CLASSW = u"msctls_progress32";

constexpr LONG PBS_SMOOTH = 0x01;
constexpr LONG PBS_VERTICAL = 0x04;
constexpr LONG PBS_MARQUEE = 0x08;

constexpr UINT PBM_SETRANGE = 0x0400 + 1;
constexpr UINT PBM_SETPOS = 0x0400 + 2;
constexpr UINT PBM_DELTAPOS = 0x0400 + 3;
constexpr UINT PBM_SETSTEP = 0x0400 + 4;
constexpr UINT PBM_STEPIT = 0x0400 + 5;
constexpr UINT PBM_SETRANGE32 = 0x0400 + 6;
constexpr UINT PBM_GETRANGE = 0x0400 + 7;
constexpr UINT PBM_GETPOS = 0x0400 + 8;
constexpr UINT PBM_SETBARCOLOR = 0x0400 + 9;
constexpr UINT PBM_SETMARQUEE = 0x0400 + 10;
constexpr UINT PBM_GETSTEP = 0x0400 + 13;
constexpr UINT PBM_GETBKCOLOR = 0x0400 + 14;
constexpr UINT PBM_GETBARCOLOR = 0x0400 + 15;
constexpr UINT PBM_SETBKCOLOR = 0x2001; // CCM_SETBKCOLOR
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

struct PBRANGE
{
    int iLow = 0;
    int iHigh = 0;
};
} // namespace platform::ui
CORVANA_PLATFORM_API_END
