// Sentrybox's entry points for the service host.

#include "platform/base/export.h"
#include "platform/base/handle_table.h"
#include "platform/logging/export_guard.h"
#include "services/foldermonitor/Logging.h"
#include "services/foldermonitor/Monitor.h"
#include "services/host/ServiceModule.h"

#include <memory>

namespace
{
using Monitors = platform::base::HandleTable<ServiceModuleHandle, Sentrybox::CDeskward>;

// The table is built on the first call, and C++ runs that construction once even if several
// threads arrive together. A handle is valid from Add in the load call until Take in the unload
// call.
Monitors& Table()
{
    static Monitors table;
    return table;
}
} // namespace

// Returns 0 when the monitor cannot be loaded, so 0 never stands for a running monitor. On success
// the log stays bound until KeeprunModule_Unload takes the handle.
CORVANA_EXPORT ServiceModuleHandle KeeprunModule_Load(const WCHAR* modulePath, const WCHAR* iniPath)
{
    (void)modulePath;
    return platform::logging::GuardExport("KeeprunModule_Load", ServiceModuleHandle{0},
                                          [&]() -> ServiceModuleHandle
                                          {
                                              Sentrybox::Log().Bind();
                                              Sentrybox::Log().Info(u"Start");
                                              // A null path becomes an empty one, which makes the
                                              // monitor use its defaults.
                                              auto monitor = std::make_shared<Sentrybox::CDeskward>(
                                                  iniPath ? iniPath : u"");
                                              if (!monitor->Load())
                                              {
                                                  // The monitor goes before the log is unbound, so its
                                                  // destructor still runs with the log bound.
                                                  monitor.reset();
                                                  Sentrybox::Log().Unbind();
                                                  return 0;
                                              }
                                              // The first step runs before the handle exists, so
                                              // pending requests and the online or offline choice
                                              // are dealt with before the host can call
                                              // KeeprunModule_Run.
                                              monitor->Step();
                                              return Table().Add(std::move(monitor));
                                          });
}

// The host calls this repeatedly, and each call makes one step. E_FAIL tells it that the handle is
// not in the table, for example after an unload.
CORVANA_EXPORT std::int32_t KeeprunModule_Run(ServiceModuleHandle handle)
{
    return platform::logging::GuardExport("KeeprunModule_Run", std::int32_t{E_FAIL},
                                          [&]() -> std::int32_t
                                          {
                                              const auto monitor = Table().Find(handle);
                                              if (!monitor)
                                              {
                                                  return E_FAIL;
                                              }
                                              monitor->Step();
                                              return 0;
                                          });
}

// Take removes the entry, so a second call with the same handle finds nothing, leaves the log
// alone and still returns 0. That keeps one Unbind for each successful load.
CORVANA_EXPORT std::int32_t KeeprunModule_Unload(ServiceModuleHandle handle)
{
    return platform::logging::GuardExport("KeeprunModule_Unload", std::int32_t{0},
                                          [&]() -> std::int32_t
                                          {
                                              std::shared_ptr<Sentrybox::CDeskward> monitor =
                                                  Table().Take(handle);
                                              if (monitor)
                                              {
                                                  // Let go of the monitor first, so that "Unload" is
                                                  // logged after it and the log is unbound last.
                                                  monitor.reset();
                                                  Sentrybox::Log().Info(u"Unload");
                                                  Sentrybox::Log().Unbind();
                                              }
                                              return 0;
                                          });
}
