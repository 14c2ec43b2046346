// Tetherhub's exports, its call server and its entry points for the host.

#include "services/sharing/Tetherhub.h"

#include "outside/Crossline/Crossline.h"
#include "platform/base/debug_output.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"
#include "services/host/ServiceModule.h"
#include "services/sharing/SharingManager.h"
#include "services/sharing/SharingTrace.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using platform::logging::GuardExport;

// Three states are possible: not initialised, initialised with a manager, and initialised without
// one because no session could be opened. Exports that need the manager test the pointer and not
// the flag, so the first and the last give the same answer.
struct ThreadState
{
    bool initialised = false;
    std::unique_ptr<Tetherhub::CNetSharingManager> manager;
};

// Each thread gets its own state on first use, and it is destroyed with the thread, so the manager
// needs no lock. A manager made on one thread is not seen by another.
ThreadState& State()
{
    thread_local ThreadState state;
    return state;
}

// One open walk: the connections as they were when it opened.
struct ConnectionWalk
{
    // The mutex belongs to the single walk, so holding it for one walk does not block the others.
    std::mutex& CallLock() { return lock; }

    std::mutex lock;
    std::vector<Tetherhub::ConnectionRecord> records;
    // Index of the record to hand out next. It only grows, and the walk is over once it equals the
    // number of records.
    std::size_t next = 0;
};

// One table for the whole process, unlike the thread state, so a handle is not tied to the thread
// that opened it. The local static is built on first use, and the language makes that safe between
// threads.
platform::base::HandleTable<NSConnEnumHandle, ConnectionWalk>& Walks()
{
    static platform::base::HandleTable<NSConnEnumHandle, ConnectionWalk> walks;
    return walks;
}

// Allocates a new string that passes to the caller.
BSTR Text(const std::string& text)
{
    return platform::com::SysAllocString(platform::base::Utf8ToUtf16(text).c_str());
}

// Runs an operation on the connection with that id.
template <typename Operation>
std::int32_t OnConnection(const char* exportName, const WCHAR* connectionId, Operation operation)
{
    return GuardExport(exportName, NSSVC_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           // The argument is tested before the state, so a null id gives
                           // NSSVC_E_INVALID_ARGUMENT even on a thread that was never initialised.
                           if (!connectionId)
                           {
                               return NSSVC_E_INVALID_ARGUMENT;
                           }
                           if (!State().manager)
                           {
                               return NSSVC_E_NOT_AVAILABLE;
                           }
                           return operation(*State().manager,
                                            platform::base::Utf16ToUtf8(connectionId));
                       });
}

// Guards s_server, which the whole process shares; 0 there means that no server is open.
// NetSharingIpcServer doesn't take this lock, so it can run while NSSvcStartDaemon or
// NSSvcStopDaemon holds it.
std::mutex s_serverLock;
std::uint64_t s_server = 0;

// Two results must be kept apart: the return value says whether the request could be understood,
// and the value in the response says how the task went. Starting a share with no Internet
// connection returns 0 here and puts 0xA102 in the response.
std::int32_t NetSharingIpcServer(std::int32_t event, const void* request, std::uint32_t size,
                                 void* response, std::uint32_t* responseSize)
{
    if (event == CROSSLINE_EVENT_START)
    {
        Trace("Tetherhub.NetSharingIpcServer: server start\r\n");
        // The state made here belongs to the thread that delivers this event, so the tasks find a
        // manager only when their requests arrive on that same thread. The stop event likewise
        // clears only the state of its own thread.
        return NSSvcInitialize();
    }
    if (event == CROSSLINE_EVENT_STOP)
    {
        Trace("Tetherhub.NetSharingIpcServer: server stop\r\n");
        NSSvcTerminate();
        return 0;
    }
    if (event != CROSSLINE_EVENT_REQUEST)
    {
        return NSSVC_E_FAILED;
    }
    Trace("Tetherhub.NetSharingIpcServer: server run task\r\n");
    // A request starts with a four-byte task number, and anything shorter can't name a task.
    if (!request || size < 4)
    {
        return NSSVC_E_INVALID_ARGUMENT;
    }
    std::int32_t task = 0;
    // Copied out bytewise, because the request buffer need not be aligned for an integer.
    std::memcpy(&task, request, 4);
    std::int32_t value = 0;
    if (task == NSSVC_TASK_SHARABLE_COUNT)
    {
        // Starts at 0 because the export leaves it alone on failure. The response then says that
        // nothing can be shared, and the error code appears only in the trace.
        std::int32_t count = 0;
        const std::int32_t result = NSSvcGetSharableConnectionCount(&count);
        Trace("Tetherhub.NetSharingIpcServer: TASK(%s) RESULT(0x%x) COUNT(0x%x)\r\n",
              "get sharable connection count", result, count);
        // The response is a yes or no and not the number: three sharable connections still answer
        // 1.
        value = count > 0 ? 1 : 0;
    }
    else if (task == NSSVC_TASK_START_SHARING)
    {
        // The id must end within the request.
        const std::size_t units = (size - 4) / 2;
        // The bytes after the task number are the id in UTF-16. A request of 14 bytes has (14 - 4)
        // / 2 = 5 units, enough for "usb0" and its terminator; an odd last byte is dropped. With
        // size 4 there are no units, so no terminator is found and the request is refused.
        std::u16string id(units, u'\0');
        std::memcpy(id.data(), static_cast<const char*>(request) + 4, units * 2);
        const std::size_t end = id.find(u'\0');
        if (end == std::u16string::npos)
        {
            Trace("Tetherhub.NetSharingIpcServer: unterminated id\r\n");
            return NSSVC_E_INVALID_ARGUMENT;
        }
        // Cuts at the first terminator, so whatever follows it in the request is ignored.
        id.resize(end);
        // The id is an interface name such as "usb0" here, not the "{uuid}" that the enable,
        // disable and reset exports take.
        value = NSSvcStartSharing(id.c_str());
        Trace("Tetherhub.NetSharingIpcServer: TASK(%s) RESULT(0x%x) ID(%s)\r\n", "start sharing",
              value, platform::base::Utf16ToUtf8(id).c_str());
    }
    else if (task == NSSVC_TASK_STOP_SHARING)
    {
        value = NSSvcStopSharing();
        Trace("Tetherhub.NetSharingIpcServer: TASK(%s) RESULT(0x%x)\r\n", "stop sharing", value);
    }
    else
    {
        Trace("Tetherhub.NetSharingIpcServer: unknown task\r\n");
        return NSSVC_E_INVALID_ARGUMENT;
    }
    // On entry *responseSize is the room in the buffer, on return the number of bytes written. By
    // now the task has been carried out, so a missing or too small buffer loses only its result:
    // the size becomes 0 and the call still returns 0.
    if (response && responseSize && *responseSize >= 4)
    {
        std::memcpy(response, &value, 4);
        *responseSize = 4;
    }
    else if (responseSize)
    {
        *responseSize = 0;
    }
    return 0;
}
} // namespace

// Calls are not counted: a second one on the same thread does nothing, and one NSSvcTerminate
// undoes them all.
std::int32_t NSSvcInitialize()
{
    return GuardExport("NSSvcInitialize", NSSVC_E_FAILED,
                       []() -> std::int32_t
                       {
                           ThreadState& state = State();
                           if (state.initialised)
                           {
                               return NSSVC_OK;
                           }
                           std::string error;
                           if (auto session = platform::netshare::NetShareSession::Open(&error))
                           {
                               state.manager = std::make_unique<Tetherhub::CNetSharingManager>(
                                   std::move(session));
                           }
                           else
                           {
                               // Not reported here: the calls answer "not available".
                               Trace("Tetherhub.NSSvcInitialize: %s\r\n", error.c_str());
                           }
                           // Set whether or not the session opened, so a failed opening is not
                           // tried again by the next call. To retry, the thread has to call
                           // NSSvcTerminate first.
                           state.initialised = true;
                           return NSSVC_OK;
                       });
}

// Affects the calling thread only and does no harm on one that was never initialised. Open walks
// stay usable, since they hold copies of the records and sit in the process-wide table.
void NSSvcTerminate()
{
    GuardExport("NSSvcTerminate",
                []
                {
                    ThreadState& state = State();
                    state.manager.reset();
                    state.initialised = false;
                });
}

// The count is written only on success, so a caller that ignores the result should set it
// beforehand. A null pointer is accepted and just tells whether the state is available.
std::int32_t NSSvcGetSharableConnectionCount(std::int32_t* count)
{
    return GuardExport("NSSvcGetSharableConnectionCount", NSSVC_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           if (!State().manager)
                           {
                               return NSSVC_E_NOT_AVAILABLE;
                           }
                           const auto ids = State().manager->GetInternetConnections();
                           if (count)
                           {
                               *count = static_cast<std::int32_t>(ids.size());
                           }
                           return NSSVC_OK;
                       });
}

// Takes the interface name, which is converted to UTF-8 to match the names the manager compares.
std::int32_t NSSvcStartSharing(const WCHAR* adapterId)
{
    return GuardExport("NSSvcStartSharing", NSSVC_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           if (!adapterId)
                           {
                               return NSSVC_E_INVALID_ARGUMENT;
                           }
                           if (!State().manager)
                           {
                               return NSSVC_E_NOT_AVAILABLE;
                           }
                           return State().manager->StartSharing(
                               platform::base::Utf16ToUtf8(adapterId));
                       });
}

// Stops the shares that the session lists, not only those started by this thread.
std::int32_t NSSvcStopSharing()
{
    return GuardExport("NSSvcStopSharing", NSSVC_E_FAILED,
                       []() -> std::int32_t
                       {
                           if (!State().manager)
                           {
                               return NSSVC_E_NOT_AVAILABLE;
                           }
                           return State().manager->StopSharing();
                       });
}

std::int32_t NSSvcCreateConnEnum(std::int32_t, NSConnEnumHandle* handle)
{
    return GuardExport("NSSvcCreateConnEnum", NSSVC_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           if (!handle)
                           {
                               return NSSVC_E_INVALID_ARGUMENT;
                           }
                           *handle = nullptr;
                           // The handle has been cleared by now, so a caller sees null after each
                           // failure from here on.
                           if (!State().manager)
                           {
                               return NSSVC_E_NOT_AVAILABLE;
                           }
                           auto walk = std::make_shared<ConnectionWalk>();
                           // The walk takes its own copy of the list. Devices that come or go
                           // later don't change it, and enumerating needs no manager.
                           walk->records = State().manager->Connections();
                           *handle = Walks().Add(std::move(walk));
                           return *handle ? NSSVC_OK : NSSVC_E_FAILED;
                       });
}

// Works from the handle alone, so the calling thread need not be initialised.
std::int32_t NSSvcEnumerateNextConn(NSConnEnumHandle handle, NSConnectionInfo* info)
{
    return GuardExport("NSSvcEnumerateNextConn", NSSVC_E_FAILED,
                       [&]() -> std::int32_t
                       {
                           auto walk = Walks().Call(handle);
                           if (!walk)
                           {
                               return NSSVC_E_INVALID_ARGUMENT;
                           }
                           // The end is sticky: each further call gives the same answer, and
                           // starting over takes a new walk.
                           if (walk->next >= walk->records.size())
                           {
                               return NSSVC_E_NO_MORE_CONNECTIONS;
                           }
                           // The position moves on before info is looked at, which is how a null
                           // info skips a record. The reference stays valid because the list is
                           // not changed once the walk is open.
                           const Tetherhub::ConnectionRecord& record = walk->records[walk->next++];
                           if (info)
                           {
                               // The old pointers in info are overwritten and not freed, so a
                               // caller that reuses one structure must free its three texts before
                               // the next call.
                               info->Guid = Text(record.guid);
                               info->DeviceName = Text(record.deviceName);
                               info->Name = Text(record.name);
                               info->Status = record.status;
                               info->MediaType = record.mediaType;
                               info->Characteristics = record.characteristics;
                           }
                           return NSSVC_OK;
                       });
}

// Takes the walk out of the table and drops the returned value at once.
void NSSvcDestroyConnEnum(NSConnEnumHandle handle)
{
    GuardExport("NSSvcDestroyConnEnum", [&] { Walks().Take(handle); });
}

// Any publicSide other than 0 asks for the public side, which the manager refuses for every
// connection it finds; an unknown id still gives 0.
std::int32_t NSSvcEnableSharing(const WCHAR* connectionId, std::int32_t publicSide)
{
    return OnConnection("NSSvcEnableSharing", connectionId,
                        [&](Tetherhub::CNetSharingManager& manager, const std::string& id)
                        { return manager.EnableSharing(id, publicSide != 0); });
}

std::int32_t NSSvcDisableSharing(const WCHAR* connectionId)
{
    return OnConnection("NSSvcDisableSharing", connectionId,
                        [](Tetherhub::CNetSharingManager& manager, const std::string& id)
                        { return manager.DisableSharing(id); });
}

// The pause between disconnect and connect comes from CNetSharingManager::s_nResetPauseMs, 3000 ms
// unless changed.
std::int32_t NSSvcResetConnection(const WCHAR* connectionId)
{
    return OnConnection("NSSvcResetConnection", connectionId,
                        [](Tetherhub::CNetSharingManager& manager, const std::string& id)
                        { return manager.ResetConnection(id); });
}

std::int32_t NSSvcStartDaemon()
{
    return GuardExport("NSSvcStartDaemon", NSSVC_E_FAILED,
                       []() -> std::int32_t
                       {
                           // Held across the test and the opening, so two threads starting at once
                           // can't both open a server. The second one finds the handle set and
                           // returns NSSVC_OK.
                           std::lock_guard guard(s_serverLock);
                           if (s_server != 0)
                           {
                               return NSSVC_OK;
                           }
                           const std::int32_t status =
                               IPCServerOpen(NSSVC_CHANNEL, &NetSharingIpcServer, &s_server);
                           Trace("Tetherhub.NSSvcStartDaemon: open server NAME(%s) "
                                 "RESULT(0x%x)\r\n",
                                 platform::base::Utf16ToUtf8(NSSVC_CHANNEL).c_str(), status);
                           if (status != 0)
                           {
                               // A handle left over from a failed opening would pass for an open
                               // server and block later attempts.
                               s_server = 0;
                               return NSSVC_E_FAILED;
                           }
                           return NSSVC_OK;
                       });
}

void NSSvcStopDaemon()
{
    GuardExport("NSSvcStopDaemon",
                []
                {
                    std::lock_guard guard(s_serverLock);
                    if (s_server != 0)
                    {
                        const std::int32_t status = IPCServerClose(s_server);
                        Trace("Tetherhub.NSSvcStopDaemon: close server RESULT(0x%x)\r\n", status);
                        // Cleared whatever the close answered, so the next NSSvcStartDaemon opens
                        // a new server and a second stop does nothing.
                        s_server = 0;
                    }
                });
}

CORVANA_EXPORT ServiceModuleHandle KeeprunModule_Load(const WCHAR*, const WCHAR*)
{
    // The handle is a constant: the module loads whether or not the server opened.
    (void)NSSvcStartDaemon();
    return 1;
}

// Returns at once, since the requests are served through the callback registered when the module
// was loaded.
CORVANA_EXPORT std::int32_t KeeprunModule_Run(ServiceModuleHandle)
{
    return 0;
}

// Closes the server opened on load; if that opening failed, the handle is 0 and nothing is closed.
CORVANA_EXPORT std::int32_t KeeprunModule_Unload(ServiceModuleHandle)
{
    NSSvcStopDaemon();
    return 0;
}
