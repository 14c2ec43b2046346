#pragma once

// The waitable objects behind sync's handles (events, mutexes, threads) and
// the one wait loop they share. Internal to the sync module.
//
// Every object's state is guarded by one process-wide lock; a waiting
// thread registers a condition variable with each object it waits for, and
// a state change wakes the waiters of that object. Objects whose state can
// change in another process (named mutexes) are polled while waited for.

#include "platform/base/wintypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace platform::sync::detail
{
std::mutex& KernelLock();

class CKernelObject
{
public:
    virtual ~CKernelObject() = default;
    // Under KernelLock: takes the object for the thread when it is signalled
    // (an automatic-reset event resets, a mutex becomes owned).
    virtual bool TryAcquire(DWORD threadId) = 0;
    // Whether the state can change without a wake-up from this process.
    virtual bool IsPolled() const { return false; }

    // Under KernelLock: wakes the threads waiting for this object.
    void WakeWaiters();
    void AddWaiter(std::condition_variable* waiter);
    void RemoveWaiter(std::condition_variable* waiter);

private:
    std::vector<std::condition_variable*> m_waiters;
};

// A new handle for the object, or null (last error set) when out of handles.
HANDLE AddHandle(std::shared_ptr<CKernelObject> object);
// The object of a handle; null with ERROR_INVALID_HANDLE for an unknown one
// or one of another kind than T.
std::shared_ptr<CKernelObject> FindHandle(HANDLE handle);
void SetInvalidHandle();
template <typename T>
std::shared_ptr<T> FindHandleOf(HANDLE handle)
{
    auto object = std::dynamic_pointer_cast<T>(FindHandle(handle));
    if (!object)
    {
        SetInvalidHandle();
    }
    return object;
}
// Closes the handle; the object lives on while a wait still uses it.
bool RemoveHandle(HANDLE handle);

// Waits until one of the objects can be taken; WAIT_OBJECT_0 + its index,
// or WAIT_TIMEOUT.
DWORD WaitForObjects(std::span<const std::shared_ptr<CKernelObject>> objects, DWORD milliseconds);
} // namespace platform::sync::detail
