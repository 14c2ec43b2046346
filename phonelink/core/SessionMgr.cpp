// The session manager: its life (start, the manager thread, the end),
// the device sessions it holds, the discovery scans and what it does when a
// device arrives, leaves or asks how to be handled. The requests of one
// device go to SessionMgrRequests.cpp.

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

// Only the value 1 makes IsDeviceAllowed consult the per-device decisions; with any other value it
// lets every device through.
std::atomic<DWORD> g_dwDetectionMode{0};

namespace
{
// Guards the pointer below, not the manager's life: GetInstance takes no hold for its caller.
std::mutex g_managerLock;
CVYXSessionMgr* g_manager = nullptr;

// The answer of GetSwitchMode when neither the device nor the 0xFFFF default has an entry.
constexpr DWORD kDefaultSwitchMode = 0x10000000;
// How long start-up waits for the manager thread to listen: a loaded
// machine may take seconds to run a new thread, and one that never gets
// there does not hold the client up for ever.
constexpr DWORD kListeningWaitMs = 30000;
// ScanForAllUSBDevices leaves these six out when the default switch mode is 0x10000003.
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
} // namespace

CVYXSessionMgr::~CVYXSessionMgr() = default;

CVYXSessionMgr* CVYXSessionMgr::GetInstance()
{
    std::lock_guard hold(g_managerLock);
    return g_manager;
}

// The first call creates the manager and starts its threads. A later call keeps the first call's
// scan flags and blank-flash setting, but still applies the switch mode, the work modes and the id
// mode, and runs the scans again.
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
        // VYX_SCAN_NONE wins over the other flags. With VYX_SCAN_USB_NETWORK alone no manager
        // thread is started, though the network scan below still runs.
        if (!(scanFlags & VYX_SCAN_NONE) && (scanFlags & (VYX_SCAN_USB | VYX_SCAN_SERIAL)))
        {
            // Must exist before the thread starts, as ManagerThread hands it to the supervisor and
            // dereferences it when it ends.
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
    // Stored under 0xFFFF, the entry GetSwitchMode falls back to. It has to precede the scans,
    // since ScanForAllUSBDevices chooses its classes by it.
    manager->SetSwitchMode(defaultMode, 0xFFFF);
    manager->ReadWorkModes();
    const int ids = CVYXDeviceIdMgr::Initialize(static_cast<int>(deviceIdMode));
    // A failure returns before any scan, but the manager stays published, so UnInitialize still
    // finds it to end.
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
    // Set before the scans queue their arrivals, because it decides which interfaces are reported.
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

// Ends things in a fixed order: the device-change thread, the published pointer, the manager
// thread, then the manager itself. Each thread that might outlive its wait gets a hold of its own
// first, so the last one out frees the manager. Without a manager, the notifier is still deleted
// and the answer is VYX_OK.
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
    // The hold for the device-change thread is dropped exactly once: here if the thread ended,
    // otherwise by leftEnds when it does.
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
        // Cleared only after the attempt to stop the device-change thread, so GetInstance still
        // answers for that thread while it finishes its work.
        std::lock_guard hold(g_managerLock);
        g_manager = nullptr;
    }
    if (manager->m_managerThread.joinable())
    {
        {
            // ManagerThread clears the handle under this lock before it destroys the window, so a
            // handle seen here belongs to a live window.
            std::lock_guard hold(manager->m_csNotify);
            if (manager->m_hNotifyWnd)
            {
                platform::msg::PostMessageW(manager->m_hNotifyWnd, WM_QUIT, 0, 0);
            }
        }
        CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
        manager->Hold();
        // The extra hold passes to the thread only if the wait failed and LetGo agrees. If the
        // thread ended in time, or LetGo answers false, the hold is dropped here instead;
        // ManagerThread makes the matching choice through ThreadEnds.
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
    // No Hold in this function matches this one. It gives up the manager's own hold, so the
    // manager is deleted here unless a thread let go of above still has one.
    manager->Release();
    return VYX_OK;
}

void CVYXSessionMgr::Hold()
{
    ++m_nHolds;
}

// fetch_sub answers the count before the subtraction: with two holds the first call sees 2 and
// leaves the manager alone, the second sees 1 and deletes it. A caller must not touch the manager
// afterwards unless it has another hold.
void CVYXSessionMgr::Release()
{
    if (m_nHolds.fetch_sub(1) == 1)
    {
        delete this;
    }
}

// Creates the notification window, pumps its messages and destroys it, all on this one thread,
// because window messages are delivered to the thread that made the window.
void CVYXSessionMgr::ManagerThread()
{
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    auto notify = std::make_unique<CVYXUSBNotify>();
    {
        std::lock_guard hold(m_csNotify);
        m_hNotifyWnd = notify->Window();
    }
    // Set after the handle is stored, and even when no window could be made, so Initialize does
    // not sit out its full wait. Without a window the loop below is skipped and the thread ends.
    m_hListening.Set();
    if (supervisor)
    {
        // Gives the supervisor its own way to stop this thread. The callback answers 0 once the
        // window is gone.
        supervisor->OnThreadEntrance(
            [this]
            {
                std::lock_guard hold(m_csNotify);
                return m_hNotifyWnd ? platform::msg::PostMessageW(m_hNotifyWnd, WM_QUIT, 0, 0) : 0;
            },
            m_managerEnd);
    }
    MSG message;
    // Greater than zero, not just non-zero: GetMessageW answers 0 for WM_QUIT and -1 for an error,
    // and both must end the loop.
    while (notify->Window() && platform::msg::GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        platform::msg::TranslateMessage(&message);
        platform::msg::DispatchMessageW(&message);
    }
    {
        // The handle goes before the window does; in the other order UnInitialize or the
        // supervisor could post to a destroyed window.
        std::lock_guard hold(m_csNotify);
        m_hNotifyWnd = nullptr;
    }
    notify.reset();
    // True when UnInitialize has stopped waiting and left its hold to this thread. Release may
    // delete the manager, so it comes last and no member is used after it.
    if (m_managerHandoff.ThreadEnds(*m_managerEnd))
    {
        LogCoreMessage(0xFFFF, VYX_LOG_WARNING, 2,
                       "CVYXSessionMgr::ManagerThread - Ended after the shut-down");
        Release();
    }
}

// Works as an allow list if Detect has a first entry, otherwise as a deny list from Ignore. Detect
// with only 2 gives mode 1 off and mode 2 on; Ignore with only 1 gives the same; with neither
// list, every mode is on.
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
        // atoi answers 0 for text that is no number, so such entries are dropped here along with
        // modes out of range.
        if (mode == 1 || mode == 2)
        {
            m_workModes[mode] = detect ? 1 : 0;
        }
    }
}

// Sessions.

std::shared_ptr<CVYXDeviceSession> CVYXSessionMgr::GetSession(WORD deviceId)
{
    // The search and GetSession lock separately. If another thread removes the session between
    // them the answer is null, just as for an unknown id, so a caller needs only one test. The
    // returned pointer keeps the session alive after it leaves the list.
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
    // The iterator is for callers that go on to delete or pop the session. It does not pin the
    // session in the list: another thread may still unlink it, after which IsValid answers false.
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

// Null is refused because searches dereference the session of each node they visit. Nothing here
// looks for a duplicate; AdoptSession does that by location.
int CVYXSessionMgr::InsertSession(std::shared_ptr<CVYXDeviceSession> session)
{
    if (!session)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "|InsertSession| - NULL session pointer");
        return VYX_FAILED;
    }
    LogCoreMessage(session->GetDeviceId(), VYX_LOG_NORMAL, 2, "|InsertSession| - type = (%#06x)",
                   session->GetSessionType());
    // A fresh iterator stands on the head, so the new session goes to the front and searches meet
    // the newest session first.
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

// Unlike DeleteSession, this leaves the session unmarked, so it can go on working elsewhere, as
// when AdoptSession moves it into a multi-session.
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

// Settles the device id and whether a multi-session is involved, before the interface gets a
// session. The results are meant for AdoptSession, which takes multi and newMulti as given here.
// info.strExtra must already hold the location, as it is the search key.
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
        // A session already at this location lends its id, so a further interface of the same
        // device does not get a new one.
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
            // Neither multi nor newMulti is set in this case; AdoptSession finds the single
            // session by location again and turns it into a multi-session then.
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

// Puts a new session in the list, alone or as a member of a multi-session. It tries in order: a
// new multi if asked for, the multi passed in, and last whatever session the list holds at the
// location. VYX_OK does not always mean that the session was stored, as some duplicates are
// dropped.
int CVYXSessionMgr::AdoptSession(std::shared_ptr<CVYXDeviceSession>* multi,
                                 std::shared_ptr<CVYXDeviceSession> session,
                                 VYXDeviceSessionInfo& info, int newMulti)
{
    // A multi-interface session for the device, the found session (if
    // any) and the new one as its members, in the list in their place.
    auto populate = [&](std::shared_ptr<CVYXDeviceSession> first)
    {
        auto created = std::make_shared<CVYXMultiSession>();
        // info is the caller's own, so its session type stays Multi after this.
        info.nSessionType = enumSessionType_Multi;
        created->Initialize(info);
        created->SetSessionType(enumSessionType_Multi);
        // A null first is skipped, which gives a multi with one member. If either add fails the
        // whole multi is given up and the caller sees null.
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
        // A member that took another interface of the device is adopted already.
        auto* existing = dynamic_cast<CVYXMultiSession*>(multi->get());
        return existing && (existing->IndexOfMember(session.get()) >= 0 ||
                            existing->AddSession(session))
                   ? VYX_OK
                   : VYX_FAILED;
    }
    // This iterator stays on the found session, so the PopSession further down removes that one
    // without a second search.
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
    // The session found stays and the new one is not stored, though the answer is still VYX_OK.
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
        // The unchecked cast relies on the type value: enumSessionType_Multi may be set only on a
        // CVYXMultiSession.
        auto* existing = static_cast<CVYXMultiSession*>(found.get());
        return existing->AddSession(session) ? VYX_OK : VYX_FAILED;
    }
    // A mass-storage session is not combined: the new one is listed beside it, so the location
    // then has two sessions and a search by location meets the newer one first.
    if (foundType == enumSessionType_MassStorage)
    {
        return InsertSession(session);
    }
    LogCoreMessage(info.wDeviceId, VYX_LOG_WARNING, 2,
                   "|AdoptSession| - Populating a multi-session.");
    // The single session has to leave the list before the multi takes its place, or both would
    // answer for the location. found keeps it alive in between.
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

// Wakes whoever waits for the interface, tells the client, then runs an automatic switch, in that
// order. BuildSwitchParams chooses the mode: 1 switches at once, 2 reports the interface as held
// back, and other modes report it as it is.
void CVYXSessionMgr::OnInterfaceArrival(int kind, CVYXDeviceSession* session,
                                        CVYXDeviceSession* reportingSession)
{
    // Comes first and without conditions, so a waiter is woken even when the client's notification
    // is suppressed below.
    CheckForInterfaceEvent(session->GetDeviceId(), kind);
    CVYXUSBConfigMgr* switcher = CVYXUSBConfigMgr::GetInstance();
    VYXSwitchParams params;
    switcher->BuildSwitchParams(kind, reportingSession, &params);
    // An interface that a switch replaces at once is reported only when
    // [Configuration] PostIntermediateIntf asks for it.
    if (params.nMode != 1 || GetPostIntermediateIntf())
    {
        // Only the reported kind changes; the message still follows the real one. A modem in mode
        // 2 goes out as WM_VYX_MDMDEVICE_ARRIVAL with VYX_INTF_HELD_BACK.
        const int reported = params.nMode == 2 ? VYX_INTF_HELD_BACK : kind;
        PostNotification(kind == VYX_INTF_MODEM ? WM_VYX_MDMDEVICE_ARRIVAL : WM_VYX_DEVICE_ARRIVAL,
                         session->GetDeviceId(), reported, 0);
    }
    if (params.nMode == 1)
    {
        // A failed switch is only logged, as the arrival itself has been dealt with by now.
        const int switched = switcher->RunAutoSwitch(reportingSession, &params);
        if (switched != VYX_OK)
        {
            LogCoreMessage(session->GetDeviceId(), VYX_LOG_WARNING, 2,
                           "CVYXSessionMgr::OnInterfaceArrival - Automatic switch answered (%d)",
                           switched);
        }
    }
}

// Device id 0xFFFF sets the default for devices without an entry of their own; a second call for
// the same id replaces the mode.
int CVYXSessionMgr::SetSwitchMode(DWORD mode, WORD deviceId)
{
    std::lock_guard hold(m_csSwitchModes);
    m_switchModes[deviceId] = mode;
    return VYX_OK;
}

// With A stored for 0xFFFF and B for device 3, device 3 gets B and device 4 gets A.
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
    // A null pointer turns the setting off, the same as a pointer to false.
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
    // A removal that names a device but no path skips the queue: the device is released on the
    // calling thread, and wait and timeoutMs play no part.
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
    // Any non-zero removal counts here, while the shortcut above needs exactly 1.
    event->dwEvent = record->removal ? kDeviceRemoval : kDeviceArrival;
    event->strName = record->devicePath ? record->devicePath : "";
    event->strClass = platform::base::GuidToUtf8(record->interfaceClass);
    event->strClass.MakeUpper();
    event->wDeviceId = record->deviceId;
    event->dwDeviceType = record->deviceType;
    std::shared_ptr<CVYXEvent> waiter;
    if (wait)
    {
        // Shared between the event and this call, so a caller that times out can leave while the
        // queued event still has a valid object to signal.
        waiter = std::make_shared<CVYXEvent>(false, false);
        event->pWaiter = waiter;
    }
    event->dwDeadline = platform::base::GetTickCount() + timeoutMs;
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::ProcessDeviceNotification - Adding device to the queue");
    notifier->QueueDeviceEvent(std::move(event));
    // Without wait, true means only that the event was queued. With it, the wait lasts at least 30
    // seconds: a timeoutMs of 5000 puts the deadline 5 seconds ahead but waits up to 30, while
    // 60000 gives 60 for both.
    return !wait || waiter->Wait(std::max<DWORD>(timeoutMs, 30000));
}

int CVYXSessionMgr::Decide(WORD deviceId, const VYXDeviceNotification* record, DWORD timeoutMs,
                           bool allow)
{
    {
        // Recorded before the event is queued, so IsDeviceAllowed finds the decision when it looks
        // at that event. The lock ends with this block; held through the wait below, it would
        // block IsDeviceAllowed on another thread.
        std::lock_guard hold(m_csProcessDevice);
        m_processDevice[deviceId] = allow;
    }
    // The decision is kept even when this answers VYX_NOT_HANDLED for a null record or a failed
    // wait.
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
    // Stores false rather than erasing the entry; IsDeviceAllowed treats both alike.
    return Decide(deviceId, record, timeoutMs, false);
}

// Hubs pass in every mode. In detection mode 1 other devices are refused until ProcessDevice has
// allowed their id, so a device without a decision stays out.
bool CVYXSessionMgr::IsDeviceAllowed(const VYXDeviceEvent& event)
{
    if (event.strClass.CompareNoCase(std::string(platform::device::kClassUsbHub).c_str()) == 0 ||
        g_dwDetectionMode != 1)
    {
        return true;
    }
    CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
    // The id is obtained before the lock is taken, so m_csProcessDevice is held just for the
    // lookup.
    const WORD id = ids ? ids->AllocUSBDeviceID(&event) : 0xFFFF;
    std::lock_guard hold(m_csProcessDevice);
    auto found = m_processDevice.find(id);
    return found != m_processDevice.end() && found->second;
}

bool CVYXSessionMgr::IsWorkModeEnabled(const VYXDeviceEvent& event)
{
    // Only arrivals are filtered; a removal passes whatever the work modes say.
    if (event.dwEvent != kDeviceArrival)
    {
        return true;
    }
    // The PC-card host controller of the maker is not on this system's
    // buses: every arrival is of the ordinary USB work mode.
    return m_workModes[1] != 0;
}

// Queues an arrival for each interface already present, so devices plugged in earlier take the
// same path as new ones. True means that at least one was queued, not that it has been handled;
// false also covers a missing notifier.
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
        // Drops links whose vendor is not accepted, before the count is logged and the answer
        // formed.
        std::erase_if(links, [](const std::string& link)
                      { return CVYXUSBUtilities::ValidateVendor(CString(link)) != VYX_OK; });
    }
    // Parsed for the log line alone; a class that does not parse is logged as 0.
    const auto guid = platform::base::ParseGuid(std::string_view(interfaceClass));
    LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "GUID[1] = %08x, size = (%d)",
                   guid ? guid->Data1 : 0u, static_cast<int>(links.size()));
    for (const std::string& link : links)
    {
        auto event = std::make_unique<VYXDeviceEvent>();
        event->dwEvent = kDeviceArrival;
        event->strName = link;
        event->strClass = interfaceClass;
        // Upper case as in ProcessDeviceNotification, so the class text has one form whichever way
        // an event was made.
        event->strClass.MakeUpper();
        event->dwDeviceType = kDeviceTypeInterface;
        notifier->QueueDeviceEvent(std::move(event));
    }
    return !links.empty();
}

// The classes are queued one after another, so their order here is the order in which the arrivals
// enter the queue.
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
        // A string_view need not end in a null character, hence the copy; the temporary lives
        // until the call returns.
        ScanForDeviceInterface(std::string(later).c_str(), true);
    }
}

// A rescan of one class only, which is also the first of kLaterClasses.
bool CVYXSessionMgr::ScanUSBDriverInterfaces()
{
    return ScanForDeviceInterface(platform::device::kClassPhoneDriver.data(), true);
}

// Each device has one entry, so registering again replaces the awaited kind and hands back the
// same event object. Call it before starting whatever makes the interface appear: an arrival that
// comes earlier is not remembered.
std::shared_ptr<CVYXEvent> CVYXSessionMgr::RegisterInterfaceForEvent(WORD deviceId, int kind)
{
    // Ids up to 1999 are accepted; this also refuses 0xFFFF, the value for no device.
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
    // Clears a signal left by an earlier arrival, which would otherwise end the new wait at once.
    wait.pEvent->Reset();
    wait.intf = kind;
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                   "CVYXSessionMgr::RegisterInterfaceForEvent - Set. Intf = (%d)", kind);
    return wait.pEvent;
}

// Signals the waiter if this is the kind it registered for. The entry stays afterwards, so a later
// arrival of the same kind sets the event again until another kind is registered.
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
        // An entry in the map has its event already, because RegisterInterfaceForEvent creates
        // both under this same lock.
        found->second.pEvent->Set();
        LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2,
                       "CVYXSessionMgr::CheckForInterfaceEvent - Got! Intf = (%d)", kind);
    }
}
