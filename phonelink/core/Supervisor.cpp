/*
 * Keeps one process-wide supervisor behind a lock-guarded pointer that CreateInstance fills and
 * UnInitialize clears. Worker threads enter themselves in its list when they start and take
 * themselves out when they end; termination empties the list by calling each stop callback and
 * waiting for the thread's end signal. Termination has to come before UnInitialize, because the
 * destructor frees the records without stopping anything. For a command, the device id finds a
 * session, the handle finds its interface record, and the record's kind chooses between the DIAG
 * supervisor and the launcher made in InitInstance.
 */
#include "phonelink/core/Supervisor.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceSession.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/VYX.h"
#include "phonelink/protocols/Diag.h"
#include "platform/config/profile.h"
#include "platform/sync/thread.h"

#include <cstdlib>

namespace
{
// Guards the pointer, not the object: a caller of GetInstance must be done with the result before
// UnInitialize runs. The mutex is not recursive, so InitInstance and the destructor, which run
// under it, must not call GetInstance.
std::mutex g_supervisorLock;
CVYXSupervisor* g_supervisor = nullptr;
} // namespace

void CVYXThreadEnd::Signal()
{
    std::lock_guard hold(m_lock);
    m_bEnded = true;
    m_changed.notify_all();
}

bool CVYXThreadEnd::Wait(DWORD milliseconds)
{
    std::unique_lock hold(m_lock);
    // The predicate absorbs spurious wake-ups and lets a signal that came before the wait count at
    // once, since the flag is never reset. A wait of 0 ms just polls.
    return m_changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                              [this] { return m_bEnded; });
}

bool CVYXThreadEnd::HasEnded()
{
    std::lock_guard hold(m_lock);
    return m_bEnded;
}

bool ReleaseWorker(std::thread& thread, const std::shared_ptr<CVYXThreadEnd>& end, DWORD waitMs)
{
    if (!thread.joinable())
    {
        return true;
    }
    if (end->Wait(waitMs))
    {
        thread.join();
        return true;
    }
    LogCoreMessage(0xFFFF, 2, 2, "CVYXSupervisor - a worker thread did not stop and is left");
    // Destroying a std::thread that is still joinable ends the process, so the object has to give
    // the thread up here.
    thread.detach();
    return false;
}

// Locking twice lets exactly one side free the data. If LetGo gets in before the second lock,
// m_bEnded is still false, so both calls return true and the thread frees. If it comes later, it
// finds m_bEnded set and returns false, and the owner frees.
bool CVYXThreadHandoff::ThreadEnds(CVYXThreadEnd& end)
{
    {
        // Held across OnThreadExit, so the owner cannot let go and move on to destroying the
        // supervisor while the exit is being reported.
        std::lock_guard hold(m_lock);
        CVYXSupervisor* supervisor = m_bLetGo ? nullptr : CVYXSupervisor::GetInstance();
        if (supervisor)
        {
            supervisor->OnThreadExit();
        }
    }
    end.Signal();
    std::lock_guard hold(m_lock);
    m_bEnded = true;
    return m_bLetGo;
}

bool CVYXThreadHandoff::LetGo()
{
    std::lock_guard hold(m_lock);
    m_bLetGo = !m_bEnded;
    return m_bLetGo;
}

CVYXSupervisor::~CVYXSupervisor()
{
    while (!m_threadList.IsEmpty())
    {
        delete m_threadList.RemoveHead();
    }
}

CVYXSupervisor* CVYXSupervisor::GetInstance()
{
    std::lock_guard hold(g_supervisorLock);
    return g_supervisor;
}

int CVYXSupervisor::CreateInstance()
{
    std::lock_guard hold(g_supervisorLock);
    if (g_supervisor)
    {
        return 0;
    }
    g_supervisor = new CVYXSupervisor();
    const int result = g_supervisor->InitInstance();
    // Set even when InitInstance failed, because UnInitialize deletes only an instance with this
    // flag.
    g_supervisor->m_bInitialized = true;
    return result;
}

int CVYXSupervisor::InitInstance()
{
    // Created before the folder is looked up, so the launcher exists even when VYX_NO_LIST_ITEM is
    // returned; the wait then keeps its 15000 ms.
    m_pWRBLauncher = std::make_unique<CVYXWRBLauncher>();
    const std::string folder = CoreModuleDirectory();
    if (folder.empty())
    {
        return VYX_NO_LIST_ITEM;
    }
    // The module's own "VYX.ini", not the configured one.
    char value[12] = {};
    platform::config::GetPrivateProfileString("Configuration", "Thread_Terminate_Wait", "15000",
                                              value, sizeof value, (folder + "VYX.ini").c_str());
    // Text without leading digits yields 0, which makes termination check each thread without
    // waiting; "5000" yields five seconds.
    m_nThreadTerminateWait = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    return VYX_OK;
}

int CVYXSupervisor::VYXConfigure(const VYXInitParams* params)
{
    if (!m_pWRBLauncher)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXSupervisor::VYXConfigure - WRBLauncher not created");
        return VYX_NO_LAUNCHER;
    }
    m_pWRBLauncher->SetTableOption(static_cast<int>(params->testCommandOption));
    return VYX_OK;
}

int CVYXSupervisor::UnInitialize()
{
    std::lock_guard hold(g_supervisorLock);
    if (g_supervisor && g_supervisor->m_bInitialized)
    {
        delete g_supervisor;
        g_supervisor = nullptr;
        LogCoreMessage(0xFFFF, 1, 2, "CVYXSupervisor::UnInitialize - OK");
    }
    return VYX_OK;
}

void CVYXSupervisor::OnThreadEntrance(StopCallback stop, std::shared_ptr<CVYXThreadEnd> end)
{
    auto* info = new (std::nothrow) _VYXThreadInfo;
    if (!info)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXSupervisor::OnThreadEntrance - No memory");
        return;
    }
    info->dwThreadId = platform::sync::GetCurrentThreadId();
    info->stop = std::move(stop);
    // A fresh end keeps info->end non-null when the caller passes none, but nothing signals it: a
    // termination that finds the record waits its full time.
    info->end = end ? std::move(end) : std::make_shared<CVYXThreadEnd>();
    LogCoreMessage(0xFFFF, 1, 2, "CVYXSupervisor::OnThreadEntrance - %#010x created",
                   info->dwThreadId);
    std::lock_guard hold(m_threadListLock);
    m_threadList.AddTail(info);
}

void CVYXSupervisor::OnThreadExit()
{
    // Termination holds the list lock while it waits for this very thread, so locking here would
    // stall both until the wait ran out. The terminating side frees the record instead.
    if (m_bTerminating)
    {
        return;
    }
    const DWORD id = platform::sync::GetCurrentThreadId();
    std::lock_guard hold(m_threadListLock);
    for (POSITION at = m_threadList.GetHeadPosition(); at;)
    {
        const POSITION here = at;
        _VYXThreadInfo* info = m_threadList.GetNext(at);
        if (info->dwThreadId == id)
        {
            LogCoreMessage(0xFFFF, 1, 2, "CVYXSupervisor::OnThreadExit - Thread id: %#x", id);
            delete info;
            m_threadList.RemoveAt(here);
            return;
        }
    }
}

int CVYXSupervisor::RequestVYXThreadTerminate()
{
    m_bTerminating = true;
    std::lock_guard hold(m_threadListLock);
    // Threads are stopped one after another in the order they entered, each with its own wait:
    // three that do not end take 45 seconds at 15000 ms. The lock stays held throughout, so
    // OnThreadEntrance blocks meanwhile and a stop callback must not call it.
    while (!m_threadList.IsEmpty())
    {
        _VYXThreadInfo* info = m_threadList.RemoveHead();
        if (info->stop)
        {
            info->stop();
        }
        if (info->end->Wait(m_nThreadTerminateWait))
        {
            LogCoreMessage(0xFFFF, 1, 2,
                           "CVYXSupervisor::RequestVYXThreadTerminate - %#010x terminated",
                           info->dwThreadId);
        }
        else
        {
            // Left running rather than killed: it may hold a lock.
            LogCoreMessage(0xFFFF, 2, 2,
                           "CVYXSupervisor::RequestVYXThreadTerminate - %#010x wait timeout",
                           info->dwThreadId);
        }
        delete info;
    }
    return VYX_OK;
}

int CVYXSupervisor::SendCommand(WORD deviceId, int interfaceHandle, const char* commandName,
                                const BYTE* supportData, int supportLength, BYTE* response,
                                int* responseLength, DWORD timeout, int routingFlag)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    std::shared_ptr<CVYXDeviceSession> session = manager ? manager->GetSession(deviceId) : nullptr;
    CInterface record;
    if (!session || session->GetInterfaceByHandle(interfaceHandle, record) != VYX_OK)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    if (record.m_nKind == VYX_INTF_DIAG)
    {
        // The length goes in and out: it is copied back whatever the result, and a null
        // responseLength goes in as 0. The DIAG path receives neither timeout nor routingFlag.
        UINT length = responseLength ? static_cast<UINT>(*responseLength) : 0;
        const int result = CVYXDiagSupervisor::GetInstance()->SendCommand(
            deviceId, interfaceHandle, commandName, supportData, static_cast<UINT>(supportLength),
            response, &length);
        if (responseLength)
        {
            *responseLength = static_cast<int>(length);
        }
        return result;
    }
    if (!m_pWRBLauncher)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    return m_pWRBLauncher->SendCommand(deviceId, interfaceHandle, commandName, supportData,
                                       supportLength, response, responseLength,
                                       static_cast<int>(timeout), routingFlag);
}

// Routes like SendCommand, but an unknown device or handle returns VYX_NO_LAUNCHER, the same code
// as a missing launcher, so the caller cannot tell the two apart.
int CVYXSupervisor::SendRawCommand(WORD deviceId, int interfaceHandle, const BYTE* request,
                                   int requestLength, BYTE* response, int* responseLength,
                                   DWORD timeout, int routingFlag)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    std::shared_ptr<CVYXDeviceSession> session = manager ? manager->GetSession(deviceId) : nullptr;
    CInterface record;
    if (!session || session->GetInterfaceByHandle(interfaceHandle, record) != VYX_OK)
    {
        return VYX_NO_LAUNCHER;
    }
    if (record.m_nKind == VYX_INTF_DIAG)
    {
        UINT length = responseLength ? static_cast<UINT>(*responseLength) : 0;
        const int result = CVYXDiagSupervisor::GetInstance()->SendRawCommand(
            deviceId, interfaceHandle, request, static_cast<UINT>(requestLength), response,
            &length);
        if (responseLength)
        {
            *responseLength = static_cast<int>(length);
        }
        return result;
    }
    if (!m_pWRBLauncher)
    {
        return VYX_NO_LAUNCHER;
    }
    return m_pWRBLauncher->SendRawCommand(deviceId, interfaceHandle, request, requestLength,
                                          response, responseLength, static_cast<int>(timeout),
                                          routingFlag);
}

int CVYXSupervisor::GetWRBTableName(WORD deviceId, CString* name)
{
    if (!m_pWRBLauncher)
    {
        return VYX_NO_LAUNCHER;
    }
    std::string table;
    const int result = m_pWRBLauncher->GetWRBTableName(deviceId, &table);
    // Filled whatever the result, so callers must check the result before using the name.
    if (name)
    {
        *name = table;
    }
    return result;
}

int CVYXSupervisor::GetWRBProtocol(WORD deviceId, int* protocol)
{
    if (!protocol)
    {
        return VYX_INVALID_ARGUMENT;
    }
    if (!m_pWRBLauncher)
    {
        return VYX_NO_LAUNCHER;
    }
    return GetDeviceWRBProtocol(deviceId, protocol);
}

int CVYXSupervisor::RefreshConnections()
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    // Without a manager the flags are 0: nothing is scanned, yet the refresh is still posted.
    // VYX_SCAN_NONE wins over VYX_SCAN_USB when both are set.
    const DWORD flags = manager ? manager->GetScanFlags() : 0;
    if (flags & VYX_SCAN_NONE)
    {
        return VYX_SCANNING_OFF;
    }
    if (manager && (flags & VYX_SCAN_USB))
    {
        manager->ScanUSBDriverInterfaces();
    }
    return PostNotification(WM_REFRESH_DEVICE_LIST, 0, 0, 1) ? VYX_OK : VYX_FAILED;
}

int CVYXSupervisor::RequestRefresh(CVYXDeviceSession* session)
{
    // Posts without scanning or checking the scan flags; a null session is sent as id 0, as in
    // RefreshConnections.
    return PostNotification(WM_REFRESH_DEVICE_LIST, 0, session ? session->GetDeviceId() : 0, 1)
               ? VYX_OK
               : VYX_FAILED;
}
