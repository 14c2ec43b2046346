/*
 * Tests the control factory and the controls it makes: type numbers, accepted notification codes,
 * properties, events and painting. Most tests create a control with ControlTest::Make from a
 * constant record, drive it by SetProperty or window messages, and then read back a property, the
 * owner's event list or a rendered pixel. RecordFor pairs a type number with a fitting record,
 * which lets two table tests run over many types. The FireCtrlEvent tests call the event matching
 * directly with a map of their own.
 */
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNFindEdit.h"
#include "app/ui/controls/CNListBox.h"
#include "app/ui/controls/CNMenuCtrl.h"
#include "app/ui/controls/CNMultiColorPlotButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNRangeSlider.h"
#include "app/ui/controls/CNScrollBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/controls/tests/control_host.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlEvent;
using toolkit::testing::ControlTest;

// The string resource whose text the tests below expect to read OK.
constexpr UINT kTextOk = 114;
constexpr UINT kInfoPicture = 136;

const ButtonCreateParams kPush{kTextOk, 0, 10, 10, 88, 21, 0};
const StaticCreateParams kText{kTextOk, 0, 10, 40, 100, 20, 0};
const PanelCreateParams kPanel{1, RGB(255, 0, 0), RGB(0, 0, 255), 120, 10, 60, 41, 1};
const MultiColorPlotButtonCreateParams kPlot{10, 70, 100, 20, 3, 5};
const ComboBoxCreateParams kCombo{CBS_DROPDOWNLIST, 10, 100, 100, 120};
const EditCreateParams kEdit{kTextOk, 0, 10, 130, 100, 22, 0};
const FindEditCreateParams kFindEdit{0, 0, 120, 130, 100, 22, 4};
const ProgressBarCreateParams kProgress{0, 10, 160, 100, 12, 6};
const ScrollBarCreateParams kScroll{SBS_HORZ, 120, 160, 100, 16, 7};
const TabCtrlCreateParams<2> kTabs{{150, 60, 140, 100, 2}, {114, 117}};
const MenuItemRecord kMenuItems[] = {{0, 0, kTextOk, 0, 0, 0, 0, 40, nullptr, 0}};
const MenuCtrlCreateParams kMenu{{0, 0, 0, 0}, kMenuItems, 1};
const ComplexCtrlCreateParams kComplex{10, 10, 100, 80, 9, 24};
const ListBoxCreateParams kListBox{LBS_NOTIFY, 200, 10, 80, 60, 8};
const RangeSliderCreateParams kSlider{10, 10, 200, 120};

// One record fitting each type the factory makes.
const void* RecordFor(DWORD type)
{
    // Types without a case of their own get the push button record. That serves the button types,
    // and also the numbers for which nothing is made: those are given a real record, so a null
    // result is due to the type and not to a null pointer.
    switch (type)
    {
    case enumCtrlType_MultiColorPlotButton:
        return &kPlot;
    case enumCtrlType_ComboBox:
        return &kCombo;
    case enumCtrlType_Edit:
        return &kEdit;
    case enumCtrlType_FindEdit:
        return &kFindEdit;
    case enumCtrlType_Static:
        return &kText;
    case enumCtrlType_ProgressBar:
        return &kProgress;
    // Both numbers make a scroll bar, and 11 reports itself as 12.
    case enumCtrlType_ScrollBarAlias11:
    case enumCtrlType_ScrollBar:
        return &kScroll;
    case enumCtrlType_TabCtrl:
        return &kTabs;
    case enumCtrlType_MenuCtrl:
        return &kMenu;
    case enumCtrlType_Grid:
    case enumCtrlType_ListEx:
    case enumCtrlType_TreeEx:
        return &kComplex;
    case enumCtrlType_ListBox:
        return &kListBox;
    case enumCtrlType_Panel:
        return &kPanel;
    case enumCtrlType_RangeSlider:
        return &kSlider;
    default:
        return &kPush;
    }
}

TEST_F(ControlTest, TheFactoryMakesEachTypeUnderItsOwnNumber)
{
    struct Case
    {
        DWORD type;
        DWORD reported; // 0: nothing is made
    };
    // Some numbers share a class: 3 and 4 report 1, 8 reports 7 and 11 reports 12. Nothing is made
    // for 0, 2, 14, 16 to 18 and 25.
    const Case cases[] = {{1, 1},   {3, 1},   {4, 1},   {5, 5},   {6, 6},   {7, 7},   {8, 7},
                          {9, 9},   {10, 10}, {11, 12}, {12, 12}, {13, 13}, {15, 15}, {21, 21},
                          {23, 23}, {24, 24}, {0, 0},   {2, 0},   {14, 0},  {16, 0},  {17, 0},
                          {18, 0},  {19, 19}, {20, 20}, {22, 22}, {25, 0}};
    for (const Case& c : cases)
    {
        CBaseControl* control = Make(c.type, RecordFor(c.type));
        if (c.reported == 0)
        {
            EXPECT_EQ(control, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(control, nullptr) << c.type;
        EXPECT_EQ(control->GetCtrlType(), c.reported) << c.type;
        if (c.type == enumCtrlType_MenuCtrl)
        {
            EXPECT_EQ(control->GetSafeHwnd(), nullptr); // the menu control has no window
            continue;
        }
        EXPECT_NE(control->GetSafeHwnd(), nullptr);
        EXPECT_EQ(GetParent(control->GetSafeHwnd()), m_host.m_hWnd);
    }
}

TEST_F(ControlTest, AFailedCreationLeavesNothing)
{
    // Each record has one fault: this one a kind that the button refuses, the next an id with no
    // icon behind it.
    const ButtonCreateParams badKind{kTextOk, 10, 0, 0, 10, 10, 0};
    const ButtonCreateParams missingIcon{9999, 3, 0, 0, 10, 10, 0};
    // Calls CreateCtrl itself, because Make would put the shared module in place of the null.
    EXPECT_EQ(CreateCtrl(1, &kPush, m_host.m_hWnd, nullptr), nullptr); // no resource module
    EXPECT_EQ(Make(1, &badKind), nullptr);
    EXPECT_EQ(Make(1, &missingIcon), nullptr);
    EXPECT_EQ(CreateCtrl(9, &kText, m_host.m_hWnd, nullptr), nullptr);
    EXPECT_EQ(CreateCtrl(1, &kPush, nullptr, &m_resources), nullptr);
    EXPECT_EQ(CreateCtrl(1, nullptr, m_host.m_hWnd, &m_resources), nullptr);
    // Covers the failures above together: a creation that fails after its window exists must take
    // that window down again.
    EXPECT_EQ(GetWindow(m_host.m_hWnd, GW_CHILD), nullptr); // no window was left behind
}

TEST_F(ControlTest, EachClassAcceptsItsOwnNotificationCodes)
{
    struct Case
    {
        DWORD type;
        std::vector<DWORD> accepted;
        std::vector<DWORD> refused;
    };
    // Types 7 and 8 both report 7 in the factory test, yet 8 accepts 0x603 and 7 does not. Codes
    // such as 0xFFFFFFFE are negative notification codes stored as DWORDs. An empty accepted list
    // stands for a control that refuses each code tried on it.
    const Case cases[] = {
        {1, {0, 2, 3}, {1, 4, 0x100}},
        {9, {0, 1, 2, 3}, {4, 0x100}},
        {5, {}, {0, 1}},
        {23, {}, {0, 1}},
        {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFFFFFF}, {0, 12, 0xFFFFFFFE}},
        {7, {0x100, 0x200, 0x300, 0x400, 0x500, 0x501, 0x601, 0x602}, {0, 0x600, 0x603}},
        {8, {0x100, 0x200, 0x300, 0x400, 0x500, 0x501, 0x601, 0x602, 0x603}, {0, 0x604}},
        {21, {1, 2, 3, 4, 5, 0xFFFFFFFE}, {0, 6, 0xFFFFFFFF}},
        {12, {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB}, {0xE5, 0xE7, 0xE8, 0}},
        {10, {0x401, 0x402, 0x403, 0x408, 0x409, 0x2001}, {0x404, 0x400, 0}},
        {13, {}, {0, 1, 0x400}},
        {15, {}, {0, 1}},
        {24, {}, {0, 1}}};
    for (const Case& c : cases)
    {
        CBaseControl* control = Make(c.type, RecordFor(c.type));
        ASSERT_NE(control, nullptr);
        for (DWORD code : c.accepted)
        {
            // For 0xFFFFFFFF the event id wraps round to 99. That does not matter, as this test
            // binds codes but fires none.
            EXPECT_TRUE(control->BindNotifyEvent(code, 100 + code, 0)) << c.type << "/" << code;
        }
        for (DWORD code : c.refused)
        {
            EXPECT_FALSE(control->BindNotifyEvent(code, 100 + code, 0)) << c.type << "/" << code;
        }
    }
}

TEST_F(ControlTest, AClickReachesTheOwnerAsTheFirstBoundEvent)
{
    CBaseControl* button = Make(1, &kPush);
    ASSERT_TRUE(button->BindNotifyEvent(0, 770, 0));
    // The second call reports success too, so the return value does not tell whether the binding
    // was taken; the 770 received below does.
    EXPECT_TRUE(button->BindNotifyEvent(0, 771, 0)); // the first binding stays
    // The click makes the button send WM_COMMAND with code 0 and its own handle to the owner.
    // HostWindow finds the control by that handle and calls its OnParentMessage, and the bound
    // event comes back to the owner with the button's handle as the value.
    SendMessageW(button->GetSafeHwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(m_host.events,
              (std::vector<ControlEvent>{{770, reinterpret_cast<LPARAM>(button->GetSafeHwnd())}}));
}

TEST(FireCtrlEvent, MatchesCodesAsSixteenBitValues)
{
    NotifyMap map{{0xFFFFFFFE, 9}};
    // A result of 1 means that no event was fired: here because the message is not WM_COMMAND, on
    // the next line because 0xFFFD differs from 0xFFFE. That is why a null owner will do.
    EXPECT_EQ(FireCtrlEvent(WM_NOTIFY, 0, 0, nullptr, map), 1u);
    EXPECT_EQ(FireCtrlEvent(WM_COMMAND, MAKEWPARAM(0, 0xFFFD), 0, nullptr, map), 1u);
}

TEST_F(ControlTest, ANegativeCodeFiresForItsSixteenBitNotification)
{
    NotifyMap map{{0xFFFFFFFE, 9}};
    // The code sits in the high word of wParam, so 0xFFFE is compared with the low 16 bits of
    // 0xFFFFFFFE and matches. The result is 0, and lParam 42 travels on as the event's value.
    EXPECT_EQ(FireCtrlEvent(WM_COMMAND, MAKEWPARAM(0, 0xFFFE), 42, m_host.m_hWnd, map), 0u);
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{9, 42}}));
}

TEST_F(ControlTest, PropertiesFollowTheSharedConventions)
{
    CBaseControl* button = Make(1, &kPush);
    CBaseControl* label = Make(9, &kText);
    CBaseControl* panel = Make(23, &kPanel);
    for (CBaseControl* control : {button, label, panel})
    {
        // A null pointer and the unknown id 99 give the same error in all three classes.
        EXPECT_EQ(control->SetProperty(1, nullptr, 0), CtrlErr_BadArgument);
        EXPECT_EQ(control->GetProperty(1, nullptr, 0), CtrlErr_BadArgument);
        DWORD value = 0;
        EXPECT_EQ(control->SetProperty(99, &value, 0), CtrlErr_BadArgument);
    }
    // An exception to the rule above: this property accepts a null pointer.
    EXPECT_EQ(button->SetProperty(enumButtonProp_Flag, nullptr, 1), S_OK);

    struct Box
    {
        INT x, y, cx, cy;
    };
    // Passed as an untyped pointer, so the order of the four INTs has to fit what the button
    // reads: x, y, width, height.
    Box moved{20, 30, 90, 25};
    EXPECT_EQ(button->SetProperty(enumButtonProp_Rect, &moved, 0), S_OK);
    Box back{};
    EXPECT_EQ(button->GetProperty(enumButtonProp_Rect, &back, 0), S_OK);
    EXPECT_EQ(std::tie(back.x, back.y, back.cx, back.cy),
              std::tie(moved.x, moved.y, moved.cx, moved.cy));

    WCHAR text[16];
    // When reading, the count is the room in the buffer; when setting, as below, it is the length
    // of the text without its terminator, 7 for Renamed.
    CtrlText buffer{text, 16};
    EXPECT_EQ(button->GetProperty(enumButtonProp_Text, &buffer, 0), S_OK);
    EXPECT_EQ(std::u16string(text), u"OK");
    // CtrlText has one writable pointer for both directions, hence the cast. Setting must only
    // read through it, since a literal may not be written to.
    CtrlText renamed{const_cast<WCHAR*>(u"Renamed"), 7};
    EXPECT_EQ(label->SetProperty(enumStaticProp_Text, &renamed, 0), S_OK);
    INT length = 0;
    EXPECT_EQ(label->GetProperty(enumStaticProp_TextLength, &length, 0), S_OK);
    EXPECT_EQ(length, 7);
    CtrlText nothing{nullptr, 0};
    // The structure is there but its text is null, which gives the static's own error instead of
    // CtrlErr_BadArgument.
    EXPECT_EQ(label->SetProperty(enumStaticProp_Text, &nothing, 0), CtrlErr_Static);
    EXPECT_EQ(button->SetProperty(enumButtonProp_Unsupported, &length, 0), CtrlErr_Button);

    LOGFONTW font;
    EXPECT_EQ(label->GetProperty(enumStaticProp_Font, &font, 0), S_OK);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Segoe UI");
    EXPECT_EQ(font.lfHeight, 16);
}

TEST_F(ControlTest, CheckStateAndTheIndeterminateFailure)
{
    CBaseControl* box = Make(1, &kPush);
    // The style is changed first because the indeterminate state used below needs a three-state
    // box.
    DWORD autoThreeState = BS_AUTO3STATE;
    ASSERT_EQ(box->SetProperty(enumButtonProp_Style, &autoThreeState, 0), S_OK);
    DWORD one = 1;
    // Starts at a value that is no check state, so a read that writes nothing is noticed.
    DWORD state = 7;
    EXPECT_EQ(box->SetProperty(enumButtonProp_Check, &one, 0), S_OK);
    EXPECT_EQ(box->GetProperty(enumButtonProp_Check, &state, 0), S_OK);
    EXPECT_EQ(state, 1u);
    // Sent straight to the window, past SetProperty. Reading the property then fails instead of
    // reporting a third value.
    SendMessageW(box->GetSafeHwnd(), BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(box->GetProperty(enumButtonProp_Check, &state, 0), CtrlErr_Button);
}

TEST_F(ControlTest, SettingTheTooltipTwiceKeepsOneToolWithTheLastText)
{
    CBaseControl* button = Make(1, &kPush);
    EXPECT_EQ(button->SetProperty(enumButtonProp_ToolTip, u"first", 0), S_OK);
    EXPECT_EQ(button->SetProperty(enumButtonProp_ToolTip, u"second", 0), S_OK);
    // With a null parent the search runs over top-level windows and returns the first tooltip, so
    // the test counts on that one being the button's.
    HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
    ASSERT_NE(tip, nullptr);
    // A second text must update the existing tool rather than add another.
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    WCHAR text[80] = {};
    // A tool is found by hwnd and uId together, and the button's handle is used for both. The text
    // is copied into the buffer given here.
    TOOLINFOW tool;
    tool.hwnd = button->GetSafeHwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(button->GetSafeHwnd());
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::u16string(text), u"second");
}

TEST_F(ControlTest, PlotSegmentsTakeTheirSharesAndTheLastTheRest)
{
    auto* plot = static_cast<CNMultiColorPlotButton*>(Make(5, &kPlot));
    ASSERT_NE(plot, nullptr);
    for (DWORD i = 0; i < 3; ++i)
    {
        PlotSegmentValue segment{i, 30.0f, 0, 0, 0, 0, 0};
        EXPECT_EQ(plot->SetProperty(1, &segment, 0), S_OK);
    }
    // Three shares of 30 cover 90 of the 100 pixels; the last segment takes what the first two
    // leave, 100 - 60 = 40, so no gap remains.
    EXPECT_EQ(plot->SegmentWidths(100), (std::vector<int>{30, 30, 40}));
    // Three segments are numbered 0 to 2, so index 3 is the first one refused.
    PlotSegmentValue outside{3, 10.0f, 0, 0, 0, 0, 0};
    EXPECT_EQ(plot->SetProperty(1, &outside, 0), CtrlErr_BadArgument);
}

TEST_F(ControlTest, APanelHostsControlsAndPassesTheirEventsOn)
{
    CBaseControl* panel = Make(23, &kPanel);
    CBaseControl* button = Make(1, &kPush);
    button->BindNotifyEvent(0, 55, 0);
    PanelHostValue host{button, 5, 6, 40, 20};
    // Hosting moves the button from the owner window into the panel.
    ASSERT_EQ(panel->SetProperty(enumPanelProp_HostWindow, &host, 0), S_OK);
    EXPECT_EQ(GetParent(button->GetSafeHwnd()), panel->GetSafeHwnd());
    // Asked with zeros for place and size, so matching numbers can only have come from the panel.
    PanelHostValue where{button, 0, 0, 0, 0};
    ASSERT_EQ(panel->GetProperty(enumPanelProp_HostCtrl, &where, 0), S_OK);
    EXPECT_EQ(std::tie(where.x, where.y, where.cx, where.cy),
              std::tie(host.x, host.y, host.cx, host.cy));
    // The button's WM_COMMAND now goes to the panel, its new parent. The panel must pass it on, as
    // the event is still expected at the owner.
    SendMessageW(button->GetSafeHwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(m_host.events,
              (std::vector<ControlEvent>{{55, reinterpret_cast<LPARAM>(button->GetSafeHwnd())}}));
    // Without a control to host, the panel answers with its own error code.
    PanelHostValue none{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(panel->SetProperty(enumPanelProp_HostWindow, &none, 0), CtrlErr_Panel);
}

TEST_F(ControlTest, PanelKindsPaintAsDescribed)
{
    const PanelCreateParams framed{1, RGB(0, 255, 0), 0, 0, 0, 20, 10, 0};
    // A height of 11 gives two halves of 11 / 2 = 5 rows: rows 0 to 4 are red and 5 to 9 blue, so
    // the pixels at y 4 and y 9 are the last of each. Row 10 belongs to neither half.
    const PanelCreateParams halves{4, RGB(255, 0, 0), RGB(0, 0, 255), 30, 0, 20, 11, 0};
    Make(23, &framed);
    Make(23, &halves);
    QImage image = Render();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(image.pixelColor(19, 9), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(35, 4), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(35, 9), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(35, 10), QColor(255, 255, 255)); // an odd height leaves the last row
}

TEST_F(ControlTest, ACoveredControlIsGreyAndColouredAgainWhenUncovered)
{
    CBaseControl* panel = Make(23, &kPanel);
    // The panel starts at 120, 10, so this pixel lies well inside it.
    EXPECT_EQ(Render().pixelColor(130, 20), QColor(255, 0, 0));
    EXPECT_TRUE(panel->SetCovered(TRUE));
    // 76 is the grey that HostGrayPixel gives for pure red.
    EXPECT_EQ(Render().pixelColor(130, 20), QColor(76, 76, 76));
    panel->SetCovered(FALSE);
    EXPECT_EQ(Render().pixelColor(130, 20), QColor(255, 0, 0));
}

TEST_F(ControlTest, AHoverStaticShowsTheHandAndTracksTheMouse)
{
    const StaticCreateParams hover{kTextOk, kStaticHoverStyle, 0, 0, 50, 20, 0};
    auto* label = static_cast<CNStatic*>(Make(9, &hover));
    CBaseControl* plain = Make(9, &kText);
    HWND hwnd = label->GetSafeHwnd();
    // The low word says where the mouse is and the high word which message caused the request.
    EXPECT_TRUE(SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(label->IsHovering());
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(label->IsHovering());
    HWND other = plain->GetSafeHwnd();
    // Clears the hand left by the first label, so the arrow must have been set by the plain one.
    SetCursor(nullptr);
    SendMessageW(other, WM_SETCURSOR, reinterpret_cast<WPARAM>(other),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(ControlTest, AnEllipsisStaticRepeatsItsTextAsATooltip)
{
    const StaticCreateParams ellipsis{kTextOk, 0xC000, 0, 0, 50, 20, 0};
    CBaseControl* label = Make(9, &ellipsis);
    ASSERT_NE(label, nullptr);
    HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
    ASSERT_NE(tip, nullptr);
    // Asks the tooltip anew at each call, so the second use shows whether a changed text was
    // carried over.
    auto tipText = [&]
    {
        WCHAR text[80] = {};
        TOOLINFOW tool;
        tool.hwnd = label->GetSafeHwnd();
        tool.uId = reinterpret_cast<UINT_PTR>(label->GetSafeHwnd());
        tool.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
        return std::u16string(text);
    };
    EXPECT_EQ(tipText(), u"OK");
    CtrlText renamed{const_cast<WCHAR*>(u"A longer text"), 13};
    EXPECT_EQ(label->SetProperty(enumStaticProp_Text, &renamed, 0), S_OK);
    EXPECT_EQ(tipText(), u"A longer text");
}

TEST_F(ControlTest, ATransparentBitmapStaticShowsTheFaceThroughWhite)
{
    const StaticCreateParams transparent{kInfoPicture, 0xE, 0, 0, 50, 50, 1};
    CBaseControl* picture = Make(9, &transparent);
    ASSERT_NE(picture, nullptr);
    // The window holds no image of its own, so the picture seen in the rendering must be painted
    // by the control itself.
    EXPECT_EQ(SendMessageW(picture->GetSafeHwnd(), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    QImage image = Render();
    // The face colour has to show where the picture is white, while the picture's other colours
    // stay, as the next pixel checks.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0xF0, 0xF0, 0xF0)); // the picture's white corner
    EXPECT_EQ(image.pixelColor(25, 5), QColor(0x00, 0x78, 0xD7));
}

TEST_F(ControlTest, ABorderedButtonHasRoundedCorners)
{
    const ButtonCreateParams bordered{kTextOk, 0, 0, 0, 40, 20, 1};
    Make(1, &bordered);
    QImage image = Render();
    const QColor border(168, 170, 172);
    // The first two pixels are the middles of the left and right edges of a button 40 by 20. The
    // other two lie one pixel inside opposite corners, where a square border would not reach.
    EXPECT_EQ(image.pixelColor(0, 10), border);
    EXPECT_EQ(image.pixelColor(39, 10), border);
    EXPECT_EQ(image.pixelColor(1, 1), border);
    EXPECT_EQ(image.pixelColor(38, 18), border);
}

TEST(DefaultCtrlFont, IsTheInterfaceFaceAtTwelvePoints)
{
    // There is no fixture here, so the test repeats these steps in the order that
    // ControlTest::SetUp uses.
    platform::ui::EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    const LOGFONTW* font = GetDefaultCtrlFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::u16string(font->lfFaceName), u"Segoe UI");
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(font->lfHeight, 16);
    EXPECT_EQ(font->lfWeight, 400);
    // Repeated calls return the same pointer, so the font description is shared and not made anew
    // for each caller.
    EXPECT_EQ(GetDefaultCtrlFont(), font);
}
} // namespace
