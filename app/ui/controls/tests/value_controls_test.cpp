/*
 * Drives three value controls, a progress bar, a scroll bar and a range slider, through their
 * property calls and checks what they answer and draw. The bar tests write a property, read it
 * back and look at the live window style. The slider tests share a fixture that sends a press, a
 * move and a release as window messages, then compare the thumb being drawn with the value
 * committed on release. The last test renders the host and compares single pixels, so its
 * coordinates depend on the 300 by 140 slider.
 */
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNRangeSlider.h"
#include "app/ui/controls/CNScrollBar.h"
#include "app/ui/controls/tests/control_host.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlTest;

const ProgressBarCreateParams kPlain{0, 0, 0, 100, 12, 1};
const ProgressBarCreateParams kMarquee{kProgressMarquee, 0, 20, 100, 12, 2};
const ScrollBarCreateParams kValueScroll{SBS_HORZ, 0, 40, 120, 16, 3};
// 300 wide: the end thumb starts at 284.
const RangeSliderCreateParams kValueSlider{0, 0, 300, 140};

// Reads the style from the window itself, so the checks see what the window really carries and not
// what the control remembers.
LONG StyleOf(CBaseControl* control)
{
    return GetWindowLongW(control->GetSafeHwnd(), GWL_STYLE);
}

// The order matters here: the marquee bar must still have its first kind when the marquee run is
// tried, because the style change further down takes that kind away.
TEST_F(ControlTest, ProgressBarKindsAndTheMarqueeOnlyForItsKind)
{
    CBaseControl* plain = Make(enumCtrlType_ProgressBar, &kPlain);
    CBaseControl* marquee = Make(enumCtrlType_ProgressBar, &kMarquee);
    ASSERT_TRUE(plain && marquee);
    EXPECT_TRUE(StyleOf(marquee) & PBS_MARQUEE);
    const ProgressMarqueeValue run{1, 30};
    EXPECT_EQ(marquee->SetProperty(enumProgressBarProp_Marquee, &run, 0), S_OK);
    // The same value that the marquee bar took is refused here, so the refusal depends on the kind
    // of bar and not on the argument. The code also differs from CtrlErr_BadArgument, which
    // answers unknown ids.
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_Marquee, &run, 0), CtrlErr_ProgressBar);
    // Advancing by a delta works whatever the kind.
    const INT delta = 5;
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_DeltaPos, &delta, 0), S_OK);
    EXPECT_EQ(marquee->SetProperty(enumProgressBarProp_DeltaPos, &delta, 0), S_OK);
    const DWORD smooth = kProgressSmooth;
    EXPECT_EQ(marquee->SetProperty(enumProgressBarProp_StyleKind, &smooth, 0), S_OK);
    EXPECT_TRUE(StyleOf(marquee) & PBS_SMOOTH);
    // Setting a kind replaces the old one: the smooth bit comes and the marquee bit must go, where
    // merely adding bits would leave both.
    EXPECT_FALSE(StyleOf(marquee) & PBS_MARQUEE);
    DWORD kind = 0;
    EXPECT_EQ(marquee->GetProperty(enumProgressBarProp_StyleKind, &kind, 0), S_OK);
    EXPECT_EQ(kind, kProgressSmooth);

    const ProgressRangeValue range{10, 200};
    // The range is widened before the position is set, so that 50 and the later 57 both lie inside
    // 10 to 200 and are not clipped.
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_Range, &range, 0), S_OK);
    ProgressRangeValue back{};
    EXPECT_EQ(plain->GetProperty(enumProgressBarProp_Range, &back, 0), S_OK);
    EXPECT_EQ(std::tie(back.nLow, back.nHigh), std::tie(range.nLow, range.nHigh));
    const INT pos = 50;
    const INT step = 7;
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_Pos, &pos, 0), S_OK);
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_Step, &step, 0), S_OK);
    // A step takes no value, hence the null pointer. It moves the bar by the step set just before:
    // 50 + 7 = 57.
    EXPECT_EQ(plain->SetProperty(enumProgressBarProp_StepIt, nullptr, 1), S_OK);
    INT now = 0;
    EXPECT_EQ(plain->GetProperty(enumProgressBarProp_Pos, &now, 0), S_OK);
    EXPECT_EQ(now, 57);
    INT word = 0;
    // The pointer passed is valid, so these ids can be refused for nothing but the id itself.
    for (INT id : {4, 5, 6, 7, 8, 9})
    {
        EXPECT_EQ(plain->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    EXPECT_EQ(plain->SetProperty(9, &word, 0), CtrlErr_BadArgument);
}

// Range, position and page are set by separate calls and read back together, which shows that no
// call disturbs what an earlier one set.
TEST_F(ControlTest, ScrollBarPropertiesActOnTheBarItself)
{
    CBaseControl* bar = Make(enumCtrlType_ScrollBarAlias11, &kValueScroll);
    ASSERT_NE(bar, nullptr);
    const ScrollRangeValue range{0, 50, TRUE};
    EXPECT_EQ(bar->SetProperty(enumScrollBarProp_Range, &range, 0), S_OK);
    const ScrollPosValue pos{20, TRUE};
    EXPECT_EQ(bar->SetProperty(enumScrollBarProp_Pos, &pos, 0), S_OK);
    INT now = 0;
    EXPECT_EQ(bar->GetProperty(enumScrollBarProp_Pos, &now, 0), S_OK);
    EXPECT_EQ(now, 20);
    SCROLLINFO info;
    // The mask names the page alone, so the range and position set above have to survive this
    // call. A page of 10 in 0 to 50 leaves 50 - (10 - 1) = 41 as the highest position, so 20 is
    // not pulled back.
    info.fMask = SIF_PAGE;
    info.nPage = 10;
    EXPECT_EQ(bar->SetProperty(enumScrollBarProp_ScrollInfo, &info, 0), S_OK);
    SCROLLINFO back;
    EXPECT_EQ(bar->GetProperty(enumScrollBarProp_ScrollInfo, &back, 0), S_OK);
    EXPECT_EQ(back.nMax, 50);
    EXPECT_EQ(back.nPage, 10u);
    EXPECT_EQ(back.nPos, 20);
    ScrollRangeValue readRange{};
    EXPECT_EQ(bar->GetProperty(enumScrollBarProp_Range, &readRange, 0), S_OK);
    EXPECT_EQ(readRange.nMax, 50);
    INT word = 0;
    EXPECT_EQ(bar->SetProperty(4, &word, 0), CtrlErr_BadArgument);
}

// Adds the mouse gestures to the control host. The helpers work from the thumb rectangles the
// slider reports at that moment, so a drag can follow another without the test tracking positions.
class SliderTest : public ControlTest
{
protected:
    // The downcast is unchecked and relies on the type id asked for. A null from Make stays null,
    // so a caller can still test for it.
    CNRangeSlider* MakeSlider()
    {
        return static_cast<CNRangeSlider*>(Make(enumCtrlType_RangeSlider, &kValueSlider));
    }
    // Plays one whole gesture at a constant height. SendMessageW returns after the window has
    // handled the message, so the committed values can be read as soon as this returns. A negative
    // toX wraps in the WORD cast, -50 becoming 65486, and the slider must read it back as signed.
    static void Drag(CNRangeSlider* slider, POINT from, int toX)
    {
        HWND hwnd = slider->GetSafeHwnd();
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                     MAKELPARAM(static_cast<WORD>(from.x), static_cast<WORD>(from.y)));
        SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON,
                     MAKELPARAM(static_cast<WORD>(toX), static_cast<WORD>(from.y)));
        SendMessageW(hwnd, WM_LBUTTONUP, 0,
                     MAKELPARAM(static_cast<WORD>(toX), static_cast<WORD>(from.y)));
    }
    // Halves are cut off: the thumb {0, 125, 16, 140} gives (8, 132), which is still inside it.
    static POINT Middle(const RECT& r)
    {
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

// The drags build on each other: each starts from where the one before left the thumbs, so they
// can't be reordered without new numbers.
TEST_F(SliderTest, TheThumbsStartAtTheEndsAndKeepTheirDistanceWhenDragged)
{
    CNRangeSlider* slider = MakeSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(GetDlgCtrlID(slider->GetSafeHwnd()), 0x21);
    // Thumbs are 16 wide and 15 high and stand on the bottom edge: 140 - 15 = 125, and the end
    // thumb begins at 300 - 16 = 284.
    EXPECT_EQ(slider->StartThumb(), (RECT{0, 125, 16, 140}));
    EXPECT_EQ(slider->EndThumb(), (RECT{284, 125, 300, 140}));
    // The start thumb stops 16 pixels before the end thumb.
    Drag(slider, Middle(slider->StartThumb()), 400);
    // Pressed at x 8 and moved to 400, the thumb would go to 392, but the end thumb at 284 holds
    // it at 284 - 16 = 268.
    EXPECT_EQ(slider->CommittedStart(), 268.0f);
    EXPECT_EQ(slider->StartThumb().left, 268);
    // The end thumb stops at W - 16, and 16 after the start thumb.
    Drag(slider, Middle(slider->EndThumb()), 299);
    // The press is at 292 and the move adds 7, which would give 291; the right edge holds the
    // thumb at 284.
    EXPECT_EQ(slider->CommittedEnd(), 284.0f);
    // Dragged by where the mouse went from where it was pressed.
    Drag(slider, Middle(slider->StartThumb()), 100);
    // The thumb at 268 is pressed at 276, so moving to 100 is a shift of -176, and 268 - 176 = 92.
    // Jumping to the mouse would give 100 instead.
    EXPECT_EQ(slider->CommittedStart(), 92.0f);
    Drag(slider, Middle(slider->EndThumb()), -50);
    // A shift of 292 to -50 would carry the thumb far to the left; it stops 16 after the start
    // thumb, at 92 + 16 = 108. Were -50 read as unsigned, the thumb would have stayed at the right
    // end.
    EXPECT_EQ(slider->CommittedEnd(), 108.0f);
    EXPECT_FALSE(slider->Dragging());
}

// Separates the two states of a drag: the thumb follows each move, while the committed value waits
// for the release.
TEST_F(SliderTest, TheRangeChangesOnlyWhenTheButtonIsReleased)
{
    CNRangeSlider* slider = MakeSlider();
    HWND hwnd = slider->GetSafeHwnd();
    const POINT start = Middle(slider->StartThumb());
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 40, start.y));
    EXPECT_TRUE(slider->Dragging());
    // Pressed at 8 and moved to 48, the thumb already stands at 40 while the committed start is
    // still 0.
    EXPECT_EQ(slider->StartThumb().left, 40);
    EXPECT_EQ(slider->CommittedStart(), 0.0f);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(start.x + 40, start.y));
    EXPECT_EQ(slider->CommittedStart(), 40.0f);
    // Dragged away and back to where it was pressed, the thumb comes back too.
    const POINT again = Middle(slider->StartThumb());
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(again.x, again.y));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(again.x + 30, again.y));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(again.x, again.y));
    // The offset counts from the press at 48: out to 78 the thumb is 30 further, back at 48 the
    // offset is 0 and it stands at 40 again.
    EXPECT_EQ(slider->StartThumb().left, 40);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(again.x, again.y));
    EXPECT_EQ(slider->CommittedStart(), 40.0f);
    // A press beside the thumbs drags nothing.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 60));
    // The point (150, 60) is between the thumbs and well above their top edge at 125.
    EXPECT_FALSE(slider->Dragging());
}

TEST_F(SliderTest, AWaveformClaimingMorePairsThanItsArrayIsRefused)
{
    CNRangeSlider* slider = MakeSlider();
    static const WaveformPair pairs[] = {{10, 10}, {20, 20}, {30, 30}};
    const WaveformData fits = MakeWaveformData(pairs);
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_Data, &fits, 0), S_OK);
    // Claims 4 pairs in an array of 3; accepting it would let the painting read past the end.
    const WaveformData tooMany{pairs, 4, 3};
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_Data, &tooMany, 0), CtrlErr_RangeSlider);
    // Here the count agrees with the size, 5 and 5, so the null pointer alone must cause the
    // refusal. With a count of 0 a null pointer is allowed, as the next case shows.
    const WaveformData nothing{nullptr, 5, 5};
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_Data, &nothing, 0), CtrlErr_RangeSlider);
    const WaveformData empty{nullptr, 0, 0};
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_Data, &empty, 0), S_OK);
    EXPECT_EQ(DefaultWaveform().dwCount, 480u);
    EXPECT_EQ(DefaultWaveform().pPairs[1].nUpper, 52);
    // The assertion ends the test at the first pair out of bounds, which avoids up to 480 repeats
    // of one failure.
    for (DWORD i = 0; i < DefaultWaveform().dwCount; ++i)
    {
        ASSERT_LE(DefaultWaveform().pPairs[i].nUpper, 64);
        ASSERT_GE(DefaultWaveform().pPairs[i].nLower, 0);
    }
}

// Each change is followed by an invalidation of the whole window and a new render, since an image
// taken earlier keeps its old pixels.
TEST_F(SliderTest, ThePictureHasItsRulerWaveformBandAndKnob)
{
    CNRangeSlider* slider = MakeSlider();
    static const WaveformPair flat[] = {{20, 20}};
    const WaveformData one = MakeWaveformData(flat);
    // A fresh control is painted whole at once, before anything is set.
    QImage image = Render();
    EXPECT_EQ(image.pixelColor(8, 50), QColor(0, 0xFF, 0));
    // The two points are the outer bottom corners of the thumbs, in the last row, 139, and the
    // first and last columns, 0 and 299.
    EXPECT_EQ(image.pixelColor(0, 139), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(299, 139), QColor(0, 0, 0));
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_Data, &one, 0), S_OK);
    InvalidateRect(slider->GetSafeHwnd(), nullptr, TRUE);
    image = Render();
    // The first long tick of the ruler at x 8, the waveform area below it.
    EXPECT_EQ(image.pixelColor(8, 20), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(3, 40), QColor(0x41, 0x40, 0x42));
    // The chosen range, the whole width at first, is a translucent blue band.
    const QColor band = image.pixelColor(200, 40);
    // The band is blended with what lies under it, so the test asks for a clear lead of blue over
    // red and for more blue than the background's 0x42, not for one exact colour.
    EXPECT_GT(band.blue(), band.red() + 40);
    EXPECT_GT(band.blue(), 0x42);
    // The one pair's line at x 5 through the middle (29 + 115) / 2 = 72.
    EXPECT_EQ(image.pixelColor(5, 60), QColor(0xBD, 0xBC, 0xBD));
    // A position of 0: no blue, and the knob centred on the bar's left end.
    EXPECT_EQ(image.pixelColor(150, 120), QColor(0xD1, 0xD3, 0xD4));
    const DWORD half = 50;
    EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_PosPercent, &half, 0), S_OK);
    InvalidateRect(slider->GetSafeHwnd(), nullptr, TRUE);
    image = Render();
    // At 50 percent the bar is filled up to about its middle, so x 100 is blue and x 200 keeps the
    // empty colour. Both points are well away from the knob.
    EXPECT_EQ(image.pixelColor(100, 120), QColor(0x1F, 0x9D, 0xC7));
    EXPECT_EQ(image.pixelColor(200, 120), QColor(0xD1, 0xD3, 0xD4));
}
} // namespace
