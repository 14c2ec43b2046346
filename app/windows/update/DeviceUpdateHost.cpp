/*
 * Holds the registered host in an atomic pointer, so worker threads can read it without a lock.
 */
#include "app/windows/update/DeviceUpdateHost.h"

#include <atomic>

namespace
{
std::atomic<IDeviceUpdateHost*> g_host{nullptr};
} // namespace

void SetDeviceUpdateHost(IDeviceUpdateHost* host)
{
    g_host = host;
}

IDeviceUpdateHost* GetDeviceUpdateHost()
{
    return g_host;
}
