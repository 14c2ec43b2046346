/*
 * Looks each handle up as a kernel object, then leaves the waiting and the removal to the detail
 * layer. A wait for one handle is a wait for an array of one, so both waits share the same checks
 * and look-up.
 */
#include "platform/sync/wait.h"

#include "platform/base/last_error.h"
#include "platform/sync/kernel_object.h"

#include <vector>

namespace platform::sync
{
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    constexpr DWORD kMaximumWaitObjects = 64;
    if (waitAll)
    {
        base::SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (count == 0 || count > kMaximumWaitObjects || !handles)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The shared pointers keep the objects alive through the wait, even if another thread closes a
    // handle meanwhile.
    std::vector<std::shared_ptr<detail::CKernelObject>> objects;
    for (DWORD i = 0; i < count; ++i)
    {
        auto object = detail::FindHandle(handles[i]);
        if (!object)
        {
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return detail::WaitForObjects(objects, milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    return detail::RemoveHandle(handle) ? TRUE : FALSE;
}
} // namespace platform::sync
