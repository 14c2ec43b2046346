// The session's listener: a hidden top-level window on a thread of its own
// that receives the phone link core's broadcasts of interface arrivals and
// removals, and the device module's volume arrivals. It turns them into the
// session's events, which the mode switch and the IP-address request wait
// for, and tells Firmstub when the phone's network interface comes or goes
// during an update check.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Session.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <mutex>

namespace Portprobe
{
namespace
{
using namespace platform::msg;
using platform::sync::ResetEvent;
using platform::sync::SetEvent;

// VYXInterfaceKind numbers the listener acts on.
constexpr LPARAM kInterfaceTestCommand = 2;
constexpr LPARAM kInterfaceMassStorage = 18;
constexpr LPARAM kInterfaceMtp = 19;
constexpr LPARAM kInterfacePtp = 20;
constexpr LPARAM kInterfaceVolume = 28;

constexpr DWORD kListenerReadyWaitMs = 30000;
constexpr DWORD kNetworkWaitMs = 120000;

// The numbers are given out at run time, so the window procedure compares them with ifs; they
// cannot be case labels.
struct Messages
{
    UINT arrival = 0;
    UINT modemArrival = 0;
    UINT removal = 0;
    UINT finishCheck = 0;
};

// Registering a name also makes the process hear it from the session's
// other processes: each listener registers them again, for the session it
// runs in. A name keeps its number.
Messages RegisterMessages()
{
    return Messages{
        RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"),
        RegisterWindowMessageW(u"WM_VYX_MDMDEVICE_ARRIVAL"),
        RegisterWindowMessageW(u"WM_VYX_DEVICE_REMOVAL"),
        RegisterWindowMessageW(u"WM_FWL_FINISH_CHECK_DEVICE_UPDATE"),
    };
}

const Messages& TheMessages()
{
    // The static is filled once, by the first caller, and later calls from any thread read the
    // same numbers. StartListener makes that first call before its thread exists.
    static const Messages messages = RegisterMessages();
    return messages;
}

using facade::FieldText;

void ReadConnection(CDeviceSession& session, std::uint32_t id, DeviceInfo& record)
{
    // Without the SDK function the record stays as the caller made it, all zeros here.
    // ManageNetworkPhones recognises such a record and does not store it.
    if (session.m_apis.phone.GetConnectionByID)
    {
        session.m_apis.phone.GetConnectionByID(id, &record, 0);
    }
}

void OnArrival(CDeviceSession& session, WPARAM wParam, LPARAM kind)
{
    const auto id = static_cast<std::uint32_t>(wParam);
    DA_WriteLog(0, u"---!!!Get Arrive Event: wParam:%d, lParam:%d!!!---", static_cast<int>(id),
                static_cast<int>(kind));
    switch (kind)
    {
    case kInterfaceTestCommand:
    {
        // Whether a check runs is read before the event that may start one.
        const bool checking = session.m_lUpdateState == kUpdateStateChecking;
        // The event is set whether or not a check runs, since ReadIpAddress and a switch to mass
        // storage wait for it too. What follows concerns the update check alone.
        SetEvent(session.Event(enumEvent_NetworkReady));
        if (!checking)
        {
            return;
        }
        // Zeroed first, so that Firmstub gets an empty address when the SDK offers no GetProperty.
        WCHAR address[64] = {};
        if (session.m_apis.phone.GetProperty)
        {
            session.m_apis.phone.GetProperty(id, PHONE_PROP_IP_ADDRESS, address, 0);
        }
        DeviceInfo record{};
        ReadConnection(session, id, record);
        // The phone is entered in the list before Firmstub hears of it. OnRemoval later takes the
        // serial number from that entry, when the phone can no longer be asked.
        ManageNetworkPhones(session, record, id, true);
        const std::u16string imei = FieldText(record.wszSerialNumber, 64);
        if (session.m_apis.firmstub.SetWENKEvent)
        {
            session.m_apis.firmstub.SetWENKEvent(imei.c_str(), address, 1);
        }
        DA_WriteLog(0, u"Firmstub_SetWENKEvent, WENK arrived.IMEI(%s)", imei.c_str());
        return;
    }
    case kInterfaceMassStorage:
    case kInterfaceMtp:
    {
        // Stored before the events are set, so that a thread woken by one of them finds the id of
        // this arrival.
        session.m_ulConnectionId = id;
        DeviceInfo record{};
        DA_WriteLog(0, u"Before pfn_NPhone_GetConnectionByID: ulProductID:%x", record.ulProductID);
        ReadConnection(session, id, record);
        DA_WriteLog(0, u"After pfn_NPhone_GetConnectionByID: ulProductID:%x", record.ulProductID);
        const bool storage = kind == kInterfaceMassStorage;
        // The switch is read before the arrival's event, which may start one.
        // The state first: a switch sets its target before its state.
        const bool switching = session.m_lSwitchState == kSwitchStateSwitching;
        const std::int32_t target = session.m_lTargetMode;
        // An arrival ends the switch only when it fits the target. While switching to
        // DA_MODE_COMPOSITE, a mass-storage arrival (18) sets its own event but not
        // enumEvent_SwitchDone, and RunSwitch goes on waiting; an MTP arrival (19) ends the wait.
        // Outside a switch, done stays false.
        const bool done =
            switching && (storage ? target == DA_MODE_MASS_STORAGE
                                  : target == DA_MODE_MTP || target == DA_MODE_COMPOSITE);
        SetEvent(session.Event(storage ? enumEvent_MassStorageArrived : enumEvent_MtpArrived));
        if (done)
        {
            SetEvent(session.Event(enumEvent_SwitchDone));
        }
        return;
    }
    case kInterfacePtp:
        SetEvent(session.Event(enumEvent_PtpArrived));
        return;
    case kInterfaceVolume:
        SetEvent(session.Event(enumEvent_VolumeArrived));
        return;
    default:
        return;
    }
}

void OnRemoval(CDeviceSession& session, WPARAM wParam, LPARAM kind)
{
    const auto id = static_cast<std::uint32_t>(wParam);
    DA_WriteLog(0, u"---!!!Get Remove Event: wParam:%d, lParam:%d!!!---", static_cast<int>(id),
                static_cast<int>(kind));
    // Whichever USB interface left, all four arrival events are cleared, so that a later wait is
    // not met by an interface that has gone. enumEvent_NetworkReady is left alone, because the
    // network interface has a removal of its own.
    if (kind != kInterfaceTestCommand)
    {
        for (SessionEvent event : {enumEvent_VolumeArrived, enumEvent_MassStorageArrived,
                                   enumEvent_MtpArrived, enumEvent_PtpArrived})
        {
            ResetEvent(session.Event(event));
        }
        return;
    }
    ResetEvent(session.Event(enumEvent_NetworkReady));
    ResetEvent(session.Event(enumEvent_MtpArrived));
    // A phone that left is forgotten whether or not a check runs, so that a
    // later phone under the same connection id is not taken for it.
    DeviceInfo record{};
    // The record goes in empty; for a known connection id it comes back with the stored serial
    // number, and the entry is dropped from the list.
    const bool found = ManageNetworkPhones(session, record, id, false);
    if (session.m_lUpdateState != kUpdateStateChecking)
    {
        return;
    }
    std::u16string imei;
    if (found)
    {
        imei = FieldText(record.wszSerialNumber, 64);
    }
    else
    {
        // A phone that was not in the list is reported under the serial number of the running
        // check. The lock is taken only now, after ManageNetworkPhones has released it, because
        // that function locks m_lock itself. The copy lets Firmstub be called without the lock.
        std::lock_guard guard(session.m_lock);
        imei = session.m_wszUpdateImei;
    }
    if (session.m_apis.firmstub.SetWENKEvent)
    {
        // A removal is reported with no address and 0, where OnArrival passes the address and 1.
        session.m_apis.firmstub.SetWENKEvent(imei.c_str(), nullptr, 0);
    }
    DA_WriteLog(0, u"Firmstub_SetWENKEvent, WENK removed.IMEI(%s)", imei.c_str());
}

LRESULT ListenerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // RunListener stores the session after the window is made. Messages that come before that find
    // null here and are answered with 1, without touching a session.
    auto* session = reinterpret_cast<CDeviceSession*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!session)
    {
        return 1;
    }
    const Messages& messages = TheMessages();
    if (message == messages.removal)
    {
        OnRemoval(*session, wParam, lParam);
        return 1;
    }
    // Both arrival messages carry the connection id in wParam and the interface number in lParam,
    // so one handler serves them.
    if (message == messages.arrival || message == messages.modemArrival)
    {
        OnArrival(*session, wParam, lParam);
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// Runs on the listener thread until WM_QUIT. If the window cannot be made, the return ends the
// thread, and its handle releases StartListener from its wait.
DWORD RunListener(CDeviceSession& session)
{
    DA_WriteLog(0, u"ListenerThreadProc enter.thread(%d)",
                static_cast<int>(platform::sync::GetCurrentThreadId()));
    // Every session's window has a name of its own.
    const std::u16string name =
        platform::base::ToUpperAscii(platform::base::GuidToString(platform::base::CreateGuid())) +
        u" Device MSG Name";
    HWND hwnd =
        CreateHiddenWindow(&ListenerProcedure, nullptr, name.c_str(), HiddenWindowKind::TopLevel);
    if (!hwnd)
    {
        DA_WriteLog(0, u"ListenerThreadProc: create hWnd failed.");
        return 1;
    }
    // The session must be in the user data before enumEvent_ListenerReady is set: StartListener
    // goes on at that event, and a broadcast handled without the session would be lost.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&session));
    session.m_hListenerWnd = hwnd;
    SetEvent(session.Event(enumEvent_ListenerReady));
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop
    // on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&msg);
    }
    // A window can be destroyed only by the thread that created it, so this is done here and not
    // in StopListener.
    DestroyWindow(hwnd);
    return 0;
}

void StartListener(CDeviceSession& session, ListenerBody body)
{
    TheMessages();
    // The returned numbers are dropped: the procedure uses those that TheMessages keeps, and only
    // the act of registering is wanted for this session.
    RegisterMessages();
    // The thread works on the session by reference, so the session must live until StopListener
    // has waited for the thread.
    session.m_hListenerThread = platform::sync::CreateThread(
        [&session, body] { return body(session); }, &session.m_dwListenerThreadId);
    if (!session.m_hListenerThread)
    {
        DA_WriteLog(0, u"create KZR listener thread failed.");
    }
    else
    {
        // A listener that fails ends its thread: that ends the wait too.
        const HANDLE waits[] = {session.Event(enumEvent_ListenerReady), session.m_hListenerThread};
        // The result is not examined. Ready, failed or still starting after 30 seconds, the
        // session goes on and subscribes to volumes, which need no window.
        session.m_pClock->WaitAny(waits, 2, kListenerReadyWaitMs);
    }
    // Volumes come from the device module's notifications.
    session.m_nDeviceSubscription = platform::device::Subscribe(
        [&session](const platform::device::DeviceNotification& notification)
        {
            if (notification.kind == platform::device::DeviceNotification::Kind::VolumeArrival)
            {
                // A volume has no connection id: wParam names its drives (bit 0 A).
                DA_WriteLog(0, u"---!!!Get Arrive Event: wParam:%d, lParam:%d!!!---",
                            static_cast<int>(notification.unitMask),
                            static_cast<int>(kInterfaceVolume));
                // This event is set directly, without a message to the listener's window, so
                // volume arrivals are noticed even when the listener thread could not start.
                SetEvent(session.Event(enumEvent_VolumeArrived));
            }
        });
}

void StopListener(CDeviceSession& session)
{
    // Zero means that there is no subscription. It is ended first, because its callback holds a
    // reference to the session; clearing the number makes a second StopListener harmless.
    if (session.m_nDeviceSubscription)
    {
        platform::device::Unsubscribe(session.m_nDeviceSubscription);
        session.m_nDeviceSubscription = 0;
    }
    if (session.m_hListenerThread)
    {
        // The message goes to the thread, not to its window, and makes GetMessageW in RunListener
        // return 0. The wait after it has no limit: nothing of the session may go while the thread
        // can still use it.
        PostThreadMessageW(session.m_dwListenerThreadId, WM_QUIT, 0, 0);
        platform::sync::WaitForSingleObject(session.m_hListenerThread, INFINITE);
        platform::sync::CloseHandle(session.m_hListenerThread);
        session.m_hListenerThread = nullptr;
    }
}

// Keeps the list of network phones, keyed by the connection id as decimal text: id 7 is found
// under "7". An arrival refreshes or adds an entry from the record; a removal fills the record's
// serial number from the entry and erases it. The result says whether the id was listed before the
// call. It takes m_lock, so callers must not hold it.
bool ManageNetworkPhones(CDeviceSession& session, DeviceInfo& record, std::uint32_t connectionId,
                         bool arriving)
{
    const std::u16string idText = platform::base::Format(u"%u", connectionId);
    std::lock_guard guard(session.m_lock);
    auto& phones = session.m_networkPhones;
    auto entry = std::find_if(phones.begin(), phones.end(),
                              [&](const DeviceInfo& phone)
                              { return FieldText(phone.DeviceId_KZR, 276) == idText; });
    const bool found = entry != phones.end();
    if (found && arriving)
    {
        entry->ulProductID = record.ulProductID;
        std::copy(std::begin(record.wszSerialNumber), std::end(record.wszSerialNumber),
                  entry->wszSerialNumber);
    }
    else if (found)
    {
        // The serial number is copied out before erase, which ends the entry's life and makes the
        // iterator invalid.
        std::copy(std::begin(entry->wszSerialNumber), std::end(entry->wszSerialNumber),
                  record.wszSerialNumber);
        phones.erase(entry);
    }
    DA_WriteLog(0, u"Internal_ManageDevcieArrayOfKZR:bArrive=%d,bFind=%d,IMEI=%s.",
                arriving ? 1 : 0, found ? 1 : 0, record.wszSerialNumber);
    // A record whose product id and identifier are both 0 was not filled in by the SDK. Storing it
    // would keep a phone without a serial number under this id.
    if (arriving && !found && (record.ulProductID != 0 || record.lIdentifier != 0))
    {
        DeviceInfo phone{};
        std::copy(std::begin(record.wszSerialNumber), std::end(record.wszSerialNumber),
                  phone.wszSerialNumber);
        platform::base::CopyToBuffer(phone.DeviceId_KZR, 276, idText);
        phone.ulProductID = record.ulProductID;
        phones.push_back(phone);
    }
    return found;
}

[[nodiscard]] DeviceResult ReadIpAddress(CDeviceSession& session, WCHAR* out, std::size_t size)
{
    DA_WriteLog(0, u"GetIPAddr API called by UI. First check WENK interface is ready.");
    // The SDK is waited for first, because m_apis.phone is read straight after and a missing
    // GetProperty ends the request.
    WaitForPhoneSdk(session);
    const PhoneApi& phone = session.m_apis.phone;
    if (!phone.GetProperty)
    {
        return DA_E_HANDLE;
    }
    const HANDLE ready = session.Event(enumEvent_NetworkReady);
    const bool arrived = session.m_pClock->WaitAny(&ready, 1, kNetworkWaitMs) == WAIT_OBJECT_0;
    const std::uint32_t connection = session.m_ulConnectionId;
    // A timeout is not yet a failure. The phone is asked for its test-command property: an error
    // ends with DA_E_NONETWORK, while 0 shows that the connection answers, and the address is read
    // although no arrival was seen.
    if (!arrived)
    {
        DA_WriteLog(0, u"Wait WENK interface Time out!");
        if (const std::int32_t failure =
                phone.GetProperty(connection, PHONE_PROP_TEST_COMMAND, nullptr, 0))
        {
            DA_WriteLog(0, u"GetWRBHandle failed with error:%x", failure);
            return DA_E_NONETWORK;
        }
    }
    WCHAR address[64] = {};
    phone.GetProperty(connection, PHONE_PROP_IP_ADDRESS, address, 0);
    // The last character is forced to zero, because the log line below reads the buffer up to a
    // terminator.
    address[63] = 0;
    DA_WriteLog(0, u"Get IPAddr is:%s!", address);
    platform::base::CopyToBuffer(out, size, FieldText(address, 64));
    return DA_S_OK;
}

void PauseMonitor(CDeviceSession& session)
{
    // exchange tests and sets the flag in one step, so a second pause before a resume returns
    // without calling the monitor again.
    if (session.m_bPausedMonitor.exchange(true))
    {
        return;
    }
    std::int32_t mode = 3;
    // A network session pauses through the monitor's mode control, the other kinds through
    // PlugwatchPause. Both answers are judged alike below.
    const std::int32_t paused =
        session.m_lKind == DA_KIND_NETWORK
            ? PlugwatchControl(session.m_pMonitor, enumPlugwatchControl_Mode, &mode, 0)
            : PlugwatchPause(session.m_pMonitor, 0);
    if (paused != PLUGWATCH_OK)
    {
        session.m_bPausedMonitor = false; // no monitor: nothing to resume
        return;
    }
    DA_WriteLog(0, u"pause device connection monitor temporally in advance of mode switch");
}

void ResumeMonitor(CDeviceSession& session)
{
    // Does nothing unless a pause succeeded before. RunSwitch relies on this: it calls here on
    // every path, also when it was cancelled or refused before pausing.
    if (!session.m_bPausedMonitor.exchange(false))
    {
        return;
    }
    // It was paused: it resumes unless it is gone, which needs nothing.
    (void)PlugwatchResume(session.m_pMonitor, 0);
    DA_WriteLog(0, u"resume device connection monitor after mode switch");
}
} // namespace Portprobe
