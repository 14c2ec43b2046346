/*
 * Checks the tab control, its pages and the menu control, by property, by message and by the
 * pixels they draw. The tab tests share a fixture that shows the host and makes three tabs; they
 * compare the current page, the pages' visibility and the native selection, which can differ.
 * Events from a page or from a control placed on it must arrive in the host's list. The menu tests
 * start from constant item tables, then read or change the resulting menu through one property per
 * operation, naming an item by command id or by position.
 */
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNDialog.h"
#include "app/ui/controls/CNMenuCtrl.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/controls/tests/control_host.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <string>

namespace
{
using namespace platform::ui;
using toolkit::testing::ControlEvent;
using toolkit::testing::ControlTest;

// The 3 in the record, the template argument and the number of string ids belong together. The ids
// become the labels: 117 on the second tab reads "Cancel".
const TabCtrlCreateParams<3> kThreeTabs{{0, 0, 240, 160, 3}, {114, 117, 120}};
const ButtonCreateParams kPagePush{114, 0, 0, 0, 60, 20, 0};

LPARAM CentreOf(HWND tabs, int tab)
{
    RECT rect;
    // TCM_GETITEMRECT answers in the tab control's client coordinates, the same ones a mouse
    // message takes, so the centre needs no conversion.
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&rect));
    return MAKELPARAM(static_cast<WORD>((rect.left + rect.right) / 2),
                      static_cast<WORD>((rect.top + rect.bottom) / 2));
}

std::vector<bool> Shown(CNTabCtrl* tabs)
{
    std::vector<bool> shown;
    // Page returns null past the last page, which ends the loop, so the result has one entry per
    // page.
    for (std::size_t i = 0; tabs->Page(i); ++i)
    {
        shown.push_back(IsWindowVisible(tabs->Page(i)->GetSafeHwnd()) != FALSE);
    }
    return shown;
}

class TabTest : public ControlTest
{
protected:
    CNTabCtrl* MakeTabs()
    {
        // IsWindowVisible also asks the parents, so with a hidden host every page would count as
        // hidden.
        ShowWindow(m_host.m_hWnd, SW_SHOWNA);
        return static_cast<CNTabCtrl*>(Make(enumCtrlType_TabCtrl, &kThreeTabs));
    }
    // A hot key as the display gives it: to the window that registered it.
    static void HotKey(HWND tabs, UINT modifiers)
    {
        // WM_HOTKEY carries the modifiers in the low word and the key in the high word. Sending it
        // directly skips the registration, so a control without the focus gets it too and has to
        // ignore it.
        SendMessageW(tabs, WM_HOTKEY, HOTKEY_CTRL_TAB,
                     MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(VK_TAB)));
    }
};

TEST_F(TabTest, ThePagesLieUnderTheTabsAndOnlyTheFirstShows)
{
    CNTabCtrl* tabs = MakeTabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{true, false, false}));
    INT count = 0;
    EXPECT_EQ(tabs->GetProperty(enumTabCtrlProp_ItemCount, &count, 0), S_OK);
    EXPECT_EQ(count, 3);
    RECT first;
    SendMessageW(tabs->GetSafeHwnd(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    RECT page;
    // The second page is measured although it is hidden: it has to be in place before it is first
    // shown.
    GetWindowRect(tabs->Page(1)->GetSafeHwnd(), &page);
    POINT corner{page.left, page.top};
    ScreenToClient(tabs->GetSafeHwnd(), &corner);
    EXPECT_EQ(corner.x, first.left);
    EXPECT_EQ(corner.y, first.bottom + 1);
    // The page fills what is left below and to the right of the first tab's lower left corner,
    // less one pixel. With that corner at 2,22 it would stand at 2,23 and measure 237 by 137.
    EXPECT_EQ(page.right - page.left, 240 - first.left - 1);
    EXPECT_EQ(page.bottom - page.top, 160 - first.bottom - 1);
    WCHAR label[16] = {};
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = 16;
    SendMessageW(tabs->GetSafeHwnd(), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(label), u"Cancel");
    // A fresh page has the window colour.
    EXPECT_EQ(tabs->Page(0)->Background(), GetSysColor(COLOR_WINDOW));
}

TEST_F(TabTest, CtrlTabGoesRoundThePagesBothWays)
{
    CNTabCtrl* tabs = MakeTabs();
    HWND hwnd = tabs->GetSafeHwnd();
    SetFocus(hwnd);
    HotKey(hwnd, MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(tabs->CurrentPage(), 2u); // before the first comes the last
    HotKey(hwnd, MOD_CONTROL);
    EXPECT_EQ(tabs->CurrentPage(), 0u); // after the last comes the first
    HotKey(hwnd, MOD_CONTROL);
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(SendMessageW(hwnd, TCM_GETCURSEL, 0, 0), 1);
    // Without the focus the keys are not the tab control's.
    SetFocus(m_host.m_hWnd);
    HotKey(hwnd, MOD_CONTROL);
    EXPECT_EQ(tabs->CurrentPage(), 1u);
    // While it has the focus it holds the keys; then it lets them go.
    SetFocus(hwnd);
    // Registering the same keys for another window serves as a probe: it fails as long as the tab
    // control holds them.
    EXPECT_FALSE(RegisterHotKey(m_host.m_hWnd, 1, MOD_CONTROL, VK_TAB));
    SetFocus(m_host.m_hWnd);
    EXPECT_TRUE(RegisterHotKey(m_host.m_hWnd, 1, MOD_CONTROL, VK_TAB));
    // The probe succeeded this time, so the keys are given back; otherwise the host would go on
    // holding Ctrl+Tab.
    UnregisterHotKey(m_host.m_hWnd, 1);
}

// The keys go round the pages once a tab was clicked, without tabbing
// into the control first.
TEST_F(TabTest, AClickedTabTakesTheFocusAndWithItCtrlTab)
{
    CNTabCtrl* tabs = MakeTabs();
    HWND hwnd = tabs->GetSafeHwnd();
    // The host has the focus first, so the tab control can only have got it from the click.
    SetFocus(m_host.m_hWnd);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(hwnd, 1));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, CentreOf(hwnd, 1));
    EXPECT_EQ(GetFocus(), hwnd);
    EXPECT_EQ(tabs->CurrentPage(), 1u);
    HotKey(hwnd, MOD_CONTROL);
    EXPECT_EQ(tabs->CurrentPage(), 2u);
    EXPECT_FALSE(RegisterHotKey(m_host.m_hWnd, 1, MOD_CONTROL, VK_TAB)); // the tabs hold it
}

TEST_F(TabTest, SelectingByPropertyKeepsThePageUntilTheNextClick)
{
    CNTabCtrl* tabs = MakeTabs();
    const DWORD two = 2;
    // Setting the selection by property moves the tab but does not switch pages, so page 0 stays
    // up. The click then goes to tab 1, since clicking tab 2, already selected, would be no change
    // of selection.
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_CurSel, &two, 0), S_OK);
    EXPECT_EQ(tabs->CurrentPage(), 0u);
    SendMessageW(tabs->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(tabs->GetSafeHwnd(), 1));
    EXPECT_EQ(tabs->CurrentPage(), 1u);
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{false, true, false}));
}

TEST_F(TabTest, AControlOnAPageIsHiddenWithItsPageAndItsEventsGoUp)
{
    CNTabCtrl* tabs = MakeTabs();
    CBaseControl* button = Make(enumCtrlType_Button, &kPagePush);
    button->BindNotifyEvent(0, 66, 0);
    // The button was made on the host window; this value moves it to page 1 and makes the page its
    // parent. Page 0 is showing, so the button is hidden with its page, yet its click still
    // travels up to the host.
    TabPageHostValue host{1, button, 5, 5, 60, 20};
    ASSERT_EQ(tabs->SetProperty(enumTabCtrlProp_Page, &host, 0), S_OK);
    EXPECT_EQ(GetParent(button->GetSafeHwnd()), tabs->Page(1)->GetSafeHwnd());
    EXPECT_FALSE(IsWindowVisible(button->GetSafeHwnd()));
    SendMessageW(button->GetSafeHwnd(), BM_CLICK, 0, 0);
    EXPECT_EQ(m_host.events,
              (std::vector<ControlEvent>{{66, reinterpret_cast<LPARAM>(button->GetSafeHwnd())}}));
    TabPageHostValue noPage{7, button, 0, 0, 1, 1};
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_Page, &noPage, 0), CtrlErr_TabCtrl);
    // Covering the tab control covers what its pages host.
    tabs->SetCovered(TRUE);
    EXPECT_TRUE(static_cast<CWindowedControl*>(static_cast<CNButton*>(button))->IsCovered());
}

TEST_F(TabTest, PagePropertiesAndTheirFailures)
{
    CNTabCtrl* tabs = MakeTabs();
    TabItemRectValue missing{5, {}};
    EXPECT_EQ(tabs->GetProperty(enumTabCtrlProp_ItemRect, &missing, 0), CtrlErr_TabCtrl);
    TabItemRectValue second{1, {}};
    EXPECT_EQ(tabs->GetProperty(enumTabCtrlProp_ItemRect, &second, 0), S_OK);
    EXPECT_GT(second.rect.right, second.rect.left);
    TabPageColorValue colour{0, RGB(1, 2, 3)};
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_PageBkColor, &colour, 0), S_OK);
    EXPECT_EQ(tabs->Page(0)->Background(), RGB(1, 2, 3));
    TabPageColorValue noPage{3, 0};
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_PageBkColor, &noPage, 0), CtrlErr_TabCtrl);
    TabItemTextValue renamed{2, 114};
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_ItemText, &renamed, 0), S_OK);
    const DWORD stored = 9;
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_Value, &stored, 0), S_OK);
    DWORD back = 0;
    EXPECT_EQ(tabs->GetProperty(enumTabCtrlProp_Value, &back, 0), S_OK);
    EXPECT_EQ(back, 9u);
    DWORD word = 0;
    // These ids cannot be read and those in the next loop cannot be written; 13 stands in both
    // lists, so it is refused either way.
    for (INT id : {3, 4, 5, 7, 11, 12, 13})
    {
        EXPECT_EQ(tabs->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    for (INT id : {6, 8, 13})
    {
        EXPECT_EQ(tabs->SetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
}

TEST_F(TabTest, AFramedPageShowsItsBoxInTheFillAndTheBorderColour)
{
    CNTabCtrl* tabs = MakeTabs();
    TabPageFrameValue frame{0, 10, 10, 50, 30, RGB(255, 0, 0), 0};
    ASSERT_EQ(tabs->SetProperty(enumTabCtrlProp_PageFrame, &frame, 0), S_OK);
    QImage image = Render();
    RECT page;
    GetWindowRect(tabs->Page(0)->GetSafeHwnd(), &page);
    POINT origin{page.left, page.top};
    ScreenToClient(m_host.m_hWnd, &origin);
    const QColor border = QColor::fromRgb(GetRValue(GetSysColor(COLOR_ACTIVEBORDER)),
                                          GetGValue(GetSysColor(COLOR_ACTIVEBORDER)),
                                          GetBValue(GetSysColor(COLOR_ACTIVEBORDER)));
    // The frame starts at 10,10 of the page: the first point lies on its left edge, the second
    // inside it and the third outside on the bare page. The red in the record is expected at none
    // of them.
    EXPECT_EQ(image.pixelColor(origin.x + 10, origin.y + 20), border);
    EXPECT_EQ(image.pixelColor(origin.x + 30, origin.y + 20), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(image.pixelColor(origin.x + 80, origin.y + 60), QColor(255, 255, 255));
}

TEST_F(TabTest, APageHasNoPropertiesPassesEventsUpAndGreysWhenCovered)
{
    CNTabCtrl* tabs = MakeTabs();
    CNDialog* page = tabs->Page(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetCtrlType(), 14u);
    DWORD word = 0;
    for (INT id : {0, 1, 2, 5, 100})
    {
        EXPECT_EQ(page->SetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
        EXPECT_EQ(page->GetProperty(id, &word, 0), CtrlErr_BadArgument) << id;
    }
    for (DWORD code : {0x400u, 0x401u, 0x402u})
    {
        EXPECT_TRUE(page->BindNotifyEvent(code, 1, 0)) << code;
    }
    EXPECT_FALSE(page->BindNotifyEvent(0x403, 1, 0));
    // Any message above WM_USER goes on to the tab control's owner.
    EXPECT_EQ(SendMessageW(page->GetSafeHwnd(), WM_TSY_CONTROL_EVENT, 12, 34), 0);
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{12, 34}}));
    const TabPageColorValue red{0, RGB(255, 0, 0)};
    EXPECT_EQ(tabs->SetProperty(enumTabCtrlProp_PageBkColor, &red, 0), S_OK);
    RECT placed;
    GetWindowRect(page->GetSafeHwnd(), &placed);
    POINT inside{placed.left + 20, placed.top + 20};
    ScreenToClient(m_host.m_hWnd, &inside);
    EXPECT_EQ(Render().pixelColor(inside.x, inside.y), QColor(255, 0, 0));
    tabs->SetCovered(TRUE);
    // Covering turns the page's colour to grey: pure red weighs 0.299 in the usual brightness
    // formula, and 255 times 0.299 gives about 76.
    EXPECT_EQ(Render().pixelColor(inside.x, inside.y), QColor(76, 76, 76));
    tabs->SetCovered(FALSE);
    EXPECT_EQ(Render().pixelColor(inside.x, inside.y), QColor(255, 0, 0));
}

const MenuItemRecord kSubItems[] = {{0, 0, 117, 0, 0, 0, 1, 52, nullptr, 0}};
// Five records give four menu items, because the last one is skipped: 50 stands at position 0, the
// separator at 1, 51 greyed at 2 and the submenu at 3.
const MenuItemRecord kPopupItems[] = {
    {0, 0, 114, 0, 0, 0, 0, 50, nullptr, 0},
    {0, 1, 0, 0, 0, 0, 0, 0, kSubItems, 1}, // a separator with a table stays a separator
    {0, 0, 120, 0, 0, 1, 0, 51, nullptr, 0},
    {0, 0, 117, 0, 0, 0, 0, 0, kSubItems, 1},
    {0, 7, 117, 0, 0, 0, 0, 0, nullptr, 0}, // another kind adds nothing
};
const MenuCtrlCreateParams kPopup{{}, kPopupItems, 5};

TEST_F(ControlTest, AMenuTableBecomesAPopupWhoseCommandsAreEvents)
{
    auto* menu = static_cast<CNMenuCtrl*>(Make(enumCtrlType_MenuCtrl, &kPopup));
    ASSERT_NE(menu, nullptr);
    HMENU handle = nullptr;
    ASSERT_EQ(menu->GetProperty(enumMenuCtrlProp_Handle, &handle, 0), S_OK);
    EXPECT_EQ(GetMenuItemCount(handle), 4);
    EXPECT_EQ(GetMenuState(handle, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(handle, 51, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    WCHAR text[16] = {};
    GetMenuStringW(handle, 50, text, 16, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"OK");
    // TRUE means the item is named by position, here 3, the submenu; with FALSE the command id
    // before it counts.
    MenuSubMenuValue sub{{handle, TRUE, 0, 3}, nullptr};
    ASSERT_EQ(menu->GetProperty(enumMenuCtrlProp_SubMenu, &sub, 0), S_OK);
    ASSERT_NE(sub.hSubMenu, nullptr);
    EXPECT_EQ(GetMenuState(sub.hSubMenu, 52, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // A command of the owner reaches it as the event of that id.
    EXPECT_EQ(menu->OnParentMessage(WM_COMMAND, 50, 0), 0u);
    EXPECT_EQ(m_host.events, (std::vector<ControlEvent>{{50, 0}}));
    // A menu choice has 0 in the high word of WM_COMMAND; 0x10000 has 1 there and is refused, as
    // is a message of another kind even with the valid id 50.
    EXPECT_EQ(menu->OnParentMessage(WM_COMMAND, 0x10000, 0), static_cast<DWORD>(CtrlErr_MenuCtrl));
    EXPECT_EQ(menu->OnParentMessage(WM_TIMER, 50, 0), static_cast<DWORD>(CtrlErr_MenuCtrl));
}

TEST_F(ControlTest, MenuItemsAreEditedThroughProperties)
{
    auto* menu = static_cast<CNMenuCtrl*>(Make(enumCtrlType_MenuCtrl, &kPopup));
    HMENU handle = menu->Menu();
    // Windows returns an item's former state from EnableMenuItem, and -1 if there is no such item.
    // Enabling what is already enabled must therefore count as success, and the unknown 99 as a
    // failure.
    MenuItemFlagValue enable{{handle, FALSE, 50, 0}, 1};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_EnableItem, &enable, 0), S_OK); // already on
    MenuItemFlagValue missing{{handle, FALSE, 99, 0}, 1};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_EnableItem, &missing, 0), CtrlErr_MenuCtrl);
    MenuItemFlagValue check{{handle, TRUE, 0, 0}, 1};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_CheckItem, &check, 0), S_OK);
    EXPECT_EQ(GetMenuState(handle, 50, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    MenuModifyValue modify{{handle, FALSE, 50, 0}, FALSE, 0, u"Renamed"};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_ModifyItem, &modify, 0), S_OK);
    WCHAR text[16] = {};
    GetMenuStringW(handle, 50, text, 16, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"Renamed");
    MenuAppendValue append{handle, FALSE, 60, u"Added"};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_AppendItem, &append, 0), S_OK);
    MenuInsertValue insert{{handle, TRUE, 0, 0}, FALSE, 61, u"First"};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_InsertItem, &insert, 0), S_OK);
    MenuItemIdValue first{handle, 0, 0};
    EXPECT_EQ(menu->GetProperty(enumMenuCtrlProp_ItemId, &first, 0), S_OK);
    EXPECT_EQ(first.nCommandId, 61u);
    MenuItemCountValue count{handle, 0};
    EXPECT_EQ(menu->GetProperty(enumMenuCtrlProp_ItemCount, &count, 0), S_OK);
    // Four items from the table, one appended and one inserted make 6.
    EXPECT_EQ(count.nCount, 6);
    const MenuItemRef removed{handle, FALSE, 60, 0};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_DeleteItem, &removed, 0), S_OK);
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_DeleteItem, &removed, 0), CtrlErr_MenuCtrl);
    // The menu built here comes back in hMenu, apart from the control's own, and the test gets rid
    // of it through the Destroy property.
    MenuBuildValue built{kPopupItems, 1, nullptr};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_BuildFromItems, &built, 0), S_OK);
    ASSERT_NE(built.hMenu, nullptr);
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_Destroy, &built.hMenu, 0), S_OK);
    MenuItemFlagValue noMenu{{nullptr, FALSE, 50, 0}, 1};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_CheckItem, &noMenu, 0), CtrlErr_MenuCtrl);
    MenuPopupPosValue at{100, 120, nullptr};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_PopupPos, &at, 0), S_OK);
    DWORD word = 0;
    EXPECT_EQ(menu->SetProperty(16, &word, 0), CtrlErr_BadArgument);
    EXPECT_EQ(menu->GetProperty(6, &word, 0), CtrlErr_BadArgument);
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_Handle, &word, 0), CtrlErr_BadArgument);
}

TEST_F(ControlTest, AMenuBarIsTheOwnersAndIsNotShownAsAPopup)
{
    // The 1 in the first field makes this table a bar instead of a popup. The bar is attached to
    // the owner window, so it can neither be shown nor be given a popup position.
    const MenuItemRecord bar[] = {{1, 0, 114, 0, 0, 0, 0, 70, nullptr, 0}};
    const MenuCtrlCreateParams record{{}, bar, 1};
    auto* menu = static_cast<CNMenuCtrl*>(Make(enumCtrlType_MenuCtrl, &record));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsMenuBar());
    EXPECT_EQ(GetMenu(m_host.m_hWnd), menu->Menu());
    EXPECT_FALSE(menu->Show(TRUE));
    MenuPopupPosValue at{1, 1, nullptr};
    EXPECT_EQ(menu->SetProperty(enumMenuCtrlProp_PopupPos, &at, 0), CtrlErr_MenuCtrl);
    // A table without items makes no menu, so the creation fails.
    const MenuCtrlCreateParams empty{{}, nullptr, 0};
    EXPECT_EQ(Make(enumCtrlType_MenuCtrl, &empty), nullptr);
}
} // namespace
