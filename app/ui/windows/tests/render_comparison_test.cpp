// Renders of whole windows compared with the reference pictures in
// references/. A render that differs is written into the build tree
// (render-failures/<name>.actual.png) for a person to look at.

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNFindEdit.h"
#include "app/ui/controls/CNListBox.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNRangeSlider.h"
#include "app/ui/controls/CNScrollBar.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/tests/demo_support.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/theme.h"
#include "testing/ui/offscreen.h"

#include <QImage>

namespace
{
using namespace platform::ui;
using corvana::testing::CompareWithReference;
using toolkit::testing::WindowTest;

// Joins the directory given by the CORVANA_TEST_REFERENCES macro with a file name, so
// ButtonKinds.png is looked up directly inside that directory.
std::string Reference(const char* name)
{
    return std::string(CORVANA_TEST_REFERENCES) + "/" + name;
}

// Binds the two directories of this suite to the shared comparison. The result describes what went
// wrong, and the tests read an empty string as a match and print anything else.
std::string Compare(const QImage& render, const char* reference)
{
    return CompareWithReference(render, Reference(reference), CORVANA_TEST_RENDER_FAILURES);
}

// A white popup with one button of each kind.
class ButtonKindsWindow : public CPopupWnd
{
public:
    explicit ButtonKindsWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Buttons", TRUE), m_pModule(module)
    {
        toolkit::testing::MakePlainPopup(*this);
    }

    BOOL OnInitWnd() override
    {
        // The controls must exist before a slot can be looked up, so this loop runs ahead of the
        // one that sets the check marks.
        for (const ButtonCreateParams& record : kButtons)
        {
            CreateControl(enumCtrlType_Button, &record, nullptr, 0, 0, 0, m_pModule, nullptr);
        }
        // The checked states show too.
        const DWORD checked = 1;
        // Slots 1 and 2 are set through their control records because CreateControl's result is
        // not kept above. The property takes the address of a DWORD, so both calls can share one
        // value.
        for (std::size_t slot : {1u, 2u})
        {
            EXPECT_EQ(GetCtrlRecord(slot)->pCtrl->SetProperty(enumButtonProp_Check, &checked, 0),
                      S_OK);
        }
        return TRUE;
    }

private:
    static constexpr RECT kRect{0, 0, 420, 150};
    // The second value of each record runs from 0 to 9; the eleventh record repeats 0 with a
    // larger size, 120 by 30, and a last value of 1. The rows must stay inside kRect: the
    // rightmost button ends at 360 + 40 = 400 of 420 and the lowest at 100 + 30 = 130 of 150.
    static constexpr ButtonCreateParams kButtons[] = {
        {114, 0, 10, 10, 88, 24, 0},  {114, 1, 110, 10, 88, 24, 0}, {114, 2, 210, 10, 88, 24, 0},
        {189, 3, 310, 10, 40, 24, 0}, {191, 4, 360, 10, 40, 24, 0}, {117, 5, 10, 50, 88, 24, 0},
        {117, 6, 110, 50, 88, 24, 0}, {117, 7, 210, 50, 88, 24, 0}, {189, 8, 310, 50, 40, 24, 0},
        {191, 9, 360, 50, 40, 24, 0}, {117, 0, 10, 100, 120, 30, 1}};
    CResModule* m_pModule;
};

// A white popup with one of each windowed control that takes input or
// shows a value, each holding something.
class ValueControlsWindow : public CPopupWnd
{
public:
    explicit ValueControlsWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Controls", TRUE), m_pModule(module)
    {
        toolkit::testing::MakePlainPopup(*this);
    }

    // Fills each control right after making it, so that the render shows content and not empty
    // frames. A change to a text, position or size here changes the picture and needs a new
    // ValueControls.png.
    BOOL OnInitWnd() override
    {
        CBaseControl* edit = Make(enumCtrlType_Edit, EditCreateParams{0, 0, 10, 10, 140, 22, 0});
        // The length is the count of characters without the terminator, 10 for this text. The
        // const_cast is needed because the field points to writable characters: the same struct
        // serves as an output buffer when a text is read.
        CtrlText typed{const_cast<WCHAR*>(u"Typed text"), 10};
        EXPECT_EQ(edit->SetProperty(enumEditProp_Text, &typed, 0), S_OK);
        Make(enumCtrlType_Edit, EditCreateParams{117, 0, 160, 10, 140, 22, 1});
        Make(enumCtrlType_FindEdit, FindEditCreateParams{0, 0, 310, 10, 140, 24, 3});
        CBaseControl* combo =
            Make(enumCtrlType_ComboBox, ComboBoxCreateParams{CBS_DROPDOWNLIST, 10, 45, 140, 120});
        // A string property takes the character pointer itself, while a number such as the
        // selection below is passed by its address.
        EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"alpha", 0), S_OK);
        EXPECT_EQ(combo->SetProperty(enumComboBoxProp_AddItem, u"beta", 0), S_OK);
        // The selection is an index into the items, so it is set after they are added: 0 picks
        // alpha.
        const INT first = 0;
        EXPECT_EQ(combo->SetProperty(enumComboBoxProp_CurSel, &first, 0), S_OK);
        CBaseControl* list =
            Make(enumCtrlType_ListBox, ListBoxCreateParams{LBS_NOTIFY, 160, 45, 140, 70, 12});
        for (const WCHAR* item : {u"one", u"two", u"three"})
        {
            EXPECT_EQ(list->SetProperty(enumListBoxProp_AddString, item, 0), S_OK);
        }
        // Indexes count from zero, so 1 selects the middle entry, two.
        const INT second = 1;
        EXPECT_EQ(list->SetProperty(enumListBoxProp_CurSel, &second, 0), S_OK);
        CBaseControl* bar = Make(enumCtrlType_ScrollBarAlias11,
                                 ScrollBarCreateParams{SBS_HORZ, 310, 45, 140, 16, 4});
        // The range goes in before the position, so that 30 already lies within 0 to 100 when it
        // is set.
        const ScrollRangeValue range{0, 100, TRUE};
        EXPECT_EQ(bar->SetProperty(enumScrollBarProp_Range, &range, 0), S_OK);
        const ScrollPosValue pos{30, TRUE};
        EXPECT_EQ(bar->SetProperty(enumScrollBarProp_Pos, &pos, 0), S_OK);
        CBaseControl* progress =
            Make(enumCtrlType_ProgressBar,
                 ProgressBarCreateParams{kProgressSmooth, 310, 75, 140, 16, 5});
        const INT forty = 40;
        EXPECT_EQ(progress->SetProperty(enumProgressBarProp_Pos, &forty, 0), S_OK);
        // The template argument 3 has to agree with the number of entries in the trailing list,
        // here 114, 117 and 120.
        Make(enumCtrlType_TabCtrl, TabCtrlCreateParams<3>{{10, 125, 230, 110, 3}, {114, 117, 120}});
        CBaseControl* slider =
            Make(enumCtrlType_RangeSlider, RangeSliderCreateParams{250, 125, 200, 140});
        const DWORD half = 50;
        EXPECT_EQ(slider->SetProperty(enumRangeSliderProp_PosPercent, &half, 0), S_OK);
        return TRUE;
    }

private:
    // Takes whichever record type the control needs and passes its address on. The caller must
    // pair the type with its own record, as nothing here checks the match; a failed creation is
    // reported with the type number to tell which control it was.
    template <class Record>
    CBaseControl* Make(INT type, const Record& record)
    {
        CBaseControl* control = CreateControl(type, &record, nullptr, 0, 0, 0, m_pModule, nullptr);
        EXPECT_NE(control, nullptr) << type;
        return control;
    }

    // Large enough for the slider, which reaches furthest both ways: 250 + 200 = 450 of 460 across
    // and 125 + 140 = 265 of 275 down.
    static constexpr RECT kRect{0, 0, 460, 275};
    CResModule* m_pModule;
};

// A white popup with a grid of check boxes and texts, a check-box list
// and a check-box tree, each holding rows in every state.
class OwnerDrawnWindow : public CPopupWnd
{
public:
    explicit OwnerDrawnWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Owner-drawn", TRUE), m_pModule(module)
    {
        // Properties are passed by address, so each value needs a variable of the width its
        // property expects: a BYTE for the flags, a COLORREF for the colour. Being modeless lets
        // Show return while the window is still up, which the render depends on.
        const BYTE yes = 1;
        SetWndProperty(enumWndProp_Modeless, &yes);
        SetWndProperty(enumWndProp_NoFrame, &yes);
        const COLORREF white = 0xFFFFFF;
        SetWndProperty(enumWndProp_BkColor, &white);
    }

    BOOL OnInitWnd() override
    {
        FillGrid(Make(enumCtrlType_Grid, ComplexCtrlCreateParams{10, 10, 220, 130, 1, 22}));
        FillList(Make(enumCtrlType_ListEx, ComplexCtrlCreateParams{240, 10, 200, 130, 2, 22}));
        FillTree(Make(enumCtrlType_TreeEx, ComplexCtrlCreateParams{10, 150, 430, 120, 3, 0}));
        return TRUE;
    }

private:
    // Takes the value by copy, so that callers can pass a temporary and still give SetProperty an
    // address. The deduced type decides what lies at that address, hence the exact struct or
    // integer type matters at each call. What the control writes into the copy is lost; FillTree
    // therefore calls SetProperty itself where it needs an answer.
    template <class Data>
    static void Set(CBaseControl* control, DWORD id, Data data)
    {
        EXPECT_EQ(control->SetProperty(static_cast<INT>(id), &data, 0), S_OK);
    }
    static void FillGrid(CBaseControl* grid)
    {
        // One narrow column for the check boxes and two of 90: 30 + 90 + 90 = 210, which fits the
        // grid's width of 220.
        for (int c = 0; c < 3; ++c)
        {
            Set(grid, kGridInsertColumn, GridCellData{0, c, c == 0 ? 30u : 90u, 0});
        }
        Set(grid, kGridAlternate, TRUE);
        Set(grid, kGridOddColor, RGB(0xEE, 0xF3, 0xFA));
        Set(grid, kGridEvenColor, RGB(0xFF, 0xFF, 0xFF));
        Set(grid, kGridSelectedColor, RGB(0xCC, 0xE4, 0xF7));
        static const WCHAR* const kNames[] = {u"Contacts", u"Calendar", u"Music", u"Photos"};
        for (int r = 0; r < 4; ++r)
        {
            // The row has to exist before controls are added to its cells.
            Set(grid, kGridInsertRow, GridCellData{r, 0, 0, 0});
            CellCtrlDesc box{};
            box.dwKind = 3;
            box.rect = RECT{0, 0, 13, 13};
            box.dwLayout = 0x44;
            // Rows 0 to 2 get r & 1, that is 0, 1 and 0; row 3 gets value 2 together with style 6,
            // so the picture holds three different check values.
            box.check.dwStyle = r == 3 ? 6 : 3;
            box.check.dwValue = r == 3 ? 2 : static_cast<DWORD>(r & 1);
            box.check.dwStateMask = 3;
            box.check.bShared = TRUE;
            // The same field carries a plain number for a column's width and a pointer here, hence
            // the cast to an integer type. The descriptor itself is a local of this iteration.
            Set(grid, kGridAddControl, GridCellData{r, 0, reinterpret_cast<ULONG_PTR>(&box), 1});
            CellCtrlDesc text{};
            text.dwKind = 1;
            // Leaves 4 on both sides of the 90 wide column (90 - 4 = 86) and spans the full 22
            // given as the last value when the grid was made.
            text.rect = RECT{4, 0, 86, 22};
            text.text.pszText = kNames[r];
            text.text.clrText = RGB(0x20, 0x20, 0x20);
            // A negative lfHeight asks for a character height of 12, where a positive one would
            // mean the cell height.
            text.text.font.lfHeight = -12;
            text.text.uFormat = 0x24; // left, centred vertically, one line
            Set(grid, kGridAddControl, GridCellData{r, 1, reinterpret_cast<ULONG_PTR>(&text), 2});
        }
        // Done after the rows are in, as it names one by index: 2 is the Music row, which brings
        // the selected colour into the picture.
        Set(grid, kGridSelectRow, GridCellData{2, 0, 0, 0});
    }
    static void FillList(CBaseControl* list)
    {
        Set(list, kListInsertColumn, ListItemData{0, 0, 180, 0, 0, 0});
        static const WCHAR* const kNames[] = {u"Inbox", u"Sent", u"Drafts", u"Archive"};
        // Each item is inserted first, because the text and the check mark address it by its
        // index. With i & 1, Sent and Archive are checked while Inbox and Drafts are not.
        for (int i = 0; i < 4; ++i)
        {
            Set(list, kListInsertItem, ListItemData{i, 0, 0, 0, 0, 0});
            Set(list, kListSetText,
                ListItemData{i, 0, reinterpret_cast<ULONG_PTR>(kNames[i]), 0, 0, 0});
            Set(list, kListSetCheck, ListItemData{i, 0, 0, 0, 1, static_cast<DWORD>(i & 1)});
        }
    }
    static void FillTree(CBaseControl* tree)
    {
        // Adds one item at the end of its parent's children and returns its handle, which a later
        // call can use as the parent.
        auto add = [&](ULONG_PTR parent, const WCHAR* text, bool checked)
        {
            // Kept in a named variable because the insert writes the new item's handle back into
            // value2; the text and check calls below need it.
            TreeItemData insert{parent, reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
            EXPECT_EQ(tree->SetProperty(kTreeInsert, &insert, 0), S_OK);
            Set(tree, kTreeSetText,
                TreeItemData{insert.value2, reinterpret_cast<ULONG_PTR>(text), 0, 0, 0});
            Set(tree, kTreeSetCheck, TreeItemData{insert.value2, 0, 0, 1, checked ? 1u : 0u});
            return insert.value2;
        };
        // The handle is kept because the next two items hang under it. The result is Phone with
        // Contacts and Messages below it, then Computer as a second root.
        const ULONG_PTR phone = add(reinterpret_cast<ULONG_PTR>(TVI_ROOT), u"Phone", true);
        add(phone, u"Contacts", true);
        add(phone, u"Messages", false);
        add(reinterpret_cast<ULONG_PTR>(TVI_ROOT), u"Computer", false);
        // Comes after the inserts, when Phone already has children to reveal.
        Set(tree, kTreeExpand, TreeItemData{0, TVE_EXPAND, 1, 0, 0});
    }
    template <class Record>
    CBaseControl* Make(INT type, const Record& record)
    {
        CBaseControl* control = CreateControl(type, &record, nullptr, 0, 0, 0, m_pModule, nullptr);
        EXPECT_NE(control, nullptr) << type;
        return control;
    }

    static constexpr RECT kRect{0, 0, 450, 280};
    CResModule* m_pModule;
};

using Renders = WindowTest;

TEST_F(Renders, APopupWithEachButtonKind)
{
    ButtonKindsWindow window(&m_resources);
    // A failed Show stops the test, as there would be nothing to render. The comparison below is
    // an EXPECT, so DestroyWindow still runs when the picture differs.
    ASSERT_EQ(window.Show(), 0);
    std::string problem = Compare(RenderWindow(window.GetSafeHwnd()), "ButtonKinds.png");
    EXPECT_TRUE(problem.empty()) << problem;
    window.DestroyWindow();
}

TEST_F(Renders, APopupWithEachValueControl)
{
    ValueControlsWindow window(&m_resources);
    ASSERT_EQ(window.Show(), 0);
    // These controls have one look: the classic one draws them the same.
    const BOOL themed = IsAppThemed();
    // The same window is rendered twice, with the look switched while it is up, and both renders
    // are held against one reference. The former setting is put back afterwards because it reaches
    // beyond this test.
    for (BOOL look : {TRUE, FALSE})
    {
        SetAppThemed(look);
        std::string problem = Compare(RenderWindow(window.GetSafeHwnd()), "ValueControls.png");
        EXPECT_TRUE(problem.empty()) << (look ? "themed: " : "classic: ") << problem;
    }
    SetAppThemed(themed);
    window.DestroyWindow();
}

TEST_F(Renders, APopupWithTheOwnerDrawnControlsInBothLooks)
{
    const BOOL themed = IsAppThemed();
    for (BOOL look : {TRUE, FALSE})
    {
        // The look is set before the window is constructed, so each window is built and filled
        // under the look it is compared in, with its own reference.
        SetAppThemed(look);
        OwnerDrawnWindow window(&m_resources);
        ASSERT_EQ(window.Show(), 0);
        std::string problem = Compare(RenderWindow(window.GetSafeHwnd()),
                                      look ? "OwnerDrawnThemed.png" : "OwnerDrawnClassic.png");
        EXPECT_TRUE(problem.empty()) << problem;
        window.DestroyWindow();
    }
    SetAppThemed(themed);
}

TEST_F(Renders, AMessageBoxWithIconLinkAndBothButtons)
{
    MsgBoxParams params{};
    // Runs before the assignments below, so that it cannot overwrite them.
    InitMsgBoxParams(&params);
    params.pResModule = &m_resources;
    params.dwButtons = 2;
    params.dwIcon = 1;
    params.bShowLink = 1;
    params.dwLinkTextId = 120;
    params.pszLinkTarget = u"https://corvana.example/";
    CMsgBoxWnd box(&params, u"Message", u"The phone was disconnected. Connect it again to go on.");
    QImage render;
    // Scheduled before ShowModal, which does not return until the box ends; the timer then fires
    // inside the modal loop. That also keeps the captured render variable alive while the action
    // uses it.
    After(150,
          [&]
          {
              // Looks the box up by window class and title, so the title must stay the same as the
              // one passed to the constructor.
              HWND hwnd = FindWindowW(u"CorvanaDialog", u"Message");
              ASSERT_NE(hwnd, nullptr);
              // The picture is taken before the OK event is sent, since that event ends the box.
              // ShowModal then returns 1, and the comparison waits until the loop is over.
              render = RenderWindow(hwnd);
              SendMessageW(hwnd, WM_TSY_CONTROL_EVENT, kEventMsgBoxOk, 0);
          });
    EXPECT_EQ(box.ShowModal(), 1);
    std::string problem = Compare(render, "MessageBox.png");
    EXPECT_TRUE(problem.empty()) << problem;
}
} // namespace
