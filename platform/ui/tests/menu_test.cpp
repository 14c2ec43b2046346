/*
 * Exercises menus purely through their handles, without opening one: lookup, state changes,
 * editing, and who destroys a sub-menu. Four of the tests build the same sample and destroy it at
 * the end, which takes any sub-menu still attached with it. The system menu test instead needs an
 * application and a window, because that menu belongs to a window.
 */
#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace platform::ui
{
namespace
{
// File (10, 11), a separator, and a sub-menu holding 20 and 21.
HMENU MakeSample()
{
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 20, u"Twenty");
    AppendMenuW(sub, MF_STRING | MF_GRAYED, 21, u"Twenty-one");
    AppendMenuW(menu, MF_STRING, 10, u"&Ten");
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 11, u"Eleven");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The sub-menu's handle goes where a command id would. From here on the parent menu owns it
    // and destroys it along with itself.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    return menu;
}

TEST(Menu, ItemsAreFoundByPositionAndByCommandThroughSubMenus)
{
    HMENU menu = MakeSample();
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemID(menu, 1), 11u);
    // An item that opens a sub-menu has no command id, which is answered as -1.
    EXPECT_EQ(GetMenuItemID(menu, 3), 0xFFFFFFFFu);
    HMENU sub = GetSubMenu(menu, 3);
    ASSERT_NE(sub, nullptr);
    // Command 21 exists only in the sub-menu, so the search by command has to descend into it.
    EXPECT_EQ(GetMenuState(menu, 21, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    WCHAR text[16];
    // The length leaves out the terminator, and the ampersand marking the access key counts as a
    // character.
    EXPECT_EQ(GetMenuStringW(menu, 0, text, 16, MF_BYPOSITION), 4);
    EXPECT_EQ(std::u16string(text), u"&Ten");
    EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), 0xFFFFFFFFu);
    DestroyMenu(menu);
    EXPECT_FALSE(IsMenu(sub));
}

TEST(Menu, EnableAndCheckAnswerThePreviousState)
{
    HMENU menu = MakeSample();
    // The answer is the state before the call, where 0 means enabled. The three calls therefore
    // give 0, 0 and MF_GRAYED, and an unknown command gives -1.
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_ENABLED), 0u);
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_GRAYED), 0u);
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 77, MF_BYCOMMAND | MF_ENABLED), 0xFFFFFFFFu);
    EXPECT_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 11, MF_BYCOMMAND | MF_UNCHECKED), 0u);
    DestroyMenu(menu);
}

TEST(Menu, InsertModifyRemoveAndDelete)
{
    HMENU menu = MakeSample();
    HMENU sub = GetSubMenu(menu, 3);
    // Inserting by command places the new item before the one named, so 12 takes position 1 and 11
    // moves to 2.
    EXPECT_TRUE(InsertMenuW(menu, 11, MF_BYCOMMAND | MF_STRING, 12, u"Twelve"));
    EXPECT_EQ(GetMenuItemID(menu, 1), 12u);
    // A position past the end appends.
    EXPECT_TRUE(InsertMenuW(menu, 100, MF_BYPOSITION | MF_STRING, 13, u"Last"));
    EXPECT_EQ(GetMenuItemID(menu, GetMenuItemCount(menu) - 1), 13u);
    EXPECT_TRUE(ModifyMenuW(menu, 10, MF_BYCOMMAND | MF_STRING, 14, u"Fourteen"));
    EXPECT_EQ(GetMenuItemID(menu, 0), 14u);
    // The items are now 14, 12, 11, the separator, More and 13, so position 4 is the sub-menu.
    EXPECT_TRUE(RemoveMenu(menu, 4, MF_BYPOSITION)); // the sub-menu item: the sub-menu stays
    EXPECT_TRUE(IsMenu(sub));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Again");
    // Unlike RemoveMenu, DeleteMenu also destroys the sub-menu of the item it takes out.
    EXPECT_TRUE(DeleteMenu(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_FALSE(RemoveMenu(menu, 99, MF_BYCOMMAND));
    DestroyMenu(menu);
}

TEST(Menu, ItemInformationTravelsBothWays)
{
    HMENU menu = MakeSample();
    MENUITEMINFOW info;
    info.fMask = MIIM_ID | MIIM_DATA | MIIM_STATE;
    info.wID = 30;
    info.dwItemData = 99;
    info.fState = MFS_GRAYED;
    // TRUE addresses the item by position; the read below passes FALSE and finds it by its new id
    // 30. The text isn't in the mask, so it survives the change.
    EXPECT_TRUE(SetMenuItemInfoW(menu, 0, TRUE, &info));
    MENUITEMINFOW back;
    WCHAR text[8];
    back.fMask = MIIM_ID | MIIM_DATA | MIIM_STATE | MIIM_STRING;
    back.dwTypeData = text;
    back.cch = 8;
    EXPECT_TRUE(GetMenuItemInfoW(menu, 30, FALSE, &back));
    EXPECT_EQ(back.wID, 30u);
    EXPECT_EQ(back.dwItemData, 99u);
    EXPECT_EQ(back.fState & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(std::u16string(text), u"&Ten");
    DestroyMenu(menu);
}

TEST(SystemMenu, HasTheStandardCommandsAndIsTrimmedPerWindow)
{
    EnsureUiApplication();
    HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 50,
                                  50, nullptr, nullptr, nullptr, nullptr);
    HMENU system = GetSystemMenu(window, FALSE);
    ASSERT_NE(system, nullptr);
    // Repeated calls give the same handle, so edits such as the removal below last for this
    // window.
    EXPECT_EQ(GetSystemMenu(window, FALSE), system);
    for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
    {
        EXPECT_NE(GetMenuState(system, command, MF_BYCOMMAND), 0xFFFFFFFFu) << command;
    }
    EXPECT_TRUE(RemoveMenu(system, SC_CLOSE, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND), 0xFFFFFFFFu);
    // TRUE discards the window's edited menu and returns null. The next call with FALSE gives a
    // standard one, with SC_CLOSE back in it.
    EXPECT_EQ(GetSystemMenu(window, TRUE), nullptr);
    EXPECT_NE(GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND), 0xFFFFFFFFu);
    DestroyWindow(window);
}
} // namespace
} // namespace platform::ui
