/*
 * Turns the library's exported C functions into calls on CDeskward objects that callers know as
 * opaque handles. Creation starts a monitor and puts it in a process-wide table; the add, remove,
 * start, stop and exclude exports go through OnMonitor, which looks the handle up there for each
 * call. Destruction takes the monitor out of the table first and then shuts it down. The log is
 * bound at creation and unbound at destruction, so each successful create needs its destroy.
 */
#include "lib/foldermonitor/Deskward.h"

#include "lib/foldermonitor/Logging.h"
#include "lib/foldermonitor/Monitor.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"

#include <memory>

using Deskward::CDeskward;
using platform::logging::GuardExport;

namespace
{
// The table is built on first use, so it does not depend on the order in which global objects are
// initialized.
platform::base::HandleTable<void*, CDeskward>& Monitors()
{
    static platform::base::HandleTable<void*, CDeskward> table(0xD5000);
    return table;
}

// The export's call on the monitor behind a handle; E_POINTER for a null,
// stale or foreign handle.
template <class Call>
HRESULT OnMonitor(const char* exportName, void* handle, Call&& call)
{
    return GuardExport(exportName, E_FAIL,
                       [&]
                       {
                           // The shared pointer holds the monitor for the length of the call, even
                           // if another thread destroys the handle meanwhile.
                           const std::shared_ptr<CDeskward> monitor = Monitors().Find(handle);
                           return monitor ? call(*monitor) : E_POINTER;
                       });
}
} // namespace

void* NDeskward_Create(std::int32_t, DirectoryChangeCallback callback, void* context)
{
    return GuardExport("NDeskward_Create", static_cast<void*>(nullptr),
                       [&]() -> void*
                       {
                           auto monitor = std::make_shared<CDeskward>(callback, context);
                           Deskward::Log().Bind();
                           Deskward::Log().Info(u"NDeskward_Create");
                           if (!monitor->Init())
                           {
                               // The reference goes before Unbind, which pairs the Bind above on
                               // this path.
                               monitor.reset();
                               Deskward::Log().Error(u"NDeskward_Create Failed");
                               Deskward::Log().Unbind();
                               return nullptr;
                           }
                           // Added after Init succeeded, so no handle ever names a monitor that
                           // failed to start.
                           return Monitors().Add(std::move(monitor));
                       });
}

void NDeskward_Destroy(void* handle)
{
    GuardExport("NDeskward_Destroy",
                [&]
                {
                    Deskward::Log().Info(u"NDeskward_Destroy");
                    // Looked up without taking it out, so that a refused call from the callback
                    // leaves the handle valid. Two threads may both get past this point; the Take
                    // below decides which of them shuts the monitor down and unbinds the log.
                    const std::shared_ptr<CDeskward> found = Monitors().Find(handle);
                    if (!found)
                    {
                        return;
                    }
                    if (found->OnMonitorThread())
                    {
                        Deskward::Log().Error(u"NDeskward_Destroy refused: called from the change "
                                              u"callback");
                        return;
                    }
                    std::shared_ptr<CDeskward> monitor = Monitors().Take(handle);
                    if (!monitor)
                    {
                        return; // destroyed meanwhile on another thread
                    }
                    // Here, not wherever the last holder lets go: a callback
                    // still running may hold the monitor, and its thread must
                    // not be the one that waits for itself.
                    monitor->Shutdown();
                    monitor.reset();
                    Deskward::Log().Unbind();
                });
}

HRESULT NDeskward_AddMonitorInfo(void* handle, const MonitorInfo* info)
{
    return OnMonitor("NDeskward_AddMonitorInfo", handle,
                     [&](CDeskward& monitor) { return monitor.AddMonitorInfo(info); });
}

HRESULT NDeskward_RemoveMonitorInfo(void* handle, const MonitorInfo* info)
{
    // A null record is passed on as it is, since here it means all roots and is no error.
    return OnMonitor("NDeskward_RemoveMonitorInfo", handle,
                     [&](CDeskward& monitor) { return monitor.RemoveMonitorInfo(info); });
}

HRESULT NDeskward_Start(void* handle)
{
    return OnMonitor("NDeskward_Start", handle, [](CDeskward& monitor) { return monitor.Start(); });
}

HRESULT NDeskward_Stop(void* handle)
{
    return OnMonitor("NDeskward_Stop", handle, [](CDeskward& monitor) { return monitor.Stop(); });
}

HRESULT NDeskward_AddExcludePath(void* handle, const ExcludePathInfo* info)
{
    return OnMonitor("NDeskward_AddExcludePath", handle,
                     [&](CDeskward& monitor) { return monitor.AddExcludePath(info); });
}
