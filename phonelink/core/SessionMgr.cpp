#include "phonelink/core/SessionMgr.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/MultiSession.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/USBNotify.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/base/guid.h"
#include "platform/base/time.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/msg/queue.h"

#include <algorithm>
#include <functional>

std::atomic<DWORD> g_dwDetectionMode{0};

namespace
{
std::mutex g_managerLock;
CVYXSessionMgr* g_manager = nullptr;

constexpr DWORD kDefaultSwitchMode = 0x10000000;
// How long start-up waits for the manager thread to listen: a loaded
// machine may take seconds to run a new thread, and one that never gets
// there does not hold the client up for ever.
constexpr DWORD kListeningWaitMs = 30000;
constexpr const char* kStartupModemClasses[] = {
    "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}", "{F0F93469-A69A-490E-A830-4ABAECEA1AF6}",
    "{86E0D1E0-8089-11D0-9CE4-08003E301F73}", "{377A488A-350B-4F24-997D-A97B798F93FA}",
    "{633DF81D-808E-45DB-9D06-A9F4DDEB9A4E}", "{43102F77-BCF2-402F-BA62-C67A669656BC}",
};
// Interface classes of the start-up scan after the modems, in order; the
// portable-device class is the one this system's device tree names.
constexpr std::string_view kLaterClasses[] = {
    platform::device::kClassPhoneDriver,
    "{F33FDC04-D1AC-4E8E-9A30-19BBD4B108AE}",
    platform::device::kClassPortableDevice,
    platform::device::kClassDisk,
    platform::device::kClassStillImage,
    "{4D1E55B2-F16F-11CF-88CB-001111000030}",
    platform::device::kClassAdb,
};

CString Spaced(CString name)
{
    name.Replace('_', ' ');
    return name;
}
} // namespace

CVYXSessionMgr::~CVYXSessionMgr() = default;

CVYXSessionMgr* CVYXSessionMgr::GetInstance()
{
    std::lock_guard hold(g_managerLock);
    return g_manager;
}

int CVYXSessionMgr::Initialize(DWORD scanFlags, DWORD defaultMode, DWORD deviceIdMode,
                               BOOL blankFlashTIROM)
{
    CVYXSessionMgr* manager = GetInstance();
    if (!manager)
    {
        manager = new (std::nothrow) CVYXSessionMgr();
        if (!manager)
        {
            LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "CVYXSessionMgr::Initialize - No memory");
            return VYX_NO_MEMORY;
        }
        {
            std::lock_guard hold(g_managerLock);
            g_manager = manager;
        }
        CVYXDeviceNotifier::Initialize();
        {
            std::lock_guard hold(manager->m_csBlankFlash);
            manager->m_bBlankFlashTIROM = blankFlashTIROM != 0;
        }
        manager->m_dwScanFlags = scanFlags;
        manager->m_bInitialized = true;
        if (!(scanFlags & VYX_SCAN_NONE) && (scanFlags & (VYX_SCAN_USB | VYX_SCAN_SERIAL)))
        {
            manager->m_managerEnd = std::make_shared<CVYXThreadEnd>();
            manager->m_managerThread = std::thread([manager] { manager->ManagerThread(); });
            // The scans below tell what is there now, the notifications what
            // changes after: a change between the two would be lost, such as
            // a phone that re-enumerates when its first interface arrives.
            if (!manager->m_hListening.Wait(kListeningWaitMs))
            {
                LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                               "CVYXSessionMgr::Initialize - The manager thread is not listening "
                               "yet; the scan goes on");
            }
        }
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "CVYXSessionMgr::Initialize - OK");
    }
    else
    {
        LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::Initialize - Already initialized");
    }
    manager->SetSwitchMode(defaultMode, 0xFFFF);
    manager->ReadWorkModes();
    const int ids = CVYXDeviceIdMgr::Initialize(static_cast<int>(deviceIdMode));
    if (ids != VYX_OK)
    {
        return ids;
    }
    if (manager->m_dwScanFlags & VYX_SCAN_NONE)
    {
        return VYX_OK;
    }
    const int none = 0;
    int post = 0;
    ReadIniInt("Configuration", "PostIntermediateIntf", &none, &post);
    manager->m_nPostIntermediateIntf = post;
    if (manager->m_dwScanFlags & VYX_SCAN_USB)
    {
        manager->ScanForAllUSBDevices();
    }
    if (manager->m_dwScanFlags & VYX_SCAN_USB_NETWORK)
    {
        manager->ScanForDeviceInterface(platform::device::kClassNetworkAdapter.data(), true);
    }
    return VYX_OK;
}

int CVYXSessionMgr::UnInitialize()
{
    CVYXSessionMgr* manager = GetInstance();
    if (manager && !manager->m_bInitialized)
    {
        manager = nullptr;
    }
    // The device-change thread uses the manager until it ends: one hold
    // for it, dropped by the thread itself should it have to be let go of.
    std::function<void()> leftEnds;
    if (manager)
    {
        manager->Hold();
        leftEnds = [manager] { manager->Release(); };
    }
    const bool notifierEnded = CVYXDeviceNotifier::DeleteNotifier(leftEnds);
    if (!manager)
    {
        return VYX_OK;
    }
    if (notifierEnded)
    {
        manager->Release();
    }
    else
    {
        LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::UnInitialize - The device-change thread did not stop; "
                       "the manager is freed when it ends");
    }
    {
        std::lock_guard hold(g_managerLock);
        g_manager = nullptr;
    }
    if (manager->m_managerThread.joinable())
    {
        {
            std::lock_guard hold(manager->m_csNotify);
            if (manager->m_hNotifyWnd)
            {
                platform::msg::PostMessageW(manager->m_hNotifyWnd, WM_QUIT, 0, 0);
            }
        }
        CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
        manager->Hold();
        if (!ReleaseWorker(manager->m_managerThread, manager->m_managerEnd,
                           supervisor ? supervisor->GetThreadTerminateWait() : 15000) &&
            manager->m_managerHandoff.LetGo())
        {
            // Never freed under the thread that still uses it.
            LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                           "CVYXSessionMgr::UnInitialize - The manager thread did not stop; the "
                           "manager is freed when it ends");
        }
        else
        {
            manager->Release();
        }
    }
    manager->Release();
    return VYX_OK;
}

void CVYXSessionMgr::Hold()
{
    ++m_nHolds;
}

void CVYXSessionMgr::Release()
{
    if (m_nHolds.fetch_sub(1) == 1)
    {
        delete this;
    }
}

void CVYXSessionMgr::ManagerThread()
{
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    auto notify = std::make_unique<CVYXUSBNotify>();
    {
        std::lock_guard hold(m_csNotify);
        m_hNotifyWnd = notify->Window();
    }
    m_hListening.Set();
    if (supervisor)
    {
        supervisor->OnThreadEntrance(
            [this]
            {
                std::lock_guard hold(m_csNotify);
                return m_hNotifyWnd ? platform::msg::PostMessageW(m_hNotifyWnd, WM_QUIT, 0, 0) : 0;
            },
            m_managerEnd);
    }
    MSG message;
    while (notify->Window() && platform::msg::GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        platform::msg::TranslateMessage(&message);
        platform::msg::DispatchMessageW(&message);
    }
    {
        std::lock_guard hold(m_csNotify);
        m_hNotifyWnd = nullptr;
    }
    notify.reset();
    if (m_managerHandoff.ThreadEnds(*m_managerEnd))
    {
        LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::ManagerThread - Ended after the shut-down");
        Release();
    }
}

void CVYXSessionMgr::ReadWorkModes()
{
    CString item;
    const bool detect = ReadIniListItem("EXT_WORK_MODE", "Detect", 0, &item) == VYX_OK;
    std::fill(std::begin(m_workModes), std::end(m_workModes), detect ? 0 : 1);
    for (int index = 0;
         ReadIniListItem("EXT_WORK_MODE", detect ? "Detect" : "Ignore", index, &item) == VYX_OK;
         ++index)
    {
        const int mode = std::atoi(item);
        if (mode == 1 || mode == 2)
        {
            m_workModes[mode] = detect ? 1 : 0;
        }
    }
}

// Sessions.

std::shared_ptr<CVYXDeviceSession> CVYXSessionMgr::GetSession(WORD deviceId)
{
    CVYXSessionList::CIterator at(m_sessionList);
    return at.FindDevice(deviceId, true) ? at.GetSession() : nullptr;
}

std::shared_ptr<CVYXDeviceSession> CVYXSessionMgr::FindSessionByLocation(const CString& location)
{
    CVYXSessionList::CIterator at(m_sessionList);
    return at.FindByLocation(location, true) ? at.GetSession() : nullptr;
}

std::unique_ptr<CVYXSessionList::CIterator> CVYXSessionMgr::GetDeviceIterator(WORD deviceId)
{
    auto at = std::make_unique<CVYXSessionList::CIterator>(m_sessionList);
    if (!at->FindDevice(deviceId, true))
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "CVYXSessionMgr::GetDeviceIterator - Unable to find Device");
        return nullptr;
    }
    return at;
}

std::unique_ptr<CVYXSessionList::CIterator>
CVYXSessionMgr::GetDeviceIterator(const CString& devicePath)
{
    auto at = std::make_unique<CVYXSessionList::CIterator>(m_sessionList);
    if (!at->FindByInterfacePath(devicePath, true))
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                       "CVYXSessionMgr::GetDeviceIterator - Unable to find Interface (%s)",
                       devicePath.GetString());
        return nullptr;
    }
    return at;
}

int CVYXSessionMgr::InsertSession(std::shared_ptr<CVYXDeviceSession> session)
{
    if (!session)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "|InsertSession| - NULL session pointer");
        return VYX_FAILED;
    }
    LogCoreMessage(session->GetDeviceId(), VYX_LOG_NORMAL, 2, "|InsertSession| - type = (%#06x)",
                   session->GetSessionType());
    CVYXSessionList::CIterator at(m_sessionList);
    m_sessionList.InsertAfter(at, std::move(session));
    return VYX_OK;
}

int CVYXSessionMgr::DeleteSession(CVYXSessionList::CIterator* iterator)
{
    if (!iterator || !iterator->IsValid())
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "|DeleteSession| - Invalid iterator");
        return VYX_FAILED;
    }
    m_sessionList.Delete(*iterator);
    return VYX_OK;
}

std::shared_ptr<CVYXDeviceSession> CVYXSessionMgr::PopSession(CVYXSessionList::CIterator* iterator)
{
    std::shared_ptr<CVYXDeviceSession> session = iterator ? m_sessionList.Pop(*iterator) : nullptr;
    if (!session)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "|PopSession| - Invalid iterator");
    }
    return session;
}

int CVYXSessionMgr::GetDeviceList(CArray<WORD, WORD>* devices)
{
    return m_sessionList.GetDeviceList(devices);
}

void CVYXSessionMgr::PreInterfaceEnumProcess(const VYXDeviceEvent* event,
                                             VYXDeviceSessionInfo& info,
                                             std::shared_ptr<CVYXDeviceSession>* multi,
                                             int* newMulti)
{
    *newMulti = 0;
    multi->reset();
    info.wDeviceId = 0xFFFF;
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    if (CheckingDual(info))
    {
        std::shared_ptr<CVYXDeviceSession> here = FindSessionByLocation(info.strExtra);
        if (here && here->GetSessionType() == enumSessionType_Multi)
        {
            LogCoreMessage(0xFFFF, 1, 2,
                           "CVYXSessionMgr::PreInterfaceEnumProcess - Multi session exists.");
            *multi = here;
            info.wDeviceId = here->GetDeviceId();
        }
        else if (here)
        {
            info.wDeviceId = here->GetDeviceId();
        }
        else
        {
            info.wDeviceId = ids ? ids->AllocUSBDeviceID(event) : 0xFFFF;
            LogCoreMessage(0xFFFF, 1, 2,
                           "CVYXSessionMgr::PreInterfaceEnumProcess - New multi session needed.");
            *newMulti = 1;
        }
        return;
    }
    info.wDeviceId = ids ? ids->AllocUSBDeviceID(event) : 0xFFFF;
}

int CVYXSessionMgr::AdoptSession(std::shared_ptr<CVYXDeviceSession>* multi,
                                 std::shared_ptr<CVYXDeviceSession> session,
                                 VYXDeviceSessionInfo& info, int newMulti)
{
    // A multi-interface session for the device, the found session (if
    // any) and the new one as its members, in the list in their place.
    auto populate = [&](std::shared_ptr<CVYXDeviceSession> first)
    {
        auto created = std::make_shared<CVYXMultiSession>();
        info.nSessionType = enumSessionType_Multi;
        created->Initialize(info);
        created->SetSessionType(enumSessionType_Multi);
        if ((first && !created->AddSession(first)) || !created->AddSession(session))
        {
            return std::shared_ptr<CVYXMultiSession>();
        }
        return created;
    };
    if (newMulti)
    {
        std::shared_ptr<CVYXMultiSession> created = populate(nullptr);
        if (!created || InsertSession(created) != VYX_OK)
        {
            return VYX_FAILED;
        }
        *multi = created;
        return VYX_OK;
    }
    if (*multi)
    {
        auto* existing = dynamic_cast<CVYXMultiSession*>(multi->get());
        return existing && existing->AddSession(session) ? VYX_OK : VYX_FAILED;
    }
    CVYXSessionList::CIterator here(m_sessionList);
    std::shared_ptr<CVYXDeviceSession> found =
        here.FindByLocation(info.strExtra, true) ? here.GetSession() : nullptr;
    if (!found)
    {
        return InsertSession(session);
    }
    if (found == session)
    {
        return VYX_OK;
    }
    const int foundType = found->GetSessionType();
    const int newType = session->GetSessionType();
    if (foundType == enumSessionType_UsbTestCommand && newType == enumSessionType_UsbTestCommand)
    {
        LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2, "|AdoptSession| - Safely ignored.");
        return VYX_OK;
    }
    if (foundType == enumSessionType_Multi)
    {
        if (newType == enumSessionType_Multi)
        {
            LogCoreMessage(info.wDeviceId, VYX_LOG_ERROR, 2,
                           "|AdoptSession| - Add multi to multi.");
            return VYX_OK;
        }
        LogCoreMessage(info.wDeviceId, VYX_LOG_WARNING, 2,
                       "|AdoptSession| - Populated multi-session exists.");
        auto* existing = static_cast<CVYXMultiSession*>(found.get());
        return existing->AddSession(session) ? VYX_OK : VYX_FAILED;
    }
    if (foundType == enumSessionType_MassStorage)
    {
        return InsertSession(session);
    }
    LogCoreMessage(info.wDeviceId, VYX_LOG_WARNING, 2,
                   "|AdoptSession| - Populating a multi-session.");
    if (!PopSession(&here))
    {
        LogCoreMessage(info.wDeviceId, VYX_LOG_WARNING, 2,
                       "|AdoptSession| - Can not pop up session");
        return VYX_FAILED;
    }
    std::shared_ptr<CVYXMultiSession> created = populate(found);
    if (!created || InsertSession(created) != VYX_OK)
    {
        return VYX_FAILED;
    }
    LogCoreMessage(info.wDeviceId, VYX_LOG_NORMAL, 2,
                   "|AdoptSession| - Popped to populated multi.");
    *multi = created;
    return VYX_OK;
}

void CVYXSessionMgr::OnInterfaceArrival(int kind, CVYXDeviceSession* session,
                                        CVYXDeviceSession* reportingSession)
{
    CheckForInterfaceEvent(session->GetDeviceId(), kind);
    CVYXUSBConfigMgr* switcher = CVYXUSBConfigMgr::GetInstance();
    VYXSwitchParams params;
    switcher->BuildSwitchParams(kind, reportingSession, &params);
    // An interface that a switch replaces at once is reported only when
    // [Configuration] PostIntermediateIntf asks for it.
    if (params.nMode != 1 || GetPostIntermediateIntf())
    {
        const int reported = params.nMode == 2 ? VYX_INTF_HELD_BACK : kind;
        PostNotification(kind == VYX_INTF_MODEM ? WM_VYX_MDMDEVICE_ARRIVAL : WM_VYX_DEVICE_ARRIVAL,
                         session->GetDeviceId(), reported, 0);
    }
    if (params.nMode == 1)
    {
        const int switched = switcher->RunAutoSwitch(reportingSession, &params);
        if (switched != VYX_OK)
        {
            LogCoreMessage(session->GetDeviceId(), VYX_LOG_WARNING, 2,
                           "CVYXSessionMgr::OnInterfaceArrival - Automatic switch answered (%d)",
                           switched);
        }
    }
}

// Per-device requests.

int CVYXSessionMgr::ReadData(WORD deviceId, int handle, int pipe, void* buffer, DWORD* length,
                             DWORD timeoutMs, int readOption)
{
    if (handle == -1)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::ReadData - Invalid handle");
        return VYX_INVALID_ARGUMENT;
    }
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::ReadData - Invalid DeviceId");
        return VYX_UNKNOWN_DEVICE;
    }
    return session->ReadData(handle, pipe, buffer, length, timeoutMs, readOption);
}

int CVYXSessionMgr::WriteData(WORD deviceId, int handle, int pipe, const void* buffer,
                              DWORD* length, DWORD timeoutMs)
{
    if (handle == -1)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::WriteData - Invalid handle");
        return VYX_INVALID_ARGUMENT;
    }
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2, "CVYXSessionMgr::WriteData - Invalid DeviceId");
        return VYX_UNKNOWN_DEVICE;
    }
    return session->WriteData(handle, pipe, buffer, length, timeoutMs) ? VYX_OK : VYX_WRITE_FAILED;
}

int CVYXSessionMgr::FindInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    *handle = -1;
    name = Spaced(name);
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    *handle = session->FindHandleByName(name);
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::FindInterfaceHandle - (%s), handle = (%#x)", name.GetString(),
                   static_cast<unsigned>(*handle));
    return *handle == -1 ? VYX_INTERFACE_NOT_FOUND : VYX_OK;
}

int CVYXSessionMgr::GetInterfaceHandle(WORD deviceId, CString name, int* handle)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    name = Spaced(name);
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2, "CVYXSessionMgr::GetInterfaceHandle - (%s)",
                   name.GetString());
    *handle = -1;
    int result = FindInterfaceHandle(deviceId, name, handle);
    if (result == VYX_INTERFACE_NOT_FOUND && session->GetSessionType() != enumSessionType_Flash)
    {
        LogCoreMessage(deviceId, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::GetInterfaceHandle - (%s) not found, check target mode",
                       name.GetString());
        if (TargetConfigurationForInterface(name) == -1 || GetInterfaceKindByName(name.Str()) == 0)
        {
            result = VYX_NOT_SUPPORTED;
        }
        else
        {
            // The configuration that provides it would be switched to here;
            // this library does not switch configurations.
            LogCoreMessage(deviceId, VYX_LOG_WARNING, 2,
                           "CVYXSessionMgr::GetInterfaceHandle - configuration switches are not "
                           "supported");
        }
    }
    LogCoreMessage(deviceId, result == VYX_OK ? VYX_LOG_NORMAL : VYX_LOG_ERROR, 2,
                   result == VYX_OK ? "CVYXSessionMgr::GetInterfaceHandle - (%s), handle = (%#x)"
                                    : "CVYXSessionMgr::GetInterfaceHandle - (%s) failed",
                   name.GetString(), static_cast<unsigned>(*handle));
    return result;
}

int CVYXSessionMgr::ReleaseInterfaceHandle(WORD deviceId, const CString& name)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->CloseInterfaceByName(Spaced(name)) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::GetNumberOfEndpoints(WORD deviceId, const CString& name, int* count)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CInterface record;
    const int result = session->GetInterfaceByKind(GetInterfaceKindByName(name.Str()), record);
    if (result == VYX_OK)
    {
        *count = record.m_descriptor[2];
    }
    return result;
}

int CVYXSessionMgr::GetInterfaceNumber(WORD deviceId, const CString& name, int* number)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CInterface record;
    const int result = session->GetInterfaceByKind(GetInterfaceKindByName(name.Str()), record);
    if (result == VYX_OK)
    {
        *number = record.m_descriptor[0];
    }
    return result;
}

int CVYXSessionMgr::GetInterfaceDescriptorValue(WORD deviceId, int handle, int field, BYTE* value)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    const unsigned which = field < 0 ? 7u : static_cast<unsigned>(field);
    return session->GetInterfaceDescriptorValue(&handle, &which, value);
}

int CVYXSessionMgr::GetUSBDeviceDescriptor(WORD deviceId, VYXUSBDescriptorRecord* record)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    if (session->IsTransitionPending())
    {
        return VYX_SWITCH_RUNNING;
    }
    return session->GetUSBDeviceDescriptor(record);
}

int CVYXSessionMgr::GetStringDescriptor(WORD deviceId, int kind, BYTE index, CString* text)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CArray<CInterface> interfaces;
    const int listed = session->GetAllInterface(interfaces);
    if (listed != VYX_OK)
    {
        return listed;
    }
    return CVYXUSBUtilities::GetStringDescriptor(interfaces[0].m_strDevicePath, kind, text, index);
}

int CVYXSessionMgr::GetProductString(WORD deviceId, CString* product)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    *product = session->GetProductString();
    return VYX_OK;
}

int CVYXSessionMgr::GetUSBProductID(WORD deviceId, WORD* productId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    CString pid = session->GetPID();
    if (pid.Find("pid_") == 0)
    {
        pid = pid.Mid(4);
    }
    char* end = nullptr;
    *productId = static_cast<WORD>(std::strtoul(pid, &end, 16));
    return !pid.IsEmpty() && end && *end == '\0' ? VYX_OK : VYX_FAILED;
}

int CVYXSessionMgr::GetComPortName(WORD deviceId, CString* portName, const CString& interfaceName)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->GetComPortName(portName, interfaceName) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::GetDevConnectivityInfo(const WORD* deviceId, int info[2])
{
    std::shared_ptr<CVYXDeviceSession> session = deviceId ? GetSession(*deviceId) : nullptr;
    return session ? session->GetDevConnectivityInfo(0, info) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::OpenDevice(WORD deviceId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->SuspendScanning(FALSE) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::SuspendScanning(WORD deviceId)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->SuspendScanning(TRUE) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::WaitforDevice(WORD deviceId, int first, int second)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    return session ? session->WaitForDevice(first, second) : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::ResumeScanning(WORD deviceId, int first, int second)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    session->ResumeScanning(first, second);
    return VYX_OK;
}

int CVYXSessionMgr::ReleaseDevice(WORD deviceId)
{
    std::unique_ptr<CVYXSessionList::CIterator> at = GetDeviceIterator(deviceId);
    std::shared_ptr<CVYXDeviceSession> session = at ? at->GetSession() : nullptr;
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    session->CloseAllInterfaces();
    return DeleteSession(at.get()) == VYX_OK ? VYX_OK : VYX_UNKNOWN_DEVICE;
}

int CVYXSessionMgr::CopyInterfaces(WORD deviceId, bool flashOnly, int* handles, CString* names,
                                   int* count)
{
    std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId);
    if (!session)
    {
        return VYX_UNKNOWN_DEVICE;
    }
    if (!handles || !names || !count)
    {
        return VYX_INVALID_ARGUMENT;
    }
    CArray<CInterface> interfaces;
    const int listed = session->GetAllInterface(interfaces);
    if (listed != VYX_OK)
    {
        return listed;
    }
    std::vector<const CInterface*> kept;
    for (int i = 0; i < interfaces.GetSize(); ++i)
    {
        if (!flashOnly || IsFlashInterfaceName(interfaces[i].m_strName))
        {
            kept.push_back(&interfaces[i]);
        }
    }
    if (static_cast<int>(kept.size()) > *count)
    {
        return VYX_ARRAY_TOO_SMALL;
    }
    for (int i = 0; i < *count; ++i)
    {
        handles[i] = -1;
        names[i].Empty();
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        handles[i] = kept[i]->m_hHandle;
        names[i] = kept[i]->m_strName;
    }
    *count = static_cast<int>(kept.size());
    return kept.empty() ? VYX_NO_INTERFACE : VYX_OK;
}

int CVYXSessionMgr::GetFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    if (!GetSession(deviceId))
    {
        return VYX_UNKNOWN_DEVICE;
    }
    int handle = -1;
    if (GetInterfaceHandle(deviceId, "Corvana Flash", &handle) != VYX_OK)
    {
        return VYX_INTERFACE_NOT_FOUND;
    }
    return FindFlashInterface(deviceId, handles, names, count);
}

int CVYXSessionMgr::FindFlashInterface(WORD deviceId, int* handles, CString* names, int* count)
{
    return CopyInterfaces(deviceId, true, handles, names, count);
}

int CVYXSessionMgr::GetAllInterfaces(WORD deviceId, int* handles, CString* names, int* count)
{
    return CopyInterfaces(deviceId, false, handles, names, count);
}

int CVYXSessionMgr::GetInterfaceMapping(VYXInterfaceMapping* mapping, BOOL enumToString,
                                        WORD deviceId)
{
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::GetInterfaceMapping - eIntf = %d, string = %s, "
                   "bEnumToString = %d",
                   mapping->eIntf, mapping->string.GetString(), enumToString);
    if (enumToString)
    {
        mapping->string.Empty();
        if (deviceId != 0xFFFF)
        {
            if (std::shared_ptr<CVYXDeviceSession> session = GetSession(deviceId))
            {
                LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                               "CVYXSessionMgr::GetInterfaceMapping - eIntf = %d", mapping->eIntf);
                CInterface record;
                if (session->GetInterfaceByKind(mapping->eIntf, record) == VYX_OK)
                {
                    mapping->string = record.m_strName;
                    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                                   "CVYXSessionMgr::GetInterfaceMapping - Got (%s)!",
                                   record.m_strName.GetString());
                    return VYX_OK;
                }
            }
        }
        const char* name = GetInterfaceNameByKind(mapping->eIntf);
        if (!name)
        {
            return VYX_NO_MAPPING;
        }
        mapping->string = name;
        return VYX_OK;
    }
    if (mapping->string.IsEmpty())
    {
        return VYX_INVALID_ARGUMENT;
    }
    const int kind = GetInterfaceKindByName(mapping->string.Str());
    if (kind == 0)
    {
        return VYX_NO_MAPPING;
    }
    mapping->eIntf = kind;
    return VYX_OK;
}

int CVYXSessionMgr::SetSwitchMode(DWORD mode, WORD deviceId)
{
    std::lock_guard hold(m_csSwitchModes);
    m_switchModes[deviceId] = mode;
    return VYX_OK;
}

DWORD CVYXSessionMgr::GetSwitchMode(WORD deviceId)
{
    std::lock_guard hold(m_csSwitchModes);
    auto found = m_switchModes.find(deviceId);
    if (found == m_switchModes.end())
    {
        found = m_switchModes.find(0xFFFF);
    }
    return found == m_switchModes.end() ? kDefaultSwitchMode : found->second;
}

int CVYXSessionMgr::EnableBlankFlashTIROM(const bool* enable)
{
    std::lock_guard hold(m_csBlankFlash);
    m_bBlankFlashTIROM = enable && *enable;
    return VYX_OK;
}

bool CVYXSessionMgr::IsBlankFlashTIROMEnabled()
{
    std::lock_guard hold(m_csBlankFlash);
    return m_bBlankFlashTIROM;
}

// Device-change processing.

bool CVYXSessionMgr::ProcessDeviceNotification(const VYXDeviceNotification* record, bool wait,
                                               DWORD timeoutMs)
{
    if (!record)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                       "CVYXSessionMgr::ProcessDeviceNotification - pNotifyStruct = NULL");
        return false;
    }
    if (record->removal == 1 && !record->devicePath && record->deviceId != 0xFFFF)
    {
        return ReleaseDevice(record->deviceId) == VYX_OK;
    }
    CVYXDeviceNotifier* notifier = CVYXDeviceNotifier::GetNotifier();
    if (!notifier)
    {
        return false;
    }
    auto event = std::make_unique<VYXDeviceEvent>();
    event->dwEvent = record->removal ? kDeviceRemoval : kDeviceArrival;
    event->strName = record->devicePath ? record->devicePath : "";
    event->strClass = platform::base::GuidToUtf8(record->interfaceClass);
    event->strClass.MakeUpper();
    event->wDeviceId = record->deviceId;
    event->dwDeviceType = record->deviceType;
    std::shared_ptr<CVYXEvent> waiter;
    if (wait)
    {
        waiter = std::make_shared<CVYXEvent>(false, false);
        event->pWaiter = waiter;
    }
    event->dwDeadline = platform::base::GetTickCount() + timeoutMs;
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::ProcessDeviceNotification - Adding device to the queue");
    notifier->QueueDeviceEvent(std::move(event));
    return !wait || waiter->Wait(std::max<DWORD>(timeoutMs, 30000));
}

int CVYXSessionMgr::Decide(WORD deviceId, const VYXDeviceNotification* record, DWORD timeoutMs,
                           bool allow)
{
    {
        std::lock_guard hold(m_csProcessDevice);
        m_processDevice[deviceId] = allow;
    }
    return record && ProcessDeviceNotification(record, true, timeoutMs) ? VYX_OK : VYX_NOT_HANDLED;
}

int CVYXSessionMgr::ProcessDevice(WORD deviceId, const VYXDeviceNotification* record,
                                  DWORD timeoutMs)
{
    return Decide(deviceId, record, timeoutMs, true);
}

int CVYXSessionMgr::IgnoreDevice(WORD deviceId, const VYXDeviceNotification* record,
                                 DWORD timeoutMs)
{
    return Decide(deviceId, record, timeoutMs, false);
}

bool CVYXSessionMgr::IsDeviceAllowed(const VYXDeviceEvent& event)
{
    if (event.strClass.CompareNoCase(std::string(platform::device::kClassUsbHub).c_str()) == 0 ||
        g_dwDetectionMode != 1)
    {
        return true;
    }
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    const WORD id = ids ? ids->AllocUSBDeviceID(&event) : 0xFFFF;
    std::lock_guard hold(m_csProcessDevice);
    auto found = m_processDevice.find(id);
    return found != m_processDevice.end() && found->second;
}

bool CVYXSessionMgr::IsWorkModeEnabled(const VYXDeviceEvent& event)
{
    if (event.dwEvent != kDeviceArrival)
    {
        return true;
    }
    // The PC-card host controller of the maker is not on this system's
    // buses: every arrival is of the ordinary USB work mode.
    return m_workModes[1] != 0;
}

bool CVYXSessionMgr::ScanForDeviceInterface(const char* interfaceClass, bool filtered)
{
    CVYXDeviceNotifier* notifier = CVYXDeviceNotifier::GetNotifier();
    if (!notifier)
    {
        return false;
    }
    std::vector<std::string> links = platform::device::PresentInterfaces(interfaceClass);
    if (filtered)
    {
        std::erase_if(links, [](const std::string& link)
                      { return CVYXUSBUtilities::ValidateVendor(CString(link)) != VYX_OK; });
    }
    const auto guid = platform::base::ParseGuid(std::string_view(interfaceClass));
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "GUID[1] = %08x, size = (%d)",
                   guid ? guid->Data1 : 0u, static_cast<int>(links.size()));
    for (const std::string& link : links)
    {
        auto event = std::make_unique<VYXDeviceEvent>();
        event->dwEvent = kDeviceArrival;
        event->strName = link;
        event->strClass = interfaceClass;
        event->strClass.MakeUpper();
        event->dwDeviceType = kDeviceTypeInterface;
        notifier->QueueDeviceEvent(std::move(event));
    }
    return !links.empty();
}

void CVYXSessionMgr::ScanForAllUSBDevices()
{
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "CVYXSessionMgr::ScanForAllUSBDevices");
    ScanForDeviceInterface("{FF242124-3A9C-472B-9242-DD72B57F1594}", true);
    if (GetSwitchMode(0xFFFF) != 0x10000003)
    {
        for (const char* modem : kStartupModemClasses)
        {
            ScanForDeviceInterface(modem, true);
        }
    }
    for (std::string_view later : kLaterClasses)
    {
        ScanForDeviceInterface(std::string(later).c_str(), true);
    }
}

bool CVYXSessionMgr::ScanUSBDriverInterfaces()
{
    return ScanForDeviceInterface(platform::device::kClassPhoneDriver.data(), true);
}

std::shared_ptr<CVYXEvent> CVYXSessionMgr::RegisterInterfaceForEvent(WORD deviceId, int kind)
{
    if (deviceId >= 2000)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "CVYXSessionMgr::RegisterInterfaceForEvent - Invalid DeviceId");
        return nullptr;
    }
    if (kind == 0)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       "CVYXSessionMgr::RegisterInterfaceForEvent - Invalid interface");
        return nullptr;
    }
    std::lock_guard hold(m_csInterfaceEvents);
    InterfaceEventMap& wait = m_interfaceEvents[deviceId];
    if (!wait.pEvent)
    {
        wait.pEvent = std::make_shared<CVYXEvent>(false, false);
    }
    wait.pEvent->Reset();
    wait.intf = kind;
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::RegisterInterfaceForEvent - Set. Intf = (%d)", kind);
    return wait.pEvent;
}

void CVYXSessionMgr::CheckForInterfaceEvent(WORD deviceId, int kind)
{
    if (deviceId >= 2000 || kind == 0)
    {
        LogCoreMessage(deviceId, VYX_LOG_ERROR, 2,
                       deviceId >= 2000
                           ? "CVYXSessionMgr::CheckForInterfaceEvent - Invalid DeviceId"
                           : "CVYXSessionMgr::CheckForInterfaceEvent - Invalid interface");
        return;
    }
    std::lock_guard hold(m_csInterfaceEvents);
    auto found = m_interfaceEvents.find(deviceId);
    if (found != m_interfaceEvents.end() && found->second.intf == kind)
    {
        found->second.pEvent->Set();
        LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                       "CVYXSessionMgr::CheckForInterfaceEvent - Got! Intf = (%d)", kind);
    }
}
