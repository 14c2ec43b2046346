/*
 * Checks CDlgWindow on a live desktop: where it places itself, how it closes, how it answers
 * caption buttons and closing requests, and how it covers a parent. TypedDialog is modeless, so
 * its Show returns at once and the test drives the open window directly. A plain CDlgWindow runs
 * its loop inside Show, so whatever is to happen to it must be scheduled with After beforehand.
 * The string tests use a module file they write themselves instead of the shipped resources.
 */
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CWindowedControl.h"
#include "app/ui/windows/CDlgWindow.h"
#include "app/ui/windows/tests/display_click.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/fs/folder_tree.h"
#include "platform/module/resource_file.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"

#include <cstdlib>

namespace
{
using namespace platform::ui;
using toolkit::testing::LoopDeadline;
using toolkit::testing::WindowTest;

TEST(CenterIn, CentresWithSignedArithmetic)
{
    struct Case
    {
        RECT desktop;
        int width;
        int height;
        RECT expected;
    };
    // A size of 0 stands for the default 370 by 230: (1024 - 370) / 2 = 327 and (768 - 230) / 2 =
    // 269. A width of 1200 gives (1024 - 1200) / 2 = -88, which unsigned arithmetic would turn
    // into a huge number. In the last row 701 / 2 and 501 / 2 drop their halves.
    const Case cases[] = {{{0, 0, 1024, 768}, 0, 0, {327, 269, 697, 499}},
                          {{0, 0, 1024, 768}, 1200, 230, {-88, 269, 1112, 499}},
                          {{0, 0, 1024, 768}, 654, 526, {185, 121, 839, 647}},
                          {{0, 0, 801, 601}, 100, 100, {350, 250, 450, 350}}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CDlgWindow::CenterIn(c.desktop, c.width, c.height), c.expected);
    }
}

class TypedDialog : public CDlgWindow
{
public:
    TypedDialog(CPopupWnd* parent, CResModule* module)
        : CDlgWindow(parent, u"typed", module, 300, 200, 4)
    {
        // Added to the mask the base constructor leaves, 0x21 in all, so that a closing request
        // for this type is meant for the dialog.
        m_dwTypeMask |= enumWndType_About;
        // Modeless, so that Show returns while the window is open and the test goes on.
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
    }
    void OnDeferredStart() override
    {
        if (deferred)
        {
            deferred(*this);
        }
    }
    std::function<void(TypedDialog&)> deferred;
    using CPopupWnd::m_bCovered;
};

using Dialog = WindowTest;

// Centred on the desktop the display has, whatever its size: the default
// size in the middle, and a dialog wider than the desktop to the left of it.
TEST_F(Dialog, IsMadeCentredOnTheDesktop)
{
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int width = desktop.right - desktop.left;
    const int height = desktop.bottom - desktop.top;
    ASSERT_GT(width, 370);
    ASSERT_GT(height, 230);

    CDlgWindow fallback(nullptr, u"default size", &m_resources, 0, 0, 0);
    const RECT& rect = fallback.GetWndRect();
    EXPECT_EQ(rect.right - rect.left, 370);
    EXPECT_EQ(rect.bottom - rect.top, 230);
    // The margins may differ by one pixel, since an odd remainder cannot be halved.
    EXPECT_LE(std::abs((rect.left - desktop.left) - (desktop.right - rect.right)), 1);
    EXPECT_LE(std::abs((rect.top - desktop.top) - (desktop.bottom - rect.bottom)), 1);

    // With the desktop's left edge at 0, the left side is (width - (width + 176)) / 2 = -88 and
    // the right one -88 + width + 176 = width + 88.
    CDlgWindow wide(nullptr, u"wide", &m_resources, width + 176, 100, 0);
    EXPECT_EQ(wide.GetWndRect().left, -88);
    EXPECT_EQ(wide.GetWndRect().right, width + 88);
}

TEST_F(Dialog, ClosingOneWithoutParentOrOwnerEndsTheDialogNotTheProgram)
{
    ASSERT_EQ(CWndMgt::GetInstance()->m_pMainWnd.load(), nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr) << "the dialog would be owned by the active window";
    CDlgWindow dialog(nullptr, u"alone", &m_resources, 200, 100, 0);
    // Starts non-null, so that the null expected at the end proves the callback ran and found no
    // owner.
    HWND owner = reinterpret_cast<HWND>(1);
    After(50,
          [&]
          {
              owner = GetWindow(dialog.GetSafeHwnd(), GW_OWNER);
              PostMessageW(dialog.GetSafeHwnd(), WM_CLOSE, 0, 0);
          });
    LoopDeadline deadline(dialog);
    EXPECT_EQ(dialog.Show(), 0);
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(QuitPosted());
}

TEST_F(Dialog, IsCentredAndCaptioned)
{
    TypedDialog dialog(nullptr, &m_resources);
    ASSERT_EQ(dialog.Show(), 0);
    EXPECT_EQ(GetWindowTextString(dialog.GetSafeHwnd()), u"typed");
    RECT rect;
    GetWindowRect(dialog.GetSafeHwnd(), &rect);
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    EXPECT_EQ(rect, CDlgWindow::CenterIn(desktop, 300, 200));
    EXPECT_EQ(dialog.GetTypeMask(), 0x21u);
}

// Escape closes a dialog as its frame's close does, wherever the focus is;
// a dropped list takes the first Escape itself and closes, and a click
// outside the list closes it too, leaving the dialog open.
TEST_F(Dialog, EscapeClosesItAsItsFrameDoesAndADroppedListFirst)
{
    enum class Start
    {
        NoFocus,
        ClosedList,
        DroppedList,
        DroppedThenClickedOutside,
    };
    for (Start start :
         {Start::NoFocus, Start::ClosedList, Start::DroppedList, Start::DroppedThenClickedOutside})
    {
        SCOPED_TRACE(static_cast<int>(start));
        TypedDialog dialog(nullptr, &m_resources);
        ASSERT_EQ(dialog.Show(), 0);
        const ComboBoxCreateParams record{CBS_DROPDOWNLIST, 20, 20, 120, 120};
        CBaseControl* combo = dialog.CreateControl(enumCtrlType_ComboBox, &record, nullptr, 0, 0, 0,
                                                   &m_resources, nullptr);
        ASSERT_NE(combo, nullptr);
        for (const char16_t* item : {u"alpha", u"beta", u"gamma"})
        {
            ASSERT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, item, 0), S_OK);
        }
        HWND box = combo->GetSafeHwnd();
        // Only NoFocus leaves the combo box without the focus; in the other three cases the keys
        // reach it first.
        if (start != Start::NoFocus)
        {
            SetFocus(box);
        }
        if (start == Start::DroppedList || start == Start::DroppedThenClickedOutside)
        {
            SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
            ASSERT_TRUE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
            if (start == Start::DroppedThenClickedOutside)
            {
                RECT frame;
                GetWindowRect(dialog.GetSafeHwnd(), &frame);
                // A point 20 pixels inside the dialog's bottom right corner, well clear of the
                // combo box near the top left.
                toolkit::testing::ClickOnDisplay(POINT{frame.right - 20, frame.bottom - 20});
                PumpFor(std::chrono::milliseconds(50));
            }
            else
            {
                PressKey(VK_ESCAPE);
            }
            EXPECT_FALSE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
            ASSERT_TRUE(IsWindowVisible(dialog.GetSafeHwnd()));
        }
        // With no list dropped, by now or from the start, the dialog itself is the one to take
        // this Escape, in all four cases.
        PressKey(VK_ESCAPE);
        EXPECT_FALSE(IsWindowVisible(dialog.GetSafeHwnd()));
    }
}

TEST_F(Dialog, AClosingRequestForItsTypePostsWmClose)
{
    TypedDialog dialog(nullptr, &m_resources);
    ASSERT_EQ(dialog.Show(), 0);
    MSG msg;
    // Type and state must both match: the right type with another state, then the right state with
    // another type, post nothing. The queue is searched because the dialog stays open until
    // WM_CLOSE is dispatched, and PM_REMOVE takes it out before that.
    dialog.OnWndNotify(enumWndType_About, kWndStateOpen, 0);
    EXPECT_FALSE(PeekMessageW(&msg, dialog.GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
    dialog.OnWndNotify(enumWndType_Sync, kWndStateCloseRequested, 0);
    EXPECT_FALSE(PeekMessageW(&msg, dialog.GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
    dialog.OnWndNotify(enumWndType_About, kWndStateCloseRequested, 0);
    EXPECT_TRUE(PeekMessageW(&msg, dialog.GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(Dialog, CaptionButtonEvents)
{
    TypedDialog dialog(nullptr, &m_resources);
    ASSERT_EQ(dialog.Show(), 0);
    EXPECT_TRUE(dialog.OnCtrlEvent(kEventMaximizeRestore, 0)); // not sizable: nothing happens
    EXPECT_FALSE(IsZoomed(dialog.GetSafeHwnd()));
    const BYTE yes = 1;
    // Once the dialog is sizable the same event toggles: the first maximizes, the second restores.
    dialog.SetWndProperty(enumWndProp_Sizable, &yes);
    dialog.OnCtrlEvent(kEventMaximizeRestore, 0);
    EXPECT_TRUE(IsZoomed(dialog.GetSafeHwnd()));
    dialog.OnCtrlEvent(kEventMaximizeRestore, 0);
    EXPECT_FALSE(IsZoomed(dialog.GetSafeHwnd()));
    EXPECT_TRUE(dialog.OnCtrlEvent(kEventMinimize, 0));
    EXPECT_TRUE(IsIconic(dialog.GetSafeHwnd()));
    // An unknown event is answered with false, unlike the maximize event above, which counts as
    // handled even when it changes nothing.
    EXPECT_FALSE(dialog.OnCtrlEvent(99, 0));
}

TEST_F(Dialog, CoversItsParentWhileOpen)
{
    TypedDialog parent(nullptr, &m_resources);
    ASSERT_EQ(parent.Show(), 0);
    // A small child control, to show that covering the parent also reaches the windowed controls
    // in it.
    const PanelCreateParams panel{1, RGB(255, 0, 0), 0, 0, 0, 10, 10, 1};
    auto* control = dynamic_cast<CWindowedControl*>(
        parent.CreateControl(23, &panel, nullptr, 0, 0, 0, &m_resources, nullptr));
    {
        // The inner block ends the child's life before the parent is looked at again.
        TypedDialog child(&parent, &m_resources);
        ASSERT_EQ(child.Show(), 0);
        EXPECT_TRUE(parent.m_bCovered);
        EXPECT_TRUE(control->IsCovered());
        child.DestroyWindow(); // a modeless window is destroyed before its object goes
    }
    EXPECT_FALSE(parent.m_bCovered);
    EXPECT_FALSE(control->IsCovered());
}

// A string module of the test's own beside "the program".
class DialogStrings : public WindowTest
{
protected:
    // Replaces the base's SetUp without calling it, so the application is started here; the module
    // file must be written before it is loaded.
    void SetUp() override
    {
        platform::ui::EnsureUiApplication();
        std::filesystem::path folder = m_ownRoot.ProgramFolder() / "en-US";
        platform::fs::EnsureFolderTree(folder);
        using platform::module::StringResourceData;
        ASSERT_TRUE(platform::module::WriteResourceFile(
            folder / "Wordhoard.nls",
            {{platform::module::RESOURCE_TYPE_STRING, 1,
              StringResourceData(std::u16string(254, u'a'))},
             {platform::module::RESOURCE_TYPE_STRING, 2,
              StringResourceData(std::u16string(255, u'b'))},
             {platform::module::RESOURCE_TYPE_STRING, 3, StringResourceData(u"Caption")}}));
        m_strings.m_hStringModule = LoadResourceModule(true);
        ASSERT_NE(m_strings.m_hStringModule, nullptr);
    }
    void TearDown() override { FreeResourceModules(&m_strings); }

    corvana::testing::ScopedRoot m_ownRoot{true};
    CResModule m_strings;
};

TEST_F(DialogStrings, ResourceStringHelpersRefuseTooLongTexts)
{
    // 254 characters are the most this helper returns; with 255 the text comes back empty, not
    // cut, as it does without a module.
    EXPECT_EQ(LoadResWString(1, &m_strings).size(), 254u);
    EXPECT_EQ(LoadResWString(2, &m_strings), u"");
    EXPECT_EQ(LoadResWString(1, nullptr), u"");
    TypedDialog dialog(nullptr, &m_strings);
    WCHAR buffer[300];
    // The count includes the terminating null, 255 + 1 = 256, so a buffer of 255 is one too small
    // and yields 0, as does the missing string 9.
    EXPECT_EQ(dialog.LoadResString(2, buffer, 300), 256);
    EXPECT_EQ(dialog.LoadResString(2, buffer, 255), 0);
    EXPECT_EQ(dialog.LoadResString(9, buffer, 300), 0);
    ASSERT_EQ(dialog.Show(), 0);
    EXPECT_TRUE(dialog.SetCaptionFromRes(3));
    EXPECT_EQ(GetWindowTextString(dialog.GetSafeHwnd()), u"Caption");
}
} // namespace
