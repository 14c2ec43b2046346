/*
 * Keeps the process-wide table of windows and implements the calls that work on a window by
 * handle. AllocateWindow enters a record both in the shared table and in the creating thread's own
 * map; DestroyWindow, on that same thread, runs the farewell messages and takes it out of both.
 * Calls in between look the record up and hold a shared reference, so it stays valid even if the
 * window is erased meanwhile. The table lock covers lookups and the record's data lock covers text
 * and properties; neither is held while a window procedure runs.
 */
#include "platform/base/last_error.h"
#include "platform/msg/internal.h"
#include "platform/msg/modal_loop.h"

#include <algorithm>
#include <unordered_map>

namespace platform::msg
{
namespace detail
{
namespace
{
// The lock guards all the other members. Records are shared, so erasing an entry does not pull a
// record from under a caller that already found it.
struct WindowTable
{
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>> records;
    // Only windows created as broadcast targets, in order of creation.
    std::vector<HWND> broadcastOrder;
    // Handles count up from above the reserved values and are never reused.
    std::uintptr_t nextHandle = 0x10000;
};

// Built on first use; the language makes that initialisation happen once even if several threads
// arrive together.
WindowTable& Table()
{
    static WindowTable* table = new WindowTable; // outlives every thread's queue
    return *table;
}

std::uintptr_t Key(HWND hwnd)
{
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Counts erased windows, so that a poster's remembered windows can tell
// when one of them may have gone.
std::atomic<std::uint64_t> g_erasedWindows{0};

// The calling thread's own windows, so that its dispatches and sends to
// itself take no lock that posters from other threads take. Only the owner
// makes and erases a window, so this needs no lock of its own. The last
// window found is tried first: a loop mostly serves one window.
struct OwnWindows
{
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowRecord>> records;
    std::uintptr_t lastKey = 0;
    // Borrowed from the map above, so it must be cleared when that entry is erased. Null means
    // nothing is remembered, whatever lastKey says.
    WindowRecord* last = nullptr;
};
thread_local OwnWindows t_ownWindows;
} // namespace

// The reference is copied under the lock and used after it. Holding it keeps the record alive, but
// does not mean that the window still exists.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd)
{
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.records.find(Key(hwnd));
    return it == table.records.end() ? nullptr : it->second;
}

// The acquire pairs with the release in EraseWindowRecord: a thread that sees the new count also
// sees the table without that window.
std::uint64_t ErasedWindowCount()
{
    return g_erasedWindows.load(std::memory_order_acquire);
}

// Null has two causes: the handle is unknown, or its queue has already gone, since the record
// holds the queue only weakly.
std::shared_ptr<ThreadQueue> FindWindowQueue(HWND hwnd)
{
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.records.find(Key(hwnd));
    return it == table.records.end() ? nullptr : it->second->queue.lock();
}

// Returns a borrowed pointer, good until this thread erases the window. A caller that runs a
// window procedure in between must allow for that.
WindowRecord* FindOwnWindowRecord(HWND hwnd)
{
    OwnWindows& own = t_ownWindows;
    if (own.last && own.lastKey == Key(hwnd))
    {
        return own.last;
    }
    auto it = own.records.find(Key(hwnd));
    if (it == own.records.end())
    {
        // Also the answer for a live window of another thread, which only the shared table knows.
        return nullptr;
    }
    own.lastKey = it->first;
    own.last = it->second.get();
    return own.last;
}

// Has to run on the owning thread, because the first half clears that thread's own map and
// remembered window.
void EraseWindowRecord(HWND hwnd)
{
    // Declared outside the locked block so that it is released after the guard. An extension whose
    // destructor looked up a window would otherwise lock the same non-recursive mutex twice.
    std::shared_ptr<WindowRecord> record;
    OwnWindows& own = t_ownWindows;
    own.records.erase(Key(hwnd));
    if (own.lastKey == Key(hwnd))
    {
        own.last = nullptr;
    }
    {
        WindowTable& table = Table();
        std::lock_guard guard(table.lock);
        auto it = table.records.find(Key(hwnd));
        if (it == table.records.end())
        {
            return;
        }
        record = std::move(it->second);
        table.records.erase(it);
        std::erase(table.broadcastOrder, hwnd);
    }
    // Raised only after the entry is gone, and not for an unknown handle, which returned above.
    g_erasedWindows.fetch_add(1, std::memory_order_release);
    // The extension goes with the last reference, outside the table lock.
}

LRESULT CallWindow(const WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the procedure between them.
    WNDPROC procedure = record.procedure.load();
    return procedure ? procedure(record.hwnd, message, wParam, lParam) : 0;
}
} // namespace detail

using detail::FindWindowRecord;

// False means the message was not handled, and DefWindowProcW goes on to its own answers. The
// other base hooks do nothing either, so an extension overrides only what it needs.
bool WindowExtension::DefaultProcedure(HWND, UINT, WPARAM, LPARAM, LRESULT&)
{
    return false;
}
void WindowExtension::BeginDestroy(HWND) {}
std::vector<HWND> WindowExtension::OwnedWindows(HWND)
{
    return {};
}
std::vector<HWND> WindowExtension::ChildWindows(HWND)
{
    return {};
}
void WindowExtension::EndDestroy(HWND) {}

// Sends no creation messages; it only makes the handle valid. The record is filled in before it
// enters the table, because other threads can find it from then on.
HWND AllocateWindow(WindowRecordInit init)
{
    auto record = std::make_shared<detail::WindowRecord>();
    record->threadId = GetCurrentThreadId();
    record->queue = detail::CurrentQueue();
    record->procedure = init.procedure;
    record->style = init.style;
    record->exStyle = init.exStyle;
    record->id = init.id;
    record->text = std::move(init.text);
    record->broadcastTarget = init.broadcastTarget;
    record->extension = std::move(init.extension);

    auto& table = detail::Table();
    std::lock_guard guard(table.lock);
    record->hwnd = reinterpret_cast<HWND>(table.nextHandle);
    // Handles step by two, so the first windows are 0x10000, 0x10002 and 0x10004.
    table.nextHandle += 2;
    table.records.emplace(reinterpret_cast<std::uintptr_t>(record->hwnd), record);
    if (record->broadcastTarget)
    {
        table.broadcastOrder.push_back(record->hwnd);
    }
    // Same record, second reference: this is the map that FindOwnWindowRecord reads without a
    // lock.
    detail::t_ownWindows.records.emplace(reinterpret_cast<std::uintptr_t>(record->hwnd), record);
    return record->hwnd;
}

// The extension belongs to the record and the pointer does not keep it alive, so it must not be
// used past the window's destruction.
WindowExtension* GetWindowExtension(HWND hwnd)
{
    auto record = FindWindowRecord(hwnd);
    return record ? record->extension.get() : nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    // Still TRUE while WM_DESTROY and WM_NCDESTROY are being handled, since the record is erased
    // after both.
    return FindWindowRecord(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hwnd)
{
    auto record = FindWindowRecord(hwnd);
    return record ? record->threadId : 0;
}

// Tears a window down in a fixed order: owned windows, WM_DESTROY, children, WM_NCDESTROY, then
// queued messages and the record. Each owned or child window goes through this same function, so
// it gets its own full sequence.
BOOL DestroyWindow(HWND hwnd)
{
    // This reference keeps the record and its extension alive to the end of the function, past the
    // erasure below.
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (record->threadId != GetCurrentThreadId())
    {
        base::SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return FALSE;
    }
    if (record->destroying)
    {
        return TRUE; // destroyed from inside its own destruction
    }
    // Set before any hook or message runs, so that a handler calling DestroyWindow on the same
    // window returns at once instead of recursing.
    record->destroying = true;
    WindowExtension* extension = record->extension.get();
    if (extension)
    {
        // The list is returned by value, so windows can leave the extension's own bookkeeping
        // while the loop runs.
        for (HWND owned : extension->OwnedWindows(hwnd))
        {
            DestroyWindow(owned);
        }
        extension->BeginDestroy(hwnd);
    }
    // Calls the procedure directly rather than through the queue, so the handler has finished
    // before the children go.
    detail::CallWindow(*record, WM_DESTROY, 0, 0);
    if (extension)
    {
        for (HWND child : extension->ChildWindows(hwnd))
        {
            DestroyWindow(child);
        }
    }
    detail::CallWindow(*record, WM_NCDESTROY, 0, 0);
    if (extension)
    {
        extension->EndDestroy(hwnd);
    }
    // Comes after the last message sent, so that anything the handlers posted to this window is
    // dropped as well.
    detail::ForgetWindowMessages(hwnd, record->threadId);
    detail::EraseWindowRecord(hwnd);
    // Runs once the handle is out of the table, when IsWindow already answers FALSE for it.
    detail::EndModalLoopsOf(hwnd);
    return TRUE;
}

// A 0 may be a stored value or a failure, and success leaves the last error alone. A caller who
// needs to tell them apart clears the error first.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->procedure.load());
    case GWL_STYLE:
        return record->style;
    case GWL_EXSTYLE:
        return record->exStyle;
    case GWLP_ID:
        return record->id;
    case GWLP_USERDATA:
        return record->userData;
    case GWLP_HWNDPARENT:
        return record->parentWord;
    default:
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        // The exchange swaps in one step, so two threads subclassing at once each get the
        // procedure they really replaced.
        return reinterpret_cast<LONG_PTR>(
            record->procedure.exchange(reinterpret_cast<WNDPROC>(value)));
    case GWL_STYLE:
        // Styles are kept as LONG, so higher bits of the value are dropped; the id and user data
        // keep the full width.
        return record->style.exchange(static_cast<LONG>(value));
    case GWL_EXSTYLE:
        return record->exStyle.exchange(static_cast<LONG>(value));
    case GWLP_ID:
        return record->id.exchange(value);
    case GWLP_USERDATA:
        return record->userData.exchange(value);
    case GWLP_HWNDPARENT:
        // Only the stored word changes; no ownership or child list is touched here.
        return record->parentWord.exchange(value);
    default:
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure ? procedure(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        return 0;
    }
    LRESULT result = 0;
    // The extension is asked first and can take over any message, including those answered below.
    if (record->extension &&
        record->extension->DefaultProcedure(hwnd, message, wParam, lParam, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_NCCREATE:
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A window created without a name keeps the text it already has.
        if (create && create->lpszName)
        {
            SetWindowTextDirect(hwnd, create->lpszName);
        }
        return TRUE;
    }
    case WM_SETTEXT:
        // A null pointer clears the text.
        SetWindowTextDirect(hwnd, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"");
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(GetWindowTextDirect(hwnd).size());
    case WM_GETTEXT:
    {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        // The zero check also protects the subtraction below, where an unsigned 0 - 1 would wrap
        // to a huge count.
        if (!buffer || wParam == 0)
        {
            return 0;
        }
        std::u16string text = GetWindowTextDirect(hwnd);
        // wParam counts the terminator too. With "renamed" and 5, min(7, 4) copies four
        // characters, the terminator lands in buffer[4], and 4 is returned.
        std::size_t count = std::min<std::size_t>(text.size(), wParam - 1);
        std::copy_n(text.begin(), count, buffer);
        buffer[count] = 0;
        return static_cast<LRESULT>(count);
    }
    case WM_CLOSE:
        // DestroyWindow refuses a call from a thread that does not own the window; the answer is 0
        // either way.
        DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}

// Reads the text without sending a message, so any thread may call it. It returns a copy made
// under the data lock, and an unknown handle gives an empty string.
std::u16string GetWindowTextDirect(HWND hwnd)
{
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        return {};
    }
    std::lock_guard guard(record->dataLock);
    return record->text;
}

void SetWindowTextDirect(HWND hwnd, std::u16string text)
{
    if (auto record = FindWindowRecord(hwnd))
    {
        std::lock_guard guard(record->dataLock);
        record->text = std::move(text);
    }
}

// Reports failure only by its result; the last error is not set.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    auto record = FindWindowRecord(hwnd);
    if (!record || !name)
    {
        return FALSE;
    }
    std::lock_guard guard(record->dataLock);
    record->properties[name] = data;
    return TRUE;
}

// Null stands for no window, no name or no such property, and also for a property stored as null.
HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    auto record = FindWindowRecord(hwnd);
    if (!record || !name)
    {
        return nullptr;
    }
    std::lock_guard guard(record->dataLock);
    auto it = record->properties.find(name);
    return it == record->properties.end() ? nullptr : it->second;
}

// Gives the stored value back to the caller; whatever it refers to is not released here.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    auto record = FindWindowRecord(hwnd);
    if (!record || !name)
    {
        return nullptr;
    }
    std::lock_guard guard(record->dataLock);
    auto it = record->properties.find(name);
    if (it == record->properties.end())
    {
        return nullptr;
    }
    HANDLE data = it->second;
    record->properties.erase(it);
    return data;
}

// A copy, so the caller can send to each window without holding the table lock. A listed window
// may be gone by the time its turn comes.
std::vector<HWND> BroadcastTargets()
{
    auto& table = detail::Table();
    std::lock_guard guard(table.lock);
    return table.broadcastOrder;
}
} // namespace platform::msg
