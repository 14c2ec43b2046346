// Window classes: registered by name (compared without regard to case),
// each with its procedure, cursor, icons and background brush.

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::ui
{
namespace detail
{
namespace
{
// Gives the key under which a class sits in the table. Registering, finding and removing all fold
// the name here, so "Button" and "BUTTON" reach one entry, while the entry's own name keeps the
// spelling it was registered with.
std::u16string Folded(std::u16string_view name)
{
    return base::FoldCase(name);
}

// The lock guards both the map and the counter, so hold it for any access to either.
struct ClassTable
{
    std::mutex lock;
    std::map<std::u16string, std::shared_ptr<WindowClass>> classes;
    // The first class registered gets 0xC100, the next 0xC101. Unregistering does not give a
    // number back.
    ATOM next = 0xC100;
};

// The table is made on first use and never deleted, so code that runs while static objects are
// destroyed at exit can still reach it.
ClassTable& Classes()
{
    static ClassTable* table = new ClassTable;
    return *table;
}
} // namespace

std::shared_ptr<WindowClass> FindClass(std::u16string_view name)
{
    // This runs before the lock is taken, because std::mutex is not recursive: a registration
    // through AddClass while this thread held it would deadlock.
    RegisterStandardClasses();
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    auto it = table.classes.find(Folded(name));
    return it == table.classes.end() ? nullptr : it->second;
}

ATOM AddClass(const WNDCLASSEXW& info)
{
    // The pointer has to be tested before its first character is read. An empty name is refused
    // like a missing one.
    if (!info.lpszClassName || !info.lpfnWndProc || !*info.lpszClassName)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto entry = std::make_shared<WindowClass>();
    entry->name = info.lpszClassName;
    entry->style = info.style;
    entry->procedure = info.lpfnWndProc;
    entry->icon = info.hIcon;
    entry->iconSmall = info.hIconSm;
    entry->cursor = info.hCursor;
    entry->background = info.hbrBackground;
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    // try_emplace leaves an existing entry as it is, so the first registration of a name wins and
    // the second one fails.
    auto [it, inserted] = table.classes.try_emplace(Folded(entry->name), entry);
    if (!inserted)
    {
        base::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return table.next++;
}
} // namespace detail

using namespace detail;

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    RegisterStandardClasses();
    return windowClass ? AddClass(*windowClass) : 0;
}

// Only the table's entry goes. A shared pointer that FindClass handed out earlier keeps its class
// object alive.
BOOL UnregisterClassW(LPCWSTR className, HANDLE)
{
    if (!className)
    {
        return FALSE;
    }
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    if (table.classes.erase(Folded(className)) == 0)
    {
        base::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

BOOL GetClassInfoExW(HANDLE, LPCWSTR className, WNDCLASSEXW* info)
{
    auto entry = className ? FindClass(className) : nullptr;
    if (!entry || !info)
    {
        base::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    info->style = entry->style;
    info->lpfnWndProc = entry->procedure;
    info->hIcon = entry->icon;
    info->hIconSm = entry->iconSmall;
    info->hCursor = entry->cursor;
    info->hbrBackground = entry->background;
    // The caller's own string is handed back, not the stored spelling, so the pointer is good only
    // as long as that string lives. Fields not set here keep what the caller had in them.
    info->lpszClassName = className;
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int size)
{
    WindowData* data = Data(hwnd);
    if (!data || !name || size <= 0)
    {
        return 0;
    }
    const std::u16string& className = data->windowClass->name;
    // The size counts the terminator: "Button" with a size of 4 is cut to "But" and the call
    // returns 3.
    int count = std::min<int>(static_cast<int>(className.size()), size - 1);
    std::copy_n(className.begin(), count, name);
    name[count] = 0;
    return count;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return 0;
    }
    const WindowClass& entry = *data->windowClass;
    switch (index)
    {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(entry.background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(entry.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(entry.icon);
    case GCL_STYLE:
        return entry.style;
    default:
        return 0;
    }
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return 0;
    }
    // Classes are shared: the change reaches every window of the class.
    ULONG_PTR previous = GetClassLongPtrW(hwnd, index);
    // The old value was read before this point, so it survives the assignment below. An index the
    // switch does not list changes nothing and returns 0.
    WindowClass& entry = *data->windowClass;
    switch (index)
    {
    case GCLP_HBRBACKGROUND:
        entry.background = reinterpret_cast<HBRUSH>(value);
        break;
    case GCLP_HCURSOR:
        entry.cursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCLP_HICON:
        entry.icon = reinterpret_cast<HICON>(value);
        break;
    case GCL_STYLE:
        entry.style = static_cast<UINT>(value);
        break;
    default:
        return 0;
    }
    return previous;
}
} // namespace platform::ui
