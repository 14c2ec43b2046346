/*
 * Maps handles to shared objects and runs the wait loop, with one process-wide lock over both. A
 * wait registers its own condition variable with each object, tries them in order, sleeps, and
 * tries again after each wake-up. WakeWaiters only notifies; the woken thread takes the object
 * itself through TryAcquire. The handle functions and WaitForObjects take the lock themselves, so
 * a caller must not already hold it.
 */
#include "platform/sync/kernel_object.h"

#include "platform/base/last_error.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <unordered_map>

namespace platform::sync::detail
{
namespace
{
// Polled objects are looked at again this often while waited for.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct HandleTable
{
    std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects;
    // Ids run 4, 8, 12 and so on, and closing one does not free it for reuse, so a stale handle is
    // not found as a newer object.
    std::uintptr_t next = 4;
};

// Never destroyed: detached threads may still use handles at process exit.
HandleTable& Table()
{
    static auto* table = new HandleTable;
    return *table;
}
// Never destroyed, like the table. A forked child gets a fresh lock: its
// copy may be held by a thread that does not exist in the child.
std::mutex* g_kernelLock = new std::mutex;
// Exists for its initialiser, which registers the fork handler.
const int g_kernelLockAtFork =
    pthread_atfork(nullptr, nullptr, [] { g_kernelLock = new std::mutex; });
} // namespace

std::mutex& KernelLock()
{
    return *g_kernelLock;
}

void CKernelObject::WakeWaiters()
{
    for (std::condition_variable* waiter : m_waiters)
    {
        waiter->notify_all();
    }
}

void CKernelObject::AddWaiter(std::condition_variable* waiter)
{
    m_waiters.push_back(waiter);
}

void CKernelObject::RemoveWaiter(std::condition_variable* waiter)
{
    // Removes a single entry, so an object listed twice in one wait needs both of its calls. The
    // waiter must be registered.
    m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), waiter));
}

HANDLE AddHandle(std::shared_ptr<CKernelObject> object)
{
    std::lock_guard lock(KernelLock());
    HandleTable& table = Table();
    std::uintptr_t id = table.next;
    table.next += 4;
    table.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<CKernelObject> FindHandle(HANDLE handle)
{
    std::lock_guard lock(KernelLock());
    auto& objects = Table().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects.end())
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

void SetInvalidHandle()
{
    base::SetLastError(ERROR_INVALID_HANDLE);
}

bool RemoveHandle(HANDLE handle)
{
    // Declared before the lock so that it is destroyed after it. A named mutex's destructor takes
    // the registry lock, which CreateMutex holds while taking this one; the opposite order could
    // deadlock.
    std::shared_ptr<CKernelObject> last; // released outside the lock
    std::lock_guard lock(KernelLock());
    auto& objects = Table().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects.end())
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    last = std::move(it->second);
    objects.erase(it);
    return true;
}

DWORD WaitForObjects(std::span<const std::shared_ptr<CKernelObject>> objects, DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const DWORD self = GetCurrentThreadId();
    const bool forever = milliseconds == INFINITE;
    // Fixed once, so wake-ups that gain nothing do not extend the wait.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    const bool polled = std::any_of(objects.begin(), objects.end(),
                                    [](const auto& object) { return object->IsPolled(); });

    std::condition_variable wake;
    std::unique_lock lock(KernelLock());
    for (const auto& object : objects)
    {
        object->AddWaiter(&wake);
    }
    DWORD result = WAIT_TIMEOUT;
    for (;;)
    {
        // Stops at the first object taken and leaves later ones untouched: if 1 and 2 are
        // signalled but 0 is not, the result is WAIT_OBJECT_0 + 1 and 2 stays signalled.
        auto ready = std::find_if(objects.begin(), objects.end(),
                                  [&](const auto& object) { return object->TryAcquire(self); });
        if (ready != objects.end())
        {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(ready - objects.begin());
            break;
        }
        Clock::time_point now = Clock::now();
        // Checked after an attempt, so a timeout of 0 still takes an object that is ready.
        if (!forever && now >= deadline)
        {
            break;
        }
        if (polled)
        {
            Clock::time_point next = now + kPollInterval;
            wake.wait_until(lock, forever ? next : std::min(next, deadline));
        }
        else if (forever)
        {
            wake.wait(lock);
        }
        else
        {
            wake.wait_until(lock, deadline);
        }
    }
    // The condition variable is local, so its pointers must be gone before the lock is released
    // and the function returns.
    for (const auto& object : objects)
    {
        object->RemoveWaiter(&wake);
    }
    return result;
}
} // namespace platform::sync::detail
