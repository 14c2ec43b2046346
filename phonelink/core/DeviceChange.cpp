/*
 * Takes device events from a queue on one thread and turns them into sessions and notifications.
 * QueueDeviceEvent feeds DeviceChangeNotice, which sends each event to the detection handling in
 * mode 2 and otherwise, if the session manager admits it, to HandleDeviceNotification. That one
 * filters the event, picks an arrival handler by interface class or passes a removal to
 * DeviceRemoval. The arrival handlers settle a device id, announce the device, fill a session and
 * give it to the session manager. At shut-down exactly one side frees the notifier:
 * DeleteNotifier, or the thread itself when it outlasts the wait.
 */
#include "phonelink/core/DeviceChange.h"

#include "phonelink/core/DetectionSession.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/InterfaceRules.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/MultiSession.h"
#include "phonelink/core/SSSession.h"
#include "phonelink/core/SerialArrivals.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/Supervisor.h"
#include "phonelink/core/TIUSBSession.h"
#include "phonelink/core/USBConfigMgr.h"
#include "phonelink/core/USBSession.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/core/WenkSocketSession.h"
#include "platform/base/time.h"
#include "platform/device/identity.h"

namespace dev = platform::device;

namespace
{
// Guards the pointer below, not the notifier's queue, which has its own m_opLock.
std::mutex g_notifierLock;
CVYXDeviceNotifier* g_notifier = nullptr;
// Written by the device-change thread and read through LastEventTime, hence atomic. It stays 0
// until the first event is taken.
std::atomic<DWORD> g_lastEventTime{0};

constexpr const char* kClassStillImageSpec = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr const char* kClassMtp = "{F33FDC04-D1AC-4E8E-9A30-19BBD4B108AE}";
constexpr const char* kClassHid = "{4D1E55B2-F16F-11CF-88CB-001111000030}";

// Interface classes whose sessions this library does not build: the
// maker's modem drivers of the overlapped-port family (no Linux driver
// offers them).
constexpr const char* kUnsupportedClasses[] = {
    "{377A488A-350B-4F24-997D-A97B798F93FA}",
    "{F0F93469-A69A-490E-A830-4ABAECEA1AF6}",
};

bool IsClass(const CString& interfaceClass, std::string_view guid)
{
    // A plain text comparison, so the braces and dashes must agree and only letter case is
    // ignored. The copy into a string supplies the terminator that a string_view does not promise.
    return interfaceClass.CompareNoCase(std::string(guid).c_str()) == 0;
}

// Where an interface of the maker's USB driver goes: a test-command session
// of the device to reuse, else a new one with the device id it takes
// (0xFFFF: a new id); the device's multi-interface session, or the request
// for a new one. A dual device keeps all its sessions in one
// multi-interface session: another session of the device already there
// becomes a member of one beside the new session.
struct R4VPlace
{
    std::shared_ptr<CVYXDeviceSession> reused;
    std::shared_ptr<CVYXDeviceSession> multi;
    WORD inheritedId = 0xFFFF;
    int newMulti = 0;
};

R4VPlace FindR4VPlace(const VYXDeviceSessionInfo& info, const CString& location)
{
    R4VPlace place;
    std::shared_ptr<CVYXDeviceSession> here =
        CVYXSessionMgr::GetInstance()->FindSessionByLocation(location);
    // For a device that is not dual, whatever session is at the location is reused. For a dual one
    // it depends on the session found: a multi-interface session is searched for a test-command
    // member, a lone test-command session is reused, and any other leads to a new session.
    const bool dual = CheckingDual(info);
    if (dual && !here)
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hR4V| - New multi session needed.");
        place.newMulti = 1;
        return place;
    }
    if (auto* multi = dual ? dynamic_cast<CVYXMultiSession*>(here.get()) : nullptr)
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hR4V| - Multi session exist.");
        place.multi = here;
        multi->GetMemberByType(enumSessionType_UsbTestCommand, &place.reused);
    }
    else if (here && (!dual || here->GetSessionType() == enumSessionType_UsbTestCommand))
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hR4V| - R4V session exist.");
        place.reused = here;
    }
    if (!place.reused)
    {
        LogCoreMessage(0xFFFF, 1, 2, "|hR4V| - New R4V session needed.");
        // The new session takes the id of the one already at the location, so both stand for the
        // same device. With nothing there it stays 0xFFFF and OnR4VArrival allocates an id.
        place.inheritedId = here ? here->GetDeviceId() : WORD(0xFFFF);
    }
    return place;
}
} // namespace

// The steps every arrival handler shares.

void DeviceChange::Announce(VYXMessage message, WORD deviceId)
{
    PostNotification(VYXMessageNumber(message), deviceId, 0, 0);
}

// Fills info, multi and newMulti for the later call of Adopt, which needs them as they come out of
// here. On false there is no valid id, so the caller must stop before it announces anything.
bool DeviceChange::Preamble(const char* tag, const CString& text, VYXDeviceEvent* event,
                            VYXDeviceSessionInfo& info, std::shared_ptr<CVYXDeviceSession>& multi,
                            int& newMulti)
{
    info = DeviceChange::GetDeviceSessionInfo(*event);
    info.strExtra = text;
    CVYXSessionMgr::GetInstance()->PreInterfaceEnumProcess(event, info, &multi, &newMulti);
    if (info.wDeviceId == 0xFFFF)
    {
        LogCoreMessage(0xFFFF, 1, 2, "%s - Unable to get a valid device id.", tag);
        return false;
    }
    return true;
}

// Callers have announced the preconnect by now, so a failure is answered with a predisconnect for
// the same id. The 1 on success makes DeviceChangeNotice request a refresh.
int DeviceChange::Adopt(std::shared_ptr<CVYXDeviceSession> session, VYXDeviceSessionInfo& info,
                        std::shared_ptr<CVYXDeviceSession> multi, int newMulti, int kind)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (manager->AdoptSession(&multi, session, info, newMulti) != VYX_OK)
    {
        Announce(enumVYXMessage_DevicePredisconnect, info.wDeviceId);
        return 0;
    }
    // AdoptSession gets the address of multi and may set it, so the owner is chosen only now: the
    // multi-interface session if there is one, else the session itself.
    manager->OnInterfaceArrival(kind, session.get(), multi ? multi.get() : session.get());
    return 1;
}

// The notifier and its thread.

bool CVYXDeviceNotifier::Initialize()
{
    std::lock_guard hold(g_notifierLock);
    if (g_notifier)
    {
        return true;
    }
    auto* notifier = new (std::nothrow) CVYXDeviceNotifier();
    if (!notifier)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXSession::Initialize - Failed to create session instance");
        return false;
    }
    // Checked before the thread starts, because its loop waits on both events.
    if (!notifier->m_hDeviceEvent.IsValid() || !notifier->m_hTermEvent.IsValid())
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXSession::Initialize - Failed to create m_pDeviceEvent");
        delete notifier;
        return false;
    }
    // Must exist before the thread does: the thread hands it to the supervisor as one of its first
    // steps.
    notifier->m_end = std::make_shared<CVYXThreadEnd>();
    notifier->m_thread = std::thread([notifier] { notifier->DeviceChangeNotice(); });
    // Published after the thread has started but under the same lock, so a GetNotifier call made
    // from the new thread waits and then sees the pointer.
    g_notifier = notifier;
    return true;
}

CVYXDeviceNotifier* CVYXDeviceNotifier::GetNotifier()
{
    std::lock_guard hold(g_notifierLock);
    return g_notifier;
}

// True means that the notifier is gone, or that there was none. False means that its thread still
// runs; that thread then calls leftEnds and frees the notifier when it finishes.
bool CVYXDeviceNotifier::DeleteNotifier(std::function<void()> leftEnds)
{
    CVYXDeviceNotifier* notifier = nullptr;
    {
        std::lock_guard hold(g_notifierLock);
        notifier = g_notifier;
        // Cleared first, so that from here on GetNotifier gives null while the thread winds down.
        g_notifier = nullptr;
    }
    if (!notifier)
    {
        return true;
    }
    notifier->SignalTerminate();
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    // Without a supervisor the wait is 15000 ms.
    const DWORD wait = supervisor ? supervisor->GetThreadTerminateWait() : 15000;
    if (notifier->m_end->Wait(wait))
    {
        notifier->m_thread.join();
        delete notifier;
        return true;
    }
    // Still inside a handler: left running with what it uses, never killed.
    notifier->m_thread.detach();
    // Stored before LetGo, since after that the thread may call it and delete the notifier at any
    // moment. The thread is already detached, as destroying a joinable std::thread ends the
    // process.
    notifier->m_leftEnds = std::move(leftEnds);
    if (!notifier->m_handoff.LetGo())
    {
        delete notifier; // it ended meanwhile
        return true;
    }
    LogCoreMessage(0xFFFF, 2, 2, "CVYXSession::DeleteNotifier - device-change thread left running");
    return false;
}

void CVYXDeviceNotifier::QueueDeviceEvent(std::unique_ptr<VYXDeviceEvent> event)
{
    {
        std::lock_guard hold(m_opLock);
        if (event)
        {
            // Stamped on queueing, so LastEventTime tells when an event came in and not when its
            // handling began.
            event->dwQueuedAt = platform::base::GetTickCount();
        }
        m_deviceEvents.push_back(std::move(event));
    }
    // The thread may have taken the event before this Set. It then wakes to an empty queue, resets
    // the event and waits again.
    m_hDeviceEvent.Set();
}

int CVYXDeviceNotifier::SignalTerminate()
{
    m_hTermEvent.Set();
    return 0;
}

DWORD CVYXDeviceNotifier::LastEventTime()
{
    return g_lastEventTime.load();
}

namespace
{
// One pointer for each thread, set only by DeviceChangeNotice. Code that calls StopEvent on
// another thread gets null and must allow for that.
thread_local CVYXEvent* t_stopEvent = nullptr;
}

CVYXEvent* DeviceChange::StopEvent()
{
    return t_stopEvent;
}

// Handles one event per round until termination is signalled. Events still queued at that point
// are dropped unhandled.
void CVYXDeviceNotifier::DeviceChangeNotice()
{
    t_stopEvent = &m_hTermEvent;
    if (CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance())
    {
        supervisor->OnThreadEntrance([this] { return SignalTerminate(); }, m_end);
    }
    for (;;)
    {
        std::unique_ptr<VYXDeviceEvent> event;
        bool empty = false;
        {
            std::lock_guard hold(m_opLock);
            empty = m_deviceEvents.empty();
        }
        if (empty)
        {
            LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::DeviceChangeNotice - DeviceQ size = (0)");
            const HANDLE handles[2] = {m_hTermEvent.Handle(), m_hDeviceEvent.Handle()};
            platform::sync::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        }
        // Tested in every round, also when the queue was not empty and the wait was skipped, so a
        // long queue does not delay the shut-down beyond the handler now running.
        if (m_hTermEvent.Wait(0))
        {
            break;
        }
        {
            std::lock_guard hold(m_opLock);
            if (m_deviceEvents.empty())
            {
                // Reset under m_opLock while the queue is empty. QueueDeviceEvent pushes under
                // that lock and sets the event afterwards, so an arrival after this point sets it
                // again and no wake-up is lost.
                m_hDeviceEvent.Reset();
                continue;
            }
            LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::DeviceChangeNotice - DeviceQ size = (%i)",
                           static_cast<int>(m_deviceEvents.size()));
            // Taken out under the lock but handled outside it, so new events can be queued while a
            // slow handler runs.
            event = std::move(m_deviceEvents.front());
            m_deviceEvents.pop_front();
        }
        // QueueDeviceEvent accepts a null event. It wakes the loop and goes no further than this.
        if (!event)
        {
            LogCoreMessage(0xFFFF, 2, 2, "CVYXSession::DeviceChangeNotice - NULL devdata");
            continue;
        }
        g_lastEventTime = event->dwQueuedAt;
        CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
        // Mode 2 skips the work-mode and allowed-device checks, which apply only to the normal
        // handling below.
        if (g_dwDetectionMode == 2)
        {
            DeviceChange::HandleDetectionNotification(event.get());
        }
        else if (manager && manager->IsWorkModeEnabled(*event) && manager->IsDeviceAllowed(*event))
        {
            if (DeviceChange::HandleDeviceNotification(event.get()) != 0)
            {
                if (CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance())
                {
                    supervisor->RequestRefresh(nullptr);
                }
            }
        }
        else
        {
            LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::DeviceChangeNotice - Ignored device (%s)",
                           event->strName.GetString());
        }
        // Reached for ignored events too, so a waiter is not held up by a device nobody handles.
        // Once the deadline has passed the waiter is no longer touched.
        if (event->pWaiter && platform::base::GetTickCount() < event->dwDeadline)
        {
            event->pWaiter->Set();
        }
        std::lock_guard hold(m_opLock);
        if (m_deviceEvents.empty())
        {
            m_hDeviceEvent.Reset();
        }
    }
    LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::DeviceChangeNotice - m_pTermEvent triggered");
    {
        std::lock_guard hold(m_opLock);
        m_deviceEvents.clear();
    }
    // True when DeleteNotifier has given up waiting and left the notifier to this thread. No
    // member may be touched after the delete.
    if (m_handoff.ThreadEnds(*m_end))
    {
        LogCoreMessage(0xFFFF, 2, 2, "CVYXSession::DeviceChangeNotice - Ended after the shut-down");
        if (m_leftEnds)
        {
            m_leftEnds();
        }
        delete this;
    }
}

// The dispatch.

void DeviceChange::GetKindForClass(const CString& interfaceClass, int* kind, int* sessionType)
{
    struct Row
    {
        std::string_view guid;
        int kind;
        int type;
    };
    static constexpr Row kRows[] = {
        {dev::kClassDisk, VYX_INTF_MSD, enumSessionType_MassStorage},
        {kClassStillImageSpec, VYX_INTF_PTP, enumSessionType_Ptp},
        {kClassMtp, VYX_INTF_MTP, enumSessionType_Mtp},
        {dev::kClassPortableDevice, VYX_INTF_MTP, enumSessionType_Mtp},
        {kClassHid, VYX_INTF_HID, enumSessionType_Hid},
    };
    *kind = 0;
    *sessionType = 0;
    // Both outputs are already 0, so a class without a row gives 0 and 0. HandleDeviceNotification
    // relies on that to go on to the classes with handlers of their own.
    for (const Row& row : kRows)
    {
        if (IsClass(interfaceClass, row.guid))
        {
            *kind = row.kind;
            *sessionType = row.type;
        }
    }
}

VYXDeviceSessionInfo DeviceChange::GetDeviceSessionInfo(const VYXDeviceEvent& event)
{
    VYXDeviceSessionInfo info;
    info.strDevicePath = event.strName;
    // A failure is only logged, and the rest of the info is still filled in.
    if (CVYXUSBUtilities::GetPIDFromSymbolicName(event.strName, &info.strPID) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXSession::GetDeviceSessionInfo - Invalid PID");
    }
    info.strPID.MakeLower();
    // A network adapter whose PID begins with 7: pid_7001 matches, pid_1700 does not. For these
    // neither the interface nor the configuration string is read. The search needs the lower case
    // made above.
    const bool flagged =
        IsClass(event.strClass, dev::kClassNetworkAdapter) && info.strPID.Find("pid_7") >= 0;
    info.strProduct = CVYXUSBUtilities::StringOf(event.strName, 1);
    CString lowerPath = event.strName;
    lowerPath.MakeLower();
    // Storage paths get a fixed interface name instead of one read from the device.
    if (lowerPath.Find("usbstor") >= 0)
    {
        info.strInterface = "Corvana MSD Interface";
    }
    else if (!flagged)
    {
        info.strInterface = CVYXUSBUtilities::StringOf(event.strName, 512);
    }
    // A flash interface leaves the configuration empty. OnR4VArrival checks for flash first and so
    // does not judge that empty text.
    if (!IsFlashInterfaceName(info.strInterface) && !flagged)
    {
        info.strConfiguration = CVYXUSBUtilities::StringOf(event.strName, 256);
        info.strConfiguration.Trim();
    }
    LogCoreMessage(0xFFFF, 1, 2, "ProdDesc = (%s) ", info.strProduct.GetString());
    LogCoreMessage(0xFFFF, 1, 2, "ConfDesc = (%s) ", info.strConfiguration.GetString());
    LogCoreMessage(0xFFFF, 1, 2, "IntfDesc = (%s) ", info.strInterface.GetString());
    if (info.strProduct.IsEmpty() && lowerPath.Find("vid_e3a6") >= 0)
    {
        info.strProduct = "Corvana Device";
    }
    return info;
}

int DeviceChange::HandleDeviceNotification(VYXDeviceEvent* event)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (!manager)
    {
        return 0;
    }
    // Changes the event itself, and path below refers to it, so the handlers and the sessions they
    // fill see the lower-case form. Removals are lower-cased here as well and therefore match.
    event->strName.MakeLower();
    const CString& path = event->strName;
    LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::HandleDeviceNotification - %s", path.GetString());
    // Hubs come before the vendor check, so hubs of any maker reach the device-id manager.
    if (IsClass(event->strClass, dev::kClassUsbHub))
    {
        if (CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance())
        {
            ids->AddRemoveUSBHub(path, event->dwEvent == kDeviceRemoval);
        }
        return 0;
    }
    // A network adapter is known by the USB interface it hangs on.
    const bool adapter = IsClass(event->strClass, dev::kClassNetworkAdapter);
    const CString located = adapter ? UsbLinkOfAdapter(path) : path;
    // Every arrival is checked by its vendor id, ports too: a serial device
    // of another maker is never opened or probed. A removal opens nothing
    // and only takes a path a session holds; a port's vendor can no longer
    // be read once its node has gone.
    if (event->dwEvent != kDeviceRemoval && CVYXUSBUtilities::ValidateVendor(located) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::HandleDeviceNotification - Non Corvana (%s)",
                       path.GetString());
        return 0;
    }
    CString pid;
    if (CVYXUSBUtilities::GetPIDFromSymbolicName(located, &pid) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXSession::HandleDeviceNotification - GetPIDFromSymbolicName failed ");
    }
    std::string neglected;
    // Finds the PID anywhere in the configured text, so several can stand in one entry. The test
    // for an empty PID keeps a device whose PID could not be read from being discarded. Removals
    // pass through this filter too.
    if (ReadIniString("NEGLECT_INTERFACES", "NEGLECT_DEVICE_PIDS", &neglected) == 0 &&
        !pid.IsEmpty() && CString(neglected).Find(pid) >= 0)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXSession::HandleDeviceNotification - Interfaces discarded(PID=%s)",
                       pid.GetString());
        return 0;
    }
    CString text;
    // Stays null when no branch below claims the event, and the function then answers 0.
    int (*handler)(const CString&, VYXDeviceEvent*) = nullptr;
    if (event->dwEvent == kDeviceArrival)
    {
        CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
        // Ports need no location key: they go on with an empty text, while any other device
        // without a key is dropped.
        if (event->dwDeviceType != kDeviceTypePort && (!ids || !ids->GetTIDKey(located, &text)))
        {
            return 0;
        }
        // An arrival may have waited in the queue while its device left again, so it is checked
        // before a handler is chosen.
        if (CVYXUSBUtilities::FindIfDeviceExists(path) == VYX_UNKNOWN_DEVICE)
        {
            return 0;
        }
        int kind = 0;
        int type = 0;
        GetKindForClass(event->strClass, &kind, &type);
        int sibling = GetSiblingServiceType(event);
        // The sibling check goes first and is final: when it is non-zero but IsZVArrival says no,
        // the class branches are not tried and the event gets no handler.
        if (sibling != 0)
        {
            LogCoreMessage(0xFFFF, 1, 2,
                           "CVYXSession::HandleDeviceNotification - Solvane device = (%d)",
                           sibling);
            if (IsZVArrival(path, sibling))
            {
                handler = HandleZVDeviceArrival;
            }
        }
        else if (kind != 0)
        {
            handler = OnGenericArrival;
        }
        else if (IsClass(event->strClass, dev::kClassPhoneDriver))
        {
            handler = OnR4VArrival;
        }
        else if (adapter)
        {
            handler = OnWenkArrival;
        }
        else if (auto* serial = SerialArrivalHandler(event->strClass))
        {
            handler = serial;
        }
        else if (IsClass(event->strClass, dev::kClassSelectiveSuspend))
        {
            handler = OnSelectiveSuspendArrival;
        }
        else
        {
            // Only logs. The handler stays null, so no session is made for these classes.
            for (const char* unsupported : kUnsupportedClasses)
            {
                if (IsClass(event->strClass, unsupported))
                {
                    LogCoreMessage(0xFFFF, 2, 2,
                                   "CVYXSession::HandleDeviceNotification - sessions of class "
                                   "%s are not supported (%s)",
                                   event->strClass.GetString(), path.GetString());
                }
            }
        }
        LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::HandleDeviceNotification - Arrival");
    }
    else if (event->dwEvent == kDeviceRemoval)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CVYXSession::HandleDeviceNotification - Removal");
        LogCoreMessage(0xFFFF, 1, 2, "|iNOTIFY| <-");
        const int removed = DeviceRemoval(path) ? 1 : 0;
        LogCoreMessage(0xFFFF, 1, 2, "|iNOTIFY| ->");
        return removed;
    }
    // An event that is neither an arrival nor a removal ends here too.
    if (!handler)
    {
        return 0;
    }
    LogCoreMessage(0xFFFF, 1, 2, "|iNOTIFY| <-");
    const int result = handler(text, event);
    LogCoreMessage(0xFFFF, 1, 2, "|iNOTIFY| ->");
    return result;
}

// The handlers.

int DeviceChange::OnGenericArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info;
    std::shared_ptr<CVYXDeviceSession> multi;
    int newMulti = 0;
    if (!Preamble("|hGENERIC|", text, event, info, multi, newMulti))
    {
        return 0;
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    int kind = 0;
    // Sets the session type in info as well as kind, so it has to run before Initialize is given
    // info.
    GetKindForClass(event->strClass, &kind, &info.nSessionType);
    auto session = std::make_shared<CVYXDeviceSession>();
    session->Initialize(info);
    if (!session->HasInterface(event->strName))
    {
        CInterface record;
        record.m_strDevicePath = event->strName;
        record.m_strName = GetInterfaceNameByKind(kind);
        record.m_nKind = kind;
        BYTE descriptor[9] = {};
        if (CVYXUSBUtilities::GetInterfaceDescriptor(event->strName, descriptor) != VYX_OK)
        {
            LogCoreMessage(0xFFFF, 2, 2, "|iGeneric| - IntfDesc failed");
        }
        // Skips the two leading bytes of the descriptor. After a failed read the buffer is still
        // zeroed, so seven zero bytes are recorded and the interface is kept.
        std::memcpy(record.m_descriptor, descriptor + 2, 7);
        session->AppendInterface(record);
    }
    return Adopt(session, info, multi, newMulti, kind);
}

int DeviceChange::OnR4VArrival(const CString& text, VYXDeviceEvent* event)
{
    VYXDeviceSessionInfo info = GetDeviceSessionInfo(*event);
    info.strExtra = text;
    // Tested before the configuration, because a flash interface comes without a configuration
    // string and must not be taken for a phone that needs switching.
    if (IsFlashInterfaceName(info.strInterface))
    {
        return OnFlashArrival(text, event, info);
    }
    if (!NeedsR4VConfiguration(info.strConfiguration))
    {
        // The phone is asked for its test-command configuration and comes
        // back in it as arrivals of its own. This thread is the one that
        // sees the old device leave, so the switch does not wait for that.
        LogCoreMessage(0xFFFF, 1, 2, "|hR4V| - Fake configuration.");
        VYXSwitchRequest request;
        request.nTarget = 8;
        request.strName = event->strName;
        return CVYXUSBConfigMgr::GetInstance()->SwitchConfiguration(nullptr, request, false);
    }
    const R4VPlace place = FindR4VPlace(info, text);
    // Sharing the pointer keeps a reused session alive through this function, even if it leaves
    // the manager's list meanwhile.
    std::shared_ptr<CVYXDeviceSession> session = place.reused;
    const bool reused = session != nullptr;
    if (reused)
    {
        info.wDeviceId = session->GetDeviceId();
    }
    else
    {
        CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
        // The id of the session already at the location wins, then a newly allocated one. Without
        // an id manager the result is 0xFFFF and the arrival is dropped before anything is
        // announced.
        info.wDeviceId = place.inheritedId != 0xFFFF ? place.inheritedId
                         : ids                       ? ids->AllocUSBDeviceID(event)
                                                     : 0xFFFF;
        if (info.wDeviceId == 0xFFFF)
        {
            return 0;
        }
        info.nSessionType = enumSessionType_UsbTestCommand;
        session = MakeR4VSession(event->strName);
        session->Initialize(info);
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    // Stays 0 when the session already holds the path or when AddInterface does not recognise the
    // interface.
    int kind = 0;
    if (!session->HasInterface(event->strName))
    {
        kind = session->AddInterface(event->strName, info.strInterface);
        if (kind == VYX_INTF_TEST_COMMAND)
        {
            session->SetWRBProtocol(event->strName);
            session->CheckAndSetWRBAutoInitStatus();
        }
    }
    // A new session without an interface is of no use, so it is dropped and the preconnect is
    // taken back. A reused session goes on to Adopt even with kind 0.
    if (kind == 0 && !reused)
    {
        Announce(enumVYXMessage_DevicePredisconnect, info.wDeviceId);
        return 0;
    }
    return Adopt(session, info, place.multi, place.newMulti, kind);
}

int DeviceChange::OnFlashArrival(const CString& text, VYXDeviceEvent* event,
                                 VYXDeviceSessionInfo& info)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    // Any session at the location is taken, whatever its type. Its id is reused and only the
    // interface is added to it.
    std::shared_ptr<CVYXDeviceSession> session = manager->FindSessionByLocation(text);
    const bool isNew = session == nullptr;
    if (!isNew)
    {
        LogCoreMessage(0xFFFF, 1, 2, "|FLASH| - Session exist");
        info.wDeviceId = session->GetDeviceId();
    }
    else
    {
        LogCoreMessage(0xFFFF, 1, 2, "|FLASH| - New flash (R4V) session needed.");
        CVYXDeviceIdMgr* ids = CVYXDeviceIdMgr::GetInstance();
        info.wDeviceId = ids ? ids->AllocUSBDeviceID(event) : 0xFFFF;
        if (info.wDeviceId == 0xFFFF)
        {
            return 0;
        }
        info.nSessionType = enumSessionType_Flash;
        session = std::make_shared<CVYXUSBSession>();
        session->Initialize(info);
    }
    Announce(enumVYXMessage_DevicePreconnect, info.wDeviceId);
    if (!session->HasInterface(event->strName))
    {
        CString name = info.strInterface;
        // Two names that devices report are replaced before the interface is recorded; others go
        // in as they were read.
        if (name == "pbi")
        {
            name = "Corvana Boot";
        }
        else if (name == "Freescale Flash")
        {
            name = "Corvana Flash";
        }
        const int kind = session->AddInterface(event->strName, name);
        // A new session is inserted only once it has its interface, so whoever finds it in the
        // manager does not see it empty. If the insertion fails, the session ends with this
        // function.
        if (isNew && manager->InsertSession(session) != VYX_OK)
        {
            Announce(enumVYXMessage_DevicePredisconnect, info.wDeviceId);
            return 0;
        }
        // The arrival message below is posted even with kind 0; only this check depends on a
        // recognised interface.
        if (kind != 0)
        {
            manager->CheckForInterfaceEvent(info.wDeviceId, VYX_INTF_FLASH);
        }
        session->UpdateProductString();
        PostNotification(WM_VYX_DEVICE_ARRIVAL, info.wDeviceId, kind, 0);
    }
    // Also the answer when the path was held already, in which case no arrival message is posted.
    return 1;
}

bool DeviceChange::DeviceRemoval(const CString& path)
{
    // Comes before the lookup, so a configuration switch waiting for this path is told even when
    // no session holds it.
    CVYXUSBConfigMgr::GetInstance()->SignalSwitchEvent(path);
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    std::unique_ptr<CVYXSessionList::CIterator> at = manager->GetDeviceIterator(path);
    // The shared pointer keeps the session alive through DeleteSession. The iterator has to live
    // as long, since DeleteSession takes it to find the entry.
    std::shared_ptr<CVYXDeviceSession> session = at ? at->GetSession() : nullptr;
    if (!session)
    {
        LogCoreMessage(0xFFFF, 2, 2, "DeviceRemoval - Interface NOT found (%s)", path.GetString());
        return false;
    }
    int kind = 0;
    session->RemoveInterface(path, &kind);
    LogCoreMessage(session->GetDeviceId(), 1, 2, "DeviceRemoval - Removed %s, intf = (%d)",
                   path.GetString(), kind);
    // A kind of 255 comes from a detection session, whose callbacks were told before this call.
    // During a pending transition the removal is an expected step, so it is posted only if the
    // manager wants intermediate interfaces.
    if (kind != 255 && (!session->IsTransitionPending() || manager->GetPostIntermediateIntf()))
    {
        PostNotification(WM_VYX_DEVICE_REMOVAL, session->GetDeviceId(), kind, 0);
    }
    // A phone with two interfaces leaves in two calls: the first brings the count to 1 and keeps
    // the session, the second brings it to 0 and deletes it.
    if (session->GetInterfaceCount() == 0)
    {
        LogCoreMessage(session->GetDeviceId(), 1, 2, "DeviceRemoval - All interfaces removed");
        if (manager->DeleteSession(at.get()) != VYX_OK)
        {
            // The interface is already out and its message may have been posted; false tells only
            // that the empty session could not be deleted.
            return false;
        }
    }
    return true;
}
