/*
 * Standard controls are driven by messages sent straight to them, and the results are checked in
 * two places: the control's own answers and the commands the fixture's parent window logged. Most
 * cases build their controls with Make, which needs the parent from SetUp. Two parameterised
 * suites run one body over several button styles or window classes. The image list case has no
 * window and starts the UI application itself.
 */
#include "platform/ui/application.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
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

// One button style with its expected check states. The length of checks also sets the number of
// clicks and of logged commands: three states for Auto3State mean three clicks and three
// BN_CLICKED entries.
struct ClickCase
{
    const char* name;
    LONG style;
    std::vector<WPARAM> checks; // after each click
};

class ButtonClicks : public Controls, public testing::WithParamInterface<ClickCase>
{
};

TEST_P(ButtonClicks, ToggleAutomaticKindsAndTellTheParent)
{
    const ClickCase& c = GetParam();
    HWND button = Make(WC_BUTTONW, u"button", c.style, 42);
    for (WPARAM expected : c.checks)
    {
        SendMessageW(button, BM_CLICK, 0, 0);
        EXPECT_EQ(static_cast<WPARAM>(SendMessageW(button, BM_GETCHECK, 0, 0)), expected);
    }
    // Comparing the whole vector catches extra commands as well as lost ones, and shows that a
    // click is reported even when the check state does not change.
    EXPECT_EQ(Log().commands, std::vector<Command>(c.checks.size(), Command{42, BN_CLICKED}));
}

// The automatic kinds change their own state: the three-state box runs checked, indeterminate,
// unchecked, while a radio button stays checked on a second click. A manual check box leaves the
// change to its parent, and this parent only records the click.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ButtonClicks,
    testing::Values(
        ClickCase{"Push", BS_PUSHBUTTON, {BST_UNCHECKED, BST_UNCHECKED}},
        ClickCase{"AutoCheck", BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
        ClickCase{"ManualCheck", BS_CHECKBOX, {BST_UNCHECKED}},
        ClickCase{"Auto3State", BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
        ClickCase{"AutoRadio", BS_AUTORADIOBUTTON, {BST_CHECKED, BST_CHECKED}}),
    [](const testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST_F(Controls, AnAutomaticRadioButtonUnchecksItsGroupOnly)
{
    // WS_GROUP opens a group that lasts until the next control with that style, so a and b form
    // one group and the third button starts another.
    HWND a = Make(WC_BUTTONW, u"a", BS_AUTORADIOBUTTON | WS_GROUP, 1);
    HWND b = Make(WC_BUTTONW, u"b", BS_AUTORADIOBUTTON, 2);
    HWND other = Make(WC_BUTTONW, u"c", BS_AUTORADIOBUTTON | WS_GROUP, 3);
    // Checked beforehand, so that a click reaching beyond its own group would show up as a lost
    // check.
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(a, BM_CLICK, 0, 0);
    SendMessageW(b, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(Controls, AMouseClickInsideClicksAndADragOutsideDoesNot)
{
    HWND button = Make(WC_BUTTONW, u"press", BS_PUSHBUTTON, 7);
    // Make's default size is 100 by 24, so client point (5, 5) lies inside the button and (300,
    // 5), used below, lies to its right.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(GetCapture(), button);
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Log().commands, (std::vector<Command>{{7, BN_CLICKED}}));

    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Dragging out clears the pushed look while the press is still under way; the release out
    // there then adds no command, so the count stays at the one from the first click.
    SendMessageW(button, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 5));
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(300, 5));
    EXPECT_EQ(Log().commands.size(), 1u);
    // A cancelled press must give the capture back too, or later mouse input would keep going to
    // this button.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Controls, ButtonKeepsItsImageAndTextMargin)
{
    HWND button = Make(WC_BUTTONW, u"", BS_PUSHBUTTON | BS_BITMAP, 1);
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    // The answer is the previous image, and a new button has none, hence 0.
    EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(bitmap));
    // The image is kept with its type: asking for an icon does not return the bitmap.
    EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0);
    RECT margin{3, 4, 5, 6};
    EXPECT_TRUE(SendMessageW(button, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margin)));
    RECT back{};
    EXPECT_TRUE(SendMessageW(button, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&back)));
    EXPECT_EQ(back, margin);
    // A null rectangle is refused instead of being read.
    EXPECT_FALSE(SendMessageW(button, BCM_SETTEXTMARGIN, 0, 0));
    DeleteObject(bitmap);
}

TEST_F(Controls, AStaticTakesClicksOnlyWhenItAsksToBeTold)
{
    HWND quiet = Make(WC_STATICW, u"quiet", SS_LEFT, 1);
    // Placed at y = 30, below the 24-pixel-high first control, so the two do not overlap.
    HWND notify = Make(WC_STATICW, u"notify", SS_LEFT | SS_NOTIFY, 2, 30);
    RECT r;
    GetWindowRect(quiet, &r);
    // WM_NCHITTEST takes screen coordinates, which is why the point is derived from the window
    // rectangle. HTTRANSPARENT passes the mouse on to the window beneath.
    EXPECT_EQ(SendMessageW(quiet, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 1)),
              HTTRANSPARENT);
    GetWindowRect(notify, &r);
    EXPECT_EQ(SendMessageW(notify, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 1)), HTCLIENT);
    SendMessageW(notify, WM_LBUTTONDOWN, 0, 0);
    SendMessageW(notify, WM_LBUTTONDBLCLK, 0, 0);
    EnableWindow(notify, FALSE);
    // The click on the control without SS_NOTIFY comes last and must leave no fourth entry in the
    // log.
    SendMessageW(quiet, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(Log().commands,
              (std::vector<Command>{{2, STN_CLICKED}, {2, STN_DBLCLK}, {2, STN_DISABLE}}));
}

TEST_F(Controls, ABitmapStaticTakesThePicturesSize)
{
    HWND picture = Make(WC_STATICW, u"", SS_BITMAP, 1);
    HBITMAP bitmap = CreateBitmap(40, 12, 1, 32, nullptr);
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    RECT client;
    GetClientRect(picture, &client);
    // The control was made 100 by 24; setting a 40 by 12 picture shrinks its client area to
    // exactly that.
    EXPECT_EQ(client, (RECT{0, 0, 40, 12}));
    EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(bitmap));
    DeleteObject(bitmap);
}

TEST_F(Controls, StaticTextIsDrawnWithTheParentsColours)
{
    Make(WC_STATICW, u"WWWWWWWW", SS_LEFT, 1);
    QImage image = RenderWindow(m_parent);
    // The default colours: button-face background and black text.
    EXPECT_EQ(image.pixelColor(108, 20), QColor(0xF0, 0xF0, 0xF0));
    int dark = 0;
    for (int x = 10; x < 110; ++x)
    {
        for (int y = 0; y < 24; ++y)
        {
            // Each dark pixel adds one. The test asks for more than 20 instead of an exact count,
            // since glyph shapes and smoothing depend on the font.
            dark += image.pixelColor(x, y).lightness() < 100;
        }
    }
    EXPECT_GT(dark, 20);
}

TEST_F(Controls, TooltipKeepsItsToolsAndAsksForCallbackTexts)
{
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                               m_parent, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(GetWindowLongW(tip, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    TOOLINFOW tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = m_parent;
    // With TTF_IDISHWND the id is itself a window handle. Window and id together name the tool, so
    // both stay unchanged in the calls below while lpszText is swapped.
    tool.uId = reinterpret_cast<UINT_PTR>(m_parent);
    // No text is stored: the tooltip asks the tool's window with TTN_GETDISPINFOW when it needs
    // one, and the fixture's parent answers "asked for".
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    // The same tool a second time is refused, and the count stays at 1.
    EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    WCHAR text[80] = {};
    // For TTM_GETTEXTW the field is an output buffer; for the update below it is the new text,
    // which replaces the callback.
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::u16string(text), u"asked for");
    tool.lpszText = const_cast<LPWSTR>(u"fixed");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::u16string(text), u"fixed");
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

// Every control keeps the font it is given, and only controls that still
// have none answer WM_GETFONT with null.
class ControlFonts : public Controls, public testing::WithParamInterface<LPCWSTR>
{
};

TEST_P(ControlFonts, AreKeptAsGiven)
{
    HWND control = Make(GetParam(), u"text", 0, 7);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), 0);
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                             0, u"DejaVu Sans");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    // The control goes first, so it never holds a deleted font.
    DestroyWindow(control);
    DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(Classes, ControlFonts,
                         testing::Values(WC_BUTTONW, WC_STATICW, WC_TABCONTROLW, WC_EDITW,
                                         WC_LISTBOXW, WC_COMBOBOXW, TOOLTIPS_CLASSW),
                         [](const testing::TestParamInfo<LPCWSTR>& info)
                         {
                             // Test names must be plain narrow characters, and these class names
                             // are ASCII, so casting each character loses nothing.
                             std::string name;
                             for (const char16_t* c = info.param; *c; ++c)
                             {
                                 name += static_cast<char>(*c);
                             }
                             return name;
                         });

TEST(ImageList, AddsStripsImageByImage)
{
    EnsureUiApplication();
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32, 1, 1);
    HBITMAP strip = CreateBitmap(12, 4, 1, 32, nullptr);
    // A 12-pixel strip holds three 4-pixel images. The answer is the index of the first one added:
    // 0 now, 3 for the second strip, six images in total.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(width, 4);
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed list is recognised and refused with -1.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), -1);
    DeleteObject(strip);
}
} // namespace
} // namespace platform::ui
