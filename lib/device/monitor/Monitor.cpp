// The monitor object, its life cycle and the exports.

#include "lib/device/DeviceHandles.h"
#include "lib/device/monitor/Handlers.h"
#include "lib/device/monitor/InterfaceClasses.h"
#include "lib/device/monitor/Listener.h"
#include "lib/device/monitor/MemAlloc.h"
#include "lib/device/monitor/OsVersion.h"
#include "lib/device/monitor/Plugwatch.h"
#include "lib/device/monitor/VendorProductFilter.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/logging/export_guard.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace Plugwatch
{
namespace
{
// One monitor and what it owns. The listener holds bare pointers to the handlers in the chain, and
// the chain is built on a reference to the sink, so Teardown releases them in that order. Prepare
// moves the state from 0 to 1, Start from 1 to 2 and Stop back to 1.
struct ConnectionMonitor
{
    std::atomic<bool> destroying{false}; // the first Destroy tears it down
    int state = 0;                       // 0 created, 1 ready, 2 running
    std::unique_ptr<DeviceChangeListener> listener;
    std::unique_ptr<CDeviceChangeEventSink> sink;
    std::vector<std::unique_ptr<IDeviceChangeEventHandler>> chain;
    // Kept apart from the listener's own map, which Stop clears; Start registers these again each
    // time.
    std::map<std::u16string, std::int32_t> classes;

    void ToChain(const std::function<void(IDeviceChangeEventHandler&)>& call)
    {
        for (auto& handler : chain)
        {
            call(*handler);
        }
    }
};

// Monitors by handle: never handed out twice, so a destroyed monitor's
// handle (or a foreign one) is refused, and a long-running process never
// runs out of them.
DeviceHandles::Table<ConnectionMonitor>& Monitors()
{
    return DeviceHandles::Handles<ConnectionMonitor, DeviceHandles::Library::Plugwatch, 1>();
}

// The shared pointer keeps the object alive for a caller still using it while another thread
// destroys the monitor.
std::shared_ptr<ConnectionMonitor> MonitorOf(void* handle)
{
    return Monitors().Find(handle);
}

// Brings a prepared monitor into operation. In state 0 or 2 it does nothing and returns 0, so
// starting twice is no error. On failure it undoes its steps and leaves state 1, from which it can
// be called again.
std::int32_t Start(ConnectionMonitor& m)
{
    if (m.state != 1 || !m.listener)
    {
        return 0;
    }
    m.ToChain([](IDeviceChangeEventHandler& h) { h.Enable(true); });
    // The list is filled before the thread starts, so the first notification to get through finds
    // the handlers in place.
    for (auto& handler : m.chain)
    {
        m.listener->AddHandler(handler.get());
    }
    std::int32_t result = m.listener->StartThread();
    // Registration must follow StartThread, as it is refused while the thread is not running. The
    // first class that fails ends the loop, for example one whose text is no GUID.
    for (auto it = m.classes.begin(); result == 0 && it != m.classes.end(); ++it)
    {
        result = m.listener->RegisterInterfaceClass(it->first.c_str(), it->second);
    }
    if (result != 0)
    {
        // The classes are cleared before the thread stops, because UnregisterAllClasses does
        // nothing on a stopped listener. If the thread did not start at all, that call and
        // StopThread simply return.
        m.listener->ClearHandlers();
        m.listener->UnregisterAllClasses();
        m.listener->StopThread();
        m.ToChain([](IDeviceChangeEventHandler& h) { h.Enable(false); });
        return result;
    }
    // Send waits, so Start returns only after the handlers have been told of the interfaces
    // already present.
    m.listener->Send([&] { m.listener->Scan(); });
    // The plug-ins are loaded after the scan, so the scan's arrivals go straight to the handlers.
    // They are deleted when the thread ends, which is why each Start loads them anew.
    if (CheckOSVersion())
    {
        for (const std::u16string_view cls : {kClassDisk, kClassVolume})
        {
            m.listener->Send([&] { m.listener->LoadPlugin(std::u16string(cls)); });
        }
    }
    m.state = 2;
    return 0;
}

// Empties the handler list first, which waits for a dispatch in progress and leaves later
// notifications without receivers. The classes go while the thread still runs, and the handlers
// are disabled once it has been joined. The chain and its options are kept for the next Start.
std::int32_t Stop(ConnectionMonitor& m)
{
    if (m.state != 2 || !m.listener)
    {
        return 0;
    }
    m.listener->ClearHandlers();
    m.listener->UnregisterAllClasses();
    m.listener->StopThread();
    m.ToChain([](IDeviceChangeEventHandler& h) { h.Enable(false); });
    m.state = 1;
    return 0;
}

// Stop comes first because the listener thread uses the handlers; the sink goes last because the
// chain was built on it. This also serves a monitor whose Prepare failed early, where the pointers
// are still null and Stop returns at once.
void Teardown(ConnectionMonitor& m)
{
    Stop(m);
    m.chain.clear();
    m.listener.reset();
    m.sink.reset();
}

// Checks the whole handler list before it creates anything, so a bad entry leaves the monitor in
// state 0 without a listener. The class strings are not checked here; a bad one makes Start fail.
std::int32_t Prepare(ConnectionMonitor& m, const MonitorConfig& config)
{
    if (config.handlerCount == 0 || !config.handlers)
    {
        return PLUGWATCH_E_INVALIDARG;
    }
    for (std::uint32_t i = 0; i < config.handlerCount; ++i)
    {
        const HandlerEntry& e = config.handlers[i];
        // Types 1 to 3 are accepted, type 3 only with a parameter other than 0 and -1. Type 3 with
        // parameter 5 passes and with -1 is refused, while type 1 with parameter 0 passes.
        if (e.type < 1 || e.type > 3 || (e.type == 3 && (e.parameter == 0 || e.parameter == -1)))
        {
            return PLUGWATCH_E_INVALIDARG;
        }
    }
    m.listener = std::make_unique<DeviceChangeListener>();
    m.sink = std::make_unique<CDeviceChangeEventSink>();
    m.chain = BuildChain(config.handlers, config.handlerCount, *m.sink);
    if (m.chain.empty())
    {
        return PLUGWATCH_E_CREATE;
    }
    // A null class array counts as empty whatever the count says, and entries without a GUID are
    // skipped.
    for (std::uint32_t i = 0; i < config.interfaceClassCount && config.interfaceClasses; ++i)
    {
        const InterfaceClassEntry& e = config.interfaceClasses[i];
        if (e.classGuid)
        {
            // When the same spelling occurs twice, the later entry's value wins.
            m.classes[e.classGuid] = e.watchHandles;
        }
    }
    m.state = 1;
    return 0;
}

// Gives every handler one block made of a 4-byte length in the machine's byte order and then the
// marshalled bytes. The length leaves out its own four bytes: 10 marshalled bytes make a block of
// 14 that starts with the number 10. The block is freed on return.
std::int32_t PassFilter(ConnectionMonitor& m, const void* value, int kind)
{
    const auto bytes = MarshalFilter(value, kind);
    if (!bytes)
    {
        return PLUGWATCH_E_INVALIDARG;
    }
    MemBlock buffer = AllocBlock(4 + bytes->size());
    if (!buffer)
    {
        return PLUGWATCH_E_CREATE;
    }
    const auto length = static_cast<std::uint32_t>(bytes->size());
    std::memcpy(buffer.get(), &length, 4);
    std::memcpy(buffer.get() + 4, bytes->data(), bytes->size());
    m.ToChain([&](IDeviceChangeEventHandler& h)
              { h.SetOption(enumHandlerOption_Filter, buffer.get()); });
    return 0;
}

// Passes the names as an array of pointers closed by a null pointer, so three names give four
// entries and an empty list gives just the null. The pointers lead into the local names, so the
// array is valid only during the calls.
void PassModelList(ConnectionMonitor& m, const std::u16string& list)
{
    const std::vector<std::u16string> names = SplitList(list);
    std::vector<const WCHAR*> array;
    for (const std::u16string& n : names)
    {
        array.push_back(n.c_str());
    }
    array.push_back(nullptr);
    m.ToChain([&](IDeviceChangeEventHandler& h)
              { h.SetOption(enumHandlerOption_ModelList, array.data()); });
}

// The arrays are static because the returned structure only points at them. The strings are the
// classes of InterfaceClasses.h except kClassAll. Only the disk class has a watch value other than
// 0, so by default handles are registered for disks alone.
const MonitorConfig& DefaultConfig()
{
    static const InterfaceClassEntry classes[] = {
        {u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}", 0},
        {u"{6AC27878-A6FA-4155-BA85-F98F491D4F33}", 0},
        {u"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", 1},
        {u"{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}", 0},
        {u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", 0},
        {u"{AD498944-762F-11D0-8DCB-00C04FC3358C}", 0},
        {u"{F72FE0D4-CBCB-407D-8814-9ED673D0DD6B}", 0},
        {u"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", 0},
    };
    static const HandlerEntry handlers[] = {{2, 3, 0}, {1, 0, 0}};
    static const MonitorConfig config{std::size(classes), classes, std::size(handlers), handlers};
    return config;
}
} // namespace
} // namespace Plugwatch

using namespace Plugwatch;

void* PlugwatchCreate(std::int32_t)
{
    return platform::logging::GuardExport("PlugwatchCreate", static_cast<void*>(nullptr),
                                          [&]() -> void*
                                          { return PlugwatchCreateEx(&DefaultConfig(), 0); });
}

// Returns a monitor that is already running, or null. When Prepare fails, Start is not called;
// after either failure the half-built monitor is torn down here, as no handle to it exists yet.
void* PlugwatchCreateEx(const MonitorConfig* config, std::int32_t)
{
    return platform::logging::GuardExport(
        "PlugwatchCreateEx", static_cast<void*>(nullptr),
        [&]() -> void*
        {
            if (!config)
            {
                return nullptr;
            }
            auto monitor = std::make_shared<ConnectionMonitor>();
            if (Prepare(*monitor, *config) != 0 || Start(*monitor) != 0)
            {
                Teardown(*monitor);
                return nullptr;
            }
            const std::int32_t care = 0, attempts = 10, wait = 200;
            // The options are set once Start has returned, so the first scan is over by then. The
            // handlers receive addresses of locals that end with this call.
            monitor->ToChain(
                [&](IDeviceChangeEventHandler& h)
                {
                    h.SetOption(enumHandlerOption_CareSurpriseRemoval, &care);
                    h.SetOption(enumHandlerOption_Attempts, &attempts);
                    h.SetOption(enumHandlerOption_Wait, &wait);
                });
            PassModelList(*monitor, u"RW512;GL309;Oskel");
            void* handle = Monitors().Add(monitor);
            // Without a handle the caller could not stop the monitor, so its thread is ended here.
            if (!handle)
            {
                Teardown(*monitor);
            }
            return handle;
        });
}

void PlugwatchDestroy(void* handle, std::int32_t)
{
    platform::logging::GuardExport("PlugwatchDestroy",
                                   [&]
                                   {
                                       // The callback may still call the monitor while the listener
                                       // and the worker end: its handle goes only once they have.
                                       const std::shared_ptr<ConnectionMonitor> monitor =
                                           Monitors().Find(handle);
                                       // The exchange lets one of several Destroy calls do the
                                       // work; the others see true and return, possibly before the
                                       // teardown is finished.
                                       if (monitor && !monitor->destroying.exchange(true))
                                       {
                                           Teardown(*monitor);
                                           Monitors().Take(handle);
                                       }
                                   });
}

// Looks the monitor up anew on each call and refuses it once the teardown has released its
// listener or sink. What value points to depends on the code: a function, user data, a mode
// number, a filter, a list of names or a query.
std::int32_t PlugwatchControl(void* handle, std::int32_t code, void* value, std::int32_t)
{
    return platform::logging::GuardExport(
        "PlugwatchControl", std::int32_t{PLUGWATCH_E_CREATE},
        [&]() -> std::int32_t
        {
            const std::shared_ptr<ConnectionMonitor> m = MonitorOf(handle);
            if (!m || !m->listener || !m->sink)
            {
                return PLUGWATCH_E_HANDLE;
            }
            switch (code)
            {
            case enumPlugwatchControl_Start:
                return Start(*m);
            case enumPlugwatchControl_Stop:
                return Stop(*m);
            case enumPlugwatchControl_Callback:
                m->sink->SetCallback(reinterpret_cast<DeviceChangeCallback>(value));
                return 0;
            case enumPlugwatchControl_UserData:
                m->sink->SetUserData(value);
                return 0;
            case enumPlugwatchControl_Mode:
            {
                const auto* mode = static_cast<const std::int32_t*>(value);
                if (!mode || *mode < 1 || *mode > 3)
                {
                    return PLUGWATCH_E_INVALIDARG;
                }
                // Mode 1 enables the sink and sets both options to 0. Mode 2 disables the sink and
                // sets both to 1. Mode 3 disables the sink too but leaves both at 0.
                m->sink->SetEnabled(*mode == 1);
                const std::int32_t pause = *mode == 2 ? 1 : 0;
                m->ToChain(
                    [&](IDeviceChangeEventHandler& h)
                    {
                        h.SetOption(enumHandlerOption_CareSurpriseRemoval, &pause);
                        h.SetOption(enumHandlerOption_ForcedDisk, &pause);
                    });
                return 0;
            }
            case enumPlugwatchControl_IncludeVendors:
            case enumPlugwatchControl_ExcludeVendors:
            case enumPlugwatchControl_IncludeProducts:
            case enumPlugwatchControl_ExcludeProducts:
                // The kind is the code's distance from the first of the four codes, so
                // IncludeVendors gives 0; the codes must keep their order and spacing to match
                // MarshalFilter.
                return PassFilter(*m, value, code - enumPlugwatchControl_IncludeVendors);
            case enumPlugwatchControl_ModelList:
                if (!value)
                {
                    return PLUGWATCH_E_INVALIDARG;
                }
                PassModelList(*m, static_cast<const WCHAR*>(value));
                return 0;
            case enumPlugwatchControl_DiQuery:
            {
                const auto* request = static_cast<const DiQueryRequest*>(value);
                // The query does not use the monitor, yet the handle must still be valid to get
                // this far.
                return request ? PlugwatchDiQuery(request->code, request->input, request->count,
                                                  request->kinds, request->results)
                               : PLUGWATCH_E_INVALIDARG;
            }
            default:
                return PLUGWATCH_E_UNKNOWN;
            }
        });
}

std::int32_t PlugwatchSetCallback(void* handle, DeviceChangeCallback callback, void* userData,
                                  std::int32_t)
{
    return platform::logging::GuardExport("PlugwatchSetCallback", std::int32_t{PLUGWATCH_E_CREATE},
                                          [&]() -> std::int32_t
                                          {
                                              const std::shared_ptr<ConnectionMonitor> m =
                                                  MonitorOf(handle);
                                              if (!m || !m->listener || !m->sink)
                                              {
                                                  return PLUGWATCH_E_HANDLE;
                                              }
                                              m->sink->SetCallback(callback);
                                              m->sink->SetUserData(userData);
                                              return 0;
                                          });
}

// Pausing is mode 2 of the control call, so a bad handle gives the same error as there. The thread
// keeps running and the handlers stay in the list; PlugwatchResume goes back to mode 1.
std::int32_t PlugwatchPause(void* handle, std::int32_t)
{
    return platform::logging::GuardExport("PlugwatchPause", std::int32_t{PLUGWATCH_E_CREATE},
                                          [&]() -> std::int32_t
                                          {
                                              std::int32_t mode = 2;
                                              return PlugwatchControl(
                                                  handle, enumPlugwatchControl_Mode, &mode, 0);
                                          });
}

std::int32_t PlugwatchResume(void* handle, std::int32_t)
{
    return platform::logging::GuardExport("PlugwatchResume", std::int32_t{PLUGWATCH_E_CREATE},
                                          [&]() -> std::int32_t
                                          {
                                              std::int32_t mode = 1;
                                              return PlugwatchControl(
                                                  handle, enumPlugwatchControl_Mode, &mode, 0);
                                          });
}

// Codes below 0x10000 go to PlugwatchControl, so 0xFFFF is passed on and 0x10000 is handled here.
// In the upper range a code that is neither replay nor round trip returns 0, whereas
// PlugwatchControl answers an unknown code with PLUGWATCH_E_UNKNOWN.
std::int32_t PlugwatchControlEx(void* handle, std::int32_t code, void* value, std::int32_t reserved)
{
    return platform::logging::GuardExport(
        "PlugwatchControlEx", std::int32_t{PLUGWATCH_E_CREATE},
        [&]() -> std::int32_t
        {
            if (code < 0x10000)
            {
                return PlugwatchControl(handle, code, value, reserved);
            }
            const std::shared_ptr<ConnectionMonitor> m = MonitorOf(handle);
            if (!m || !m->listener)
            {
                return PLUGWATCH_E_HANDLE;
            }
            if (code == enumPlugwatchControl_Replay)
            {
                if (!value)
                {
                    return PLUGWATCH_E_INVALIDARG;
                }
                // The value points at an int from which the archiver reads recorded notifications.
                // Reading goes on until Read returns false, and the result is 0 however many
                // records there were.
                CDeviceChangeEventFileArchiver archive(*static_cast<const int*>(value));
                std::int32_t eventType = 0;
                MemBlock header;
                while (archive.Read(&eventType, &header))
                {
                    // Each record is dispatched on the listener thread and waited for, which keeps
                    // the recorded order and keeps the header alive while it is used. Entering at
                    // Dispatch skips the class check but not the plug-ins. On a stopped monitor
                    // Send returns at once and the records are read without effect.
                    m->listener->Send(
                        [&] {
                            m->listener->Dispatch(
                                eventType, reinterpret_cast<const BroadcastHeader*>(header.get()));
                        });
                }
                return 0;
            }
            if (code == enumPlugwatchControl_RoundTrip)
            {
                // The empty request runs after everything queued before it, so on return from
                // another thread those earlier notifications have been handled. Called on the
                // listener thread itself, it returns at once and waits for nothing.
                m->listener->Send([] {});
            }
            return 0;
        });
}
