#include "lib/foldermonitor/Deskward.h"

#include "lib/foldermonitor/Logging.h"
#include "lib/foldermonitor/Monitor.h"

#include <memory>
#include <new>

using Deskward::CDeskward;

namespace
{
CDeskward* Monitor(void* handle)
{
    return static_cast<CDeskward*>(handle);
}
} // namespace

void* NDeskward_Create(std::int32_t, DirectoryChangeCallback callback, void* context)
{
    Deskward::BindLogging();
    Deskward::LogInfo(u"NDeskward_Create");
    std::unique_ptr<CDeskward> monitor(new (std::nothrow) CDeskward(callback, context));
    if (!monitor || !monitor->Init())
    {
        monitor.reset();
        Deskward::LogError(u"NDeskward_Create Failed");
        Deskward::UnbindLogging();
        return nullptr;
    }
    return monitor.release();
}

void NDeskward_Destroy(void* handle)
{
    Deskward::LogInfo(u"NDeskward_Destroy");
    if (handle)
    {
        delete Monitor(handle);
        Deskward::UnbindLogging();
    }
}

HRESULT NDeskward_AddMonitorInfo(void* handle, const MonitorInfo* info)
{
    return handle ? Monitor(handle)->AddMonitorInfo(info) : E_POINTER;
}

HRESULT NDeskward_RemoveMonitorInfo(void* handle, const MonitorInfo* info)
{
    return handle ? Monitor(handle)->RemoveMonitorInfo(info) : E_POINTER;
}

HRESULT NDeskward_Start(void* handle)
{
    return handle ? Monitor(handle)->Start() : E_POINTER;
}

HRESULT NDeskward_Stop(void* handle)
{
    return handle ? Monitor(handle)->Stop() : E_POINTER;
}

HRESULT NDeskward_AddExcludePath(void* handle, const ExcludePathInfo* info)
{
    return handle ? Monitor(handle)->AddExcludePath(info) : E_POINTER;
}
