#include "phonelink/core/InterfaceHandles.h"

#include <map>
#include <mutex>

namespace
{
std::mutex g_lock;
std::map<int, std::shared_ptr<platform::device::IUsbInterfaceIo>> g_handles;
// Starts above the small numbers that tests and callers use as made-up
// handles, so a stale number is never mistaken for an open one.
int g_next = 0x100;
} // namespace

int OpenHandle(std::shared_ptr<platform::device::IUsbInterfaceIo> io)
{
    std::lock_guard hold(g_lock);
    const int handle = g_next;
    g_next += 4;
    g_handles.emplace(handle, std::move(io));
    return handle;
}

std::shared_ptr<platform::device::IUsbInterfaceIo> LookupHandle(int handle)
{
    std::lock_guard hold(g_lock);
    auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : found->second;
}

void CloseHandleOf(int handle)
{
    std::shared_ptr<platform::device::IUsbInterfaceIo> released;
    std::lock_guard hold(g_lock);
    auto found = g_handles.find(handle);
    if (found != g_handles.end())
    {
        released = std::move(found->second);
        g_handles.erase(found);
    }
}
