/*
 * Keeps menus as plain data in a process-wide table keyed by handle, and turns one into a Qt popup
 * just for the time it is on screen. The item functions resolve a position or command id to a menu
 * and index, then read or change the stored item there. Changes to a window's system menu are
 * passed on to the window layer, which can ask which commands that menu still allows. Tracking a
 * popup tells the owner first, builds the QMenu from the stored items, runs it, and maps the
 * picked action back to a command id.
 */
#include "platform/ui/menu.h"

#include "platform/base/last_error.h"
#include "platform/ui/window_internal.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <map>
#include <optional>

namespace platform::ui
{
namespace
{
// An item is either a command with an id or an entry with a sub-menu; one created with MF_POPUP
// keeps id 0.
struct MenuItem
{
    UINT flags = 0; // MF_ state and type bits
    UINT id = 0;
    HMENU subMenu = nullptr;
    std::u16string text;
    ULONG_PTR data = 0;
};

struct Menu
{
    bool bar = false;
    std::vector<MenuItem> items;
    // Set just for a menu made by GetSystemMenu; it leads from a changed item back to the window
    // whose buttons depend on it.
    HWND systemMenuOf = nullptr;
};

std::map<HMENU, Menu>& Menus()
{
    // Allocated once and never freed, so the table still exists for code that runs while the
    // process shuts down.
    static auto* menus = new std::map<HMENU, Menu>;
    return *menus;
}

// The pointer stays good while other menus are added or destroyed, since std::map does not move
// its nodes. It dies with its own menu, so look it up again after running code that may destroy
// menus.
Menu* Find(HMENU handle)
{
    auto it = Menus().find(handle);
    return it == Menus().end() ? nullptr : &it->second;
}

HMENU Make(bool bar)
{
    // Handles are keys, not addresses, and must not be dereferenced. The first is 0x50000, the
    // next 0x50004, and so on, so the handle of a destroyed menu is not soon given to another.
    static std::uintptr_t next = 0x50000;
    auto handle = reinterpret_cast<HMENU>(next);
    next += 4;
    Menus()[handle].bar = bar;
    return handle;
}

// Holds good just until the menu is destroyed or items are inserted or erased in it, because the
// index is not adjusted.
struct Located
{
    Menu* menu;
    std::size_t index;
};

// By position, or by command id searched through the sub-menus as well.
std::optional<Located> Locate(HMENU handle, UINT item, UINT flags)
{
    Menu* menu = Find(handle);
    if (!menu)
    {
        return std::nullopt;
    }
    // A position counts in this menu alone, separators included; sub-menus are not searched.
    if (flags & MF_BYPOSITION)
    {
        if (item >= menu->items.size())
        {
            return std::nullopt;
        }
        return Located{menu, item};
    }
    for (std::size_t i = 0; i < menu->items.size(); ++i)
    {
        // Entries with a sub-menu are skipped, so they can be reached by position but not by id.
        // This level is searched in full before any sub-menu, so a direct item wins over a nested
        // one with the same id.
        if (!menu->items[i].subMenu && menu->items[i].id == item)
        {
            return Located{menu, i};
        }
    }
    for (const MenuItem& entry : menu->items)
    {
        if (entry.subMenu)
        {
            if (auto found = Locate(entry.subMenu, item, flags))
            {
                return found;
            }
        }
    }
    return std::nullopt;
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text)
{
    MenuItem item;
    // The caller's flags also carry lookup bits such as MF_BYPOSITION, which must not end up in
    // the stored state.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
    {
        item.subMenu = reinterpret_cast<HMENU>(idOrSubMenu);
    }
    else
    {
        item.id = static_cast<UINT>(idOrSubMenu);
    }
    if (text && !(flags & MF_SEPARATOR))
    {
        item.text = text;
    }
    return item;
}

void SystemMenuChanged(Menu& menu)
{
    if (detail::WindowData* data = detail::Data(menu.systemMenuOf))
    {
        detail::UpdateHostButtons(*data);
    }
}

void FillStandardSystemMenu(HMENU menu)
{
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
}

QString Label(const std::u16string& text)
{
    QString label = QString::fromStdU16String(text);
    label.replace(u'\t', QStringLiteral("\t"));
    return label;
}

// Adds the items in order and records the id of each command action in ids, the one link from a Qt
// action back to a command. Sub-menus are filled by recursion into the same map, so a pick at any
// depth is found there.
void Build(QMenu& target, const Menu& menu, std::map<QAction*, UINT>& ids)
{
    for (const MenuItem& item : menu.items)
    {
        if (item.flags & MF_SEPARATOR)
        {
            target.addSeparator();
            continue;
        }
        const bool disabled = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (const Menu* sub = item.subMenu ? Find(item.subMenu) : nullptr)
        {
            QMenu* child = target.addMenu(Label(item.text));
            child->setEnabled(!disabled);
            Build(*child, *sub, ids);
            continue;
        }
        QAction* action = target.addAction(Label(item.text));
        action->setEnabled(!disabled);
        // Qt may toggle a checkable action when it is clicked, but this touches the temporary
        // action alone; the stored MF_CHECKED bit changes when the program sets it.
        action->setCheckable((item.flags & MF_CHECKED) != 0);
        action->setChecked((item.flags & MF_CHECKED) != 0);
        ids[action] = item.id;
    }
}
} // namespace

HMENU CreateMenu()
{
    return Make(true);
}
HMENU CreatePopupMenu()
{
    return Make(false);
}

// Destroys the menu together with the sub-menus attached to it; a sub-menu that must survive has
// to be taken out with RemoveMenu first.
BOOL DestroyMenu(HMENU handle)
{
    Menu* menu = Find(handle);
    if (!menu)
    {
        base::SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    std::vector<HMENU> subMenus;
    for (const MenuItem& item : menu->items)
    {
        if (item.subMenu)
        {
            subMenus.push_back(item.subMenu);
        }
    }
    // The handles were copied out because erasing frees the items. Erasing before the recursion
    // also ends it if a sub-menu leads back here, as the handle is no longer found.
    Menus().erase(handle);
    for (HMENU sub : subMenus)
    {
        DestroyMenu(sub);
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    return Find(menu) != nullptr;
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text)
{
    Menu* menu = Find(handle);
    if (!menu || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(idOrSubMenu))))
    {
        base::SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    menu->items.push_back(MakeItem(flags, idOrSubMenu, text));
    SystemMenuChanged(*menu);
    return TRUE;
}

// The flags both say how to read the position and describe the new item. A command id may match
// inside a sub-menu, and the item then goes into that sub-menu.
BOOL InsertMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text)
{
    Menu* menu = Find(handle);
    if (!menu)
    {
        return FALSE;
    }
    // Before the item named; by position past the end it is appended.
    auto at = Locate(handle, position, flags);
    if (!at && !(flags & MF_BYPOSITION))
    {
        return FALSE;
    }
    Menu& target = at ? *at->menu : *menu;
    // With three items and MF_BYPOSITION, position 7 locates nothing, so the index becomes 3 and
    // the item goes last.
    std::size_t index = at ? at->index : target.items.size();
    target.items.insert(target.items.begin() + static_cast<std::ptrdiff_t>(index),
                        MakeItem(flags, idOrSubMenu, text));
    SystemMenuChanged(target);
    return TRUE;
}

BOOL ModifyMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCWSTR text)
{
    auto at = Locate(handle, position, flags);
    if (!at)
    {
        return FALSE;
    }
    // The whole item is replaced: state bits not passed again are cleared and the item data
    // returns to 0.
    at->menu->items[at->index] = MakeItem(flags, idOrSubMenu, text);
    SystemMenuChanged(*at->menu);
    return TRUE;
}

// Takes the item out but leaves its sub-menu alive, so the caller can attach it elsewhere or
// destroy it.
BOOL RemoveMenu(HMENU handle, UINT position, UINT flags)
{
    auto at = Locate(handle, position, flags);
    if (!at)
    {
        return FALSE;
    }
    at->menu->items.erase(at->menu->items.begin() + static_cast<std::ptrdiff_t>(at->index));
    SystemMenuChanged(*at->menu);
    return TRUE;
}

BOOL DeleteMenu(HMENU handle, UINT position, UINT flags)
{
    auto at = Locate(handle, position, flags);
    if (!at)
    {
        return FALSE;
    }
    // Read before the removal, after which the same index names the following item or none.
    HMENU sub = at->menu->items[at->index].subMenu;
    RemoveMenu(handle, position, flags);
    if (sub)
    {
        DestroyMenu(sub);
    }
    return TRUE;
}

int GetMenuItemCount(HMENU handle)
{
    Menu* menu = Find(handle);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU handle, int position)
{
    Menu* menu = Find(handle);
    if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size() ||
        menu->items[static_cast<std::size_t>(position)].subMenu)
    {
        return 0xFFFFFFFF;
    }
    return menu->items[static_cast<std::size_t>(position)].id;
}

HMENU GetSubMenu(HMENU handle, int position)
{
    Menu* menu = Find(handle);
    if (!menu || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
    {
        return nullptr;
    }
    return menu->items[static_cast<std::size_t>(position)].subMenu;
}

DWORD EnableMenuItem(HMENU handle, UINT item, UINT flags)
{
    auto at = Locate(handle, item, flags);
    if (!at)
    {
        return 0xFFFFFFFF;
    }
    MenuItem& entry = at->menu->items[at->index];
    DWORD previous = entry.flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is zero, so flags with neither the grayed nor the disabled bit enable the item.
    entry.flags = (entry.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    SystemMenuChanged(*at->menu);
    return previous;
}

DWORD CheckMenuItem(HMENU handle, UINT item, UINT flags)
{
    auto at = Locate(handle, item, flags);
    if (!at)
    {
        return 0xFFFFFFFF;
    }
    MenuItem& entry = at->menu->items[at->index];
    DWORD previous = entry.flags & MF_CHECKED;
    entry.flags = (entry.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags)
{
    auto at = Locate(handle, item, flags);
    if (!at)
    {
        return 0xFFFFFFFF;
    }
    const MenuItem& entry = at->menu->items[at->index];
    if (entry.subMenu)
    {
        Menu* sub = Find(entry.subMenu);
        // For a sub-menu the item count sits above the low byte: MF_POPUP (0x10) with three items
        // gives 0x310.
        return (entry.flags & 0xFF) | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
    }
    return entry.flags;
}

int GetMenuStringW(HMENU handle, UINT item, LPWSTR buffer, int size, UINT flags)
{
    auto at = Locate(handle, item, flags);
    if (!at)
    {
        return 0;
    }
    const std::u16string& text = at->menu->items[at->index].text;
    if (!buffer || size <= 0)
    {
        return static_cast<int>(text.size());
    }
    // One place is kept for the terminator: "Close" with size 4 copies "Clo" and returns 3.
    int count = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

BOOL GetMenuItemInfoW(HMENU handle, UINT item, BOOL byPosition, MENUITEMINFOW* info)
{
    auto at = Locate(handle, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!at || !info)
    {
        return FALSE;
    }
    const MenuItem& entry = at->menu->items[at->index];
    if (info->fMask & MIIM_STATE)
    {
        info->fState = entry.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    }
    if (info->fMask & MIIM_ID)
    {
        info->wID = entry.id;
    }
    if (info->fMask & MIIM_SUBMENU)
    {
        info->hSubMenu = entry.subMenu;
    }
    if (info->fMask & MIIM_DATA)
    {
        info->dwItemData = entry.data;
    }
    if (info->fMask & MIIM_FTYPE)
    {
        info->fType = entry.flags & MF_SEPARATOR;
    }
    if (info->fMask & MIIM_STRING)
    {
        if (info->dwTypeData && info->cch > 0)
        {
            UINT count = std::min<UINT>(static_cast<UINT>(entry.text.size()), info->cch - 1);
            std::copy_n(entry.text.begin(), count, info->dwTypeData);
            info->dwTypeData[count] = 0;
        }
        // On input cch is the buffer size, on output the full text length even if the copy was
        // cut. A caller can ask with a null buffer, allocate cch + 1 and must set cch again before
        // the second call.
        info->cch = static_cast<UINT>(entry.text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU handle, UINT item, BOOL byPosition, const MENUITEMINFOW* info)
{
    auto at = Locate(handle, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!at || !info)
    {
        return FALSE;
    }
    MenuItem& entry = at->menu->items[at->index];
    if (info->fMask & MIIM_STATE)
    {
        entry.flags = (entry.flags & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED)) |
                      (info->fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    }
    if (info->fMask & MIIM_ID)
    {
        entry.id = info->wID;
    }
    if (info->fMask & MIIM_SUBMENU)
    {
        entry.subMenu = info->hSubMenu;
        // MF_POPUP is kept in step with the sub-menu handle, since GetMenuState reports the stored
        // flags.
        entry.flags = info->hSubMenu ? (entry.flags | MF_POPUP) : (entry.flags & ~MF_POPUP);
    }
    if (info->fMask & MIIM_DATA)
    {
        entry.data = info->dwItemData;
    }
    if (info->fMask & MIIM_FTYPE)
    {
        entry.flags = (entry.flags & ~MF_SEPARATOR) | (info->fType & MF_SEPARATOR);
    }
    if ((info->fMask & MIIM_STRING) && info->dwTypeData)
    {
        entry.text = info->dwTypeData;
    }
    SystemMenuChanged(*at->menu);
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    detail::WindowData* data = detail::Data(hwnd);
    // Just top-level windows take a menu bar; a null menu removes it. The menu replaced is not
    // destroyed here.
    if (!data || data->parent || (menu && !Find(menu)))
    {
        return FALSE;
    }
    data->menu = menu;
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    detail::WindowData* data = detail::Data(hwnd);
    return data ? data->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd)
{
    return detail::Data(hwnd) != nullptr;
}

// Creates the window's system menu on first request. Reverting destroys it and returns null, and
// the next request fills a standard one again.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    detail::WindowData* data = detail::Data(hwnd);
    if (!data)
    {
        return nullptr;
    }
    if (revert)
    {
        if (data->systemMenu)
        {
            DestroyMenu(std::exchange(data->systemMenu, nullptr));
        }
        detail::UpdateHostButtons(*data);
        return nullptr;
    }
    if (!data->systemMenu)
    {
        data->systemMenu = CreatePopupMenu();
        FillStandardSystemMenu(data->systemMenu);
        // Set after filling, so the standard items are not each reported to the window as a
        // change.
        Find(data->systemMenu)->systemMenuOf = hwnd;
    }
    return data->systemMenu;
}

BOOL TrackPopupMenuEx(HMENU handle, UINT flags, int x, int y, HWND owner, const void*)
{
    Menu* menu = Find(handle);
    if (!menu || !IsWindow(owner))
    {
        return FALSE;
    }
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handle), 0);
    // The owner's WM_INITMENUPOPUP handler may change or destroy the menu, so the earlier pointer
    // cannot be reused.
    menu = Find(handle);
    if (!menu)
    {
        return FALSE;
    }
    QMenu popup;
    std::map<QAction*, UINT> ids;
    Build(popup, *menu, ids);
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    // Blocks in a nested event loop until the popup closes, giving null if nothing was picked. The
    // stored menu is not read from here on, so handlers may alter it meanwhile.
    QAction* picked = popup.exec(QPoint(x, y));
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    UINT id = picked && ids.count(picked) ? ids[picked] : 0;
    if (flags & TPM_RETURNCMD)
    {
        // Here 0 means that nothing was picked, so a command with id 0 cannot be told from a
        // dismissed menu.
        return static_cast<BOOL>(id);
    }
    if (id && !(flags & TPM_NONOTIFY))
    {
        // Posted, not sent, so the command is handled after the menu loop has ended and this call
        // can return.
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    }
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

namespace detail
{
// What the system menu lets the display window offer.
bool SystemMenuAllows(HWND hwnd, UINT command)
{
    WindowData* data = Data(hwnd);
    if (!data || !data->systemMenu)
    {
        // Without a system menu of its own the window has the standard one, which allows
        // everything.
        return true;
    }
    auto at = Locate(data->systemMenu, command, MF_BYCOMMAND);
    // A command that was deleted counts the same as a grayed one: after DeleteMenu on SC_CLOSE,
    // asking for SC_CLOSE gives false.
    return at && !(at->menu->items[at->index].flags & (MF_GRAYED | MF_DISABLED));
}
} // namespace detail
} // namespace platform::ui
