/*
 * Checks how scroll bars and progress bars keep their positions within a range, what they tell
 * their owner and what they draw. Most of the number checks are tables of cases run through one
 * parameterised test, on controls made by the shared fixture's Make and with scroll messages read
 * back from its Log. A press on a scroll bar runs a message loop of its own until the button is
 * released. The tests therefore post the moves and the release first and send the press last; in
 * the other order the press would wait for a release that has not been posted.
 */
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/tests/control_fixture.h"

#include <QImage>
#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
using namespace testing_support;

struct ClampCase
{
    const char* name;
    int min;
    int max;
    UINT page;
    int pos;
    int expected;
};

class ScrollPositions : public Controls, public testing::WithParamInterface<ClampCase>
{
};

TEST_P(ScrollPositions, StayWithinTheRangeLessThePage)
{
    const ClampCase& c = GetParam();
    HWND bar = Make(WC_SCROLLBARW, nullptr, SBS_VERT, 1, 0, 20, 100);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMin = c.min;
    info.nMax = c.max;
    info.nPage = c.page;
    info.nPos = c.pos;
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), c.expected);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.expected);
    EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), c.expected);
}

// The highest position is the range's end less the page plus one, so that the last page ends with
// the range: 100 - 10 + 1 = 91. Without a page it is the end itself. A page of 50 over 0 to 9
// would put that limit below the start, and the start wins.
INSTANTIATE_TEST_SUITE_P(Clamping, ScrollPositions,
                         testing::Values(ClampCase{"Inside", 0, 100, 10, 40, 40},
                                         ClampCase{"PastTheEnd", 0, 100, 10, 200, 91},
                                         ClampCase{"NoPage", 0, 100, 0, 200, 100},
                                         ClampCase{"BeforeTheStart", 10, 20, 0, 3, 10},
                                         ClampCase{"PageLargerThanRange", 0, 9, 50, 5, 0}),
                         [](const testing::TestParamInfo<ClampCase>& info)
                         { return info.param.name; });

// A vertical bar of 20 by 100: arrows of 20 at both ends, a track of 60.
struct PressCase
{
    const char* name;
    int y;
    std::vector<WORD> codes;
};

class ScrollPresses : public Controls, public testing::WithParamInterface<PressCase>
{
};

TEST_P(ScrollPresses, TellTheOwnerWhatWasPressed)
{
    const PressCase& c = GetParam();
    HWND bar = Make(WC_SCROLLBARW, nullptr, SBS_VERT, 1, 0, 20, 100);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = 100;
    info.nPage = 10;
    info.nPos = 40;
    SetScrollInfo(bar, SB_CTL, &info, FALSE);
    // The release waits in the queue so that the press's loop ends at once.
    PostMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(10, c.y));
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, c.y));
    std::vector<Scroll> expected;
    for (WORD code : c.codes)
    {
        expected.push_back({WM_VSCROLL, code, bar});
    }
    EXPECT_EQ(Log().scrolls, expected);
    EXPECT_EQ(GetCapture(), nullptr);
}

// The track runs from 20 to 80. Position 40 of at most 91 puts the thumb a little above the
// track's middle, so 46 falls on it while 22 and 78 fall on the track beside it. A thumb pressed
// and released without a move reports its position but no tracking.
INSTANTIATE_TEST_SUITE_P(Parts, ScrollPresses,
                         testing::Values(PressCase{"UpArrow", 5, {SB_LINEUP, SB_ENDSCROLL}},
                                         PressCase{"DownArrow", 95, {SB_LINEDOWN, SB_ENDSCROLL}},
                                         PressCase{"TrackAbove", 22, {SB_PAGEUP, SB_ENDSCROLL}},
                                         PressCase{"TrackBelow", 78, {SB_PAGEDOWN, SB_ENDSCROLL}},
                                         PressCase{"Thumb", 46, {SB_THUMBPOSITION, SB_ENDSCROLL}}),
                         [](const testing::TestParamInfo<PressCase>& info)
                         { return info.param.name; });

TEST_F(Controls, DraggingTheThumbTracksAndThenSetsThePosition)
{
    HWND bar = Make(WC_SCROLLBARW, nullptr, SBS_HORZ, 1, 0, 100, 20);
    SetScrollRange(bar, SB_CTL, 0, 52, FALSE);
    // Thumb of 20 (no page) at the track's start, 40 pixels free for 52 steps.
    PostMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(45, 10));
    PostMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(45, 10));
    // The press at 25 grabs the thumb, which covers 20 to 40, and the queued move to 45 drags it
    // by 20 pixels. That is half of the 40 free ones, or 26 of the 52 steps.
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 10));
    EXPECT_EQ(Log().scrolls, (std::vector<Scroll>{{WM_HSCROLL, SB_THUMBTRACK, bar},
                                                  {WM_HSCROLL, SB_THUMBPOSITION, bar},
                                                  {WM_HSCROLL, SB_ENDSCROLL, bar}}));
    SCROLLINFO info;
    info.fMask = SIF_TRACKPOS | SIF_POS;
    GetScrollInfo(bar, SB_CTL, &info);
    EXPECT_EQ(info.nPos, 0) << "the owner moves the bar itself";
    EXPECT_EQ(info.nTrackPos, 0) << "no drag is going on";
}

TEST_F(Controls, AWindowsOwnBarSitsBesideTheClientAreaAndScrollsIt)
{
    HWND window = Make(u"TestControlParent", nullptr, WS_VSCROLL, 1, 0, 100, 100);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(r.right - 2, r.top + 50)),
              HTVSCROLL);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(r.left + 2, r.top + 50)), HTCLIENT);
    SetScrollRange(window, SB_VERT, 0, 10, TRUE);
    PostMessageW(window, WM_LBUTTONUP, 0, 0);
    // Two pixels in from the bottom right corner is the bar's lower arrow. Non-client messages
    // carry screen coordinates, which is why the point comes from the window rectangle.
    SendMessageW(window, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(r.right - 2, r.bottom - 2));
    // The window's own bar tells the window itself, without a control.
    EXPECT_EQ(Log().scrolls, (std::vector<Scroll>{{WM_VSCROLL, SB_LINEDOWN, nullptr},
                                                  {WM_VSCROLL, SB_ENDSCROLL, nullptr}}));
    // The bar only reports the step. The position stays at 0 until the window that is told sets
    // it.
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 0);
    ShowScrollBar(window, SB_VERT, FALSE);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100);
}

// A quick click on a window's own bar: the display hands over the press and
// the release together, so the release reaches the window before the press
// captured it, as a non-client release. One step, not a run of repeats.
TEST_F(Controls, AQuickClickOnAWindowsOwnBarStepsOnce)
{
    HWND window = Make(u"TestControlParent", nullptr, WS_VSCROLL, 1, 0, 100, 100);
    RECT r;
    GetWindowRect(window, &r);
    SetScrollRange(window, SB_VERT, 0, 10, TRUE);
    const LPARAM arrow = MAKELPARAM(r.right - 2, r.bottom - 2);
    PostMessageW(window, WM_NCLBUTTONUP, HTVSCROLL, arrow);
    // Had the press missed that release, its repeats would run until this one.
    const UINT_PTR late = SetTimer(
        nullptr, 0, 1000,
        +[](HWND, UINT, UINT_PTR, DWORD) { PostMessageW(GetCapture(), WM_LBUTTONUP, 0, 0); });
    SendMessageW(window, WM_NCLBUTTONDOWN, HTVSCROLL, arrow);
    KillTimer(nullptr, late);
    EXPECT_EQ(Log().scrolls, (std::vector<Scroll>{{WM_VSCROLL, SB_LINEDOWN, nullptr},
                                                  {WM_VSCROLL, SB_ENDSCROLL, nullptr}}));
}

struct ProgressCase
{
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    int pos; // afterwards
};

class ProgressSteps : public Controls, public testing::WithParamInterface<ProgressCase>
{
};

TEST_P(ProgressSteps, MoveThePositionWithinTheRange)
{
    const ProgressCase& c = GetParam();
    HWND bar = Make(PROGRESS_CLASSW, nullptr, 0, 1);
    SendMessageW(bar, PBM_SETRANGE32, 10, 50);
    SendMessageW(bar, PBM_SETPOS, 45, 0);
    EXPECT_EQ(SendMessageW(bar, c.message, c.wParam, c.lParam), c.answer);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.pos);
}

// Each case starts at 45 in a range of 10 to 50. A step of 10 reaches 55, and the 5 beyond the end
// are counted on from the start, giving 15. Setting a range answers with the old one packed as low
// and high word, and pulls the position down to 30.
INSTANTIATE_TEST_SUITE_P(
    Messages, ProgressSteps,
    testing::Values(ProgressCase{"SetPos", PBM_SETPOS, 20, 0, 45, 20},
                    ProgressCase{"SetPosPastTheEnd", PBM_SETPOS, 90, 0, 45, 50},
                    ProgressCase{"Delta", PBM_DELTAPOS, 3, 0, 45, 48},
                    ProgressCase{"StepPastTheEndStartsAgain", PBM_STEPIT, 0, 0, 45, 15},
                    ProgressCase{"NarrowerRange", PBM_SETRANGE32, 0, 30, MAKELPARAM(10, 50), 30},
                    ProgressCase{"MarqueeNeedsItsStyle", PBM_SETMARQUEE, TRUE, 30, FALSE, 45}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

TEST_F(Controls, ProgressDrawsTheDonePartInTheBarColour)
{
    HWND bar = Make(PROGRESS_CLASSW, nullptr, PBS_SMOOTH, 1, 0, 102, 20);
    SendMessageW(bar, PBM_SETPOS, 50, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(255, 0, 0));
    SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(0, 0, 255));
    QImage image = RenderWindow(m_parent);
    // At 50 of 100 the filled part ends near the bar's middle, so offsets 20 and 80 lie clearly on
    // either side. The added 10 moves from the bar to the parent's picture.
    EXPECT_EQ(image.pixelColor(10 + 20, 10), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(10 + 80, 10), QColor(0, 0, 255));
}

TEST_F(Controls, AMarqueeRunsOnItsTimerUntilStopped)
{
    HWND bar = Make(PROGRESS_CLASSW, nullptr, PBS_MARQUEE, 1);
    EXPECT_EQ(SendMessageW(bar, PBM_SETMARQUEE, TRUE, 10), TRUE);
    QImage before = RenderWindow(m_parent);
    // The timer messages are sent by hand, so the marquee advances without the test having to wait
    // for real time to pass.
    SendMessageW(bar, WM_TIMER, 1, 0);
    SendMessageW(bar, WM_TIMER, 1, 0);
    EXPECT_NE(RenderWindow(m_parent), before);
    EXPECT_EQ(SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0), TRUE);
}
} // namespace
} // namespace platform::ui
