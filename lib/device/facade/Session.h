#pragma once

// The facade's session: the handle every NDevice_ call takes first, one per
// NDevice_Create.
//
// Guarantees: the fields that the listener thread or a mode-switch thread
// writes while callers read them (the events, the current connection id,
// the switch state and cancel flag, the update state, the network-phone
// list and the IMEIs) are atomics or kept under m_lock. Callers come on
// several threads at once (the main program's, the thread manager's
// workers, the transfer library's), so what their calls change is guarded
// too: the kind and the content handle are atomics, the work drive and the
// drive table are kept under m_driveLock, and one switch or update check
// runs at a time (m_operationLock). The sub-library handles are made with
// the session and freed with it.
// The handle is an entry of the facade's handle table: a destroyed or
// foreign handle finds nothing, and the session is torn down when the last
// call that found it returns.
// Costs: a listener thread with a hidden window and a device-notification
// subscription for the session's life; a thread that binds the phone SDK
// while NDevice_Create's caller goes on.

#include "lib/device/DeviceHandles.h"
#include "lib/device/facade/OutsideLibraries.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/msg/types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Portprobe
{
// The waits of a mode switch, an update and the IP-address request (5 to
// 180 s): tests put a clock of their own in the session so that they run
// in milliseconds.
class IFacadeClock
{
public:
    virtual ~IFacadeClock() = default;
    // Waits until any of the events is set: WAIT_OBJECT_0 + index or WAIT_TIMEOUT.
    virtual DWORD WaitAny(const HANDLE* events, DWORD count, DWORD milliseconds) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // Waits until the system has no device set-up pending; true when it settled.
    virtual bool WaitSettled(DWORD milliseconds) = 0;
};
IFacadeClock& SystemClock();

enum SessionEvent
{
    enumEvent_MassStorageArrived,
    enumEvent_MtpArrived,
    enumEvent_VolumeArrived,
    enumEvent_NetworkReady,
    enumEvent_PtpArrived,
    enumEvent_SwitchDone,
    enumEvent_ListenerReady,
    enumEvent_Count
};

constexpr std::int32_t kSwitchStateSwitching = 3;
constexpr std::int32_t kUpdateStateChecking = 2;

struct CDeviceSession
{
    std::atomic<std::int32_t> m_lKind{DA_KIND_MASS_STORAGE};
    OutsideApis m_apis;
    bool m_bOutsideBound = false; // the session holds a reference on the binding
    void* m_pPlugmate = nullptr;
    void* m_hWpd = nullptr;
    std::atomic<void*> m_hWpdContent{nullptr};
    void* m_pMass = nullptr;
    void* m_pMassFs = nullptr;
    void* m_pMonitor = nullptr;
    std::atomic<bool> m_bPausedMonitor{false};

    // Phones whose test-command interface arrived during an update check.
    std::vector<DeviceInfo> m_networkPhones;

    mutable std::mutex m_driveLock; // the work drive and the drive table
    std::u16string m_wszWorkDrive;
    std::vector<std::u16string> m_drives;
    std::optional<std::u16string> m_filters[4]; // DeviceFilterSet order

    // The mode switch.
    std::atomic<std::int32_t> m_lTargetMode{0};
    std::atomic<std::int32_t> m_lSwitchState{0};
    DeviceInfo* m_pSwitchDevice = nullptr;
    DeviceResult m_lSwitchResult = 0;
    std::atomic<bool> m_bCancel{false};
    std::int32_t m_lLastTargetMode = 0;
    std::int32_t m_lStorageWaitCount = 15;
    std::u16string m_wszSwitchImei;

    std::int32_t m_lFlags = 0;
    bool m_bPhoneInitialized = false;

    // The update check.
    std::atomic<std::int32_t> m_lUpdateState{0};
    std::u16string m_wszUpdateImei;
    std::uint32_t m_ulUpdateConnection = 0;

    HANDLE m_hEvents[enumEvent_Count] = {};
    std::atomic<std::uint32_t> m_ulConnectionId{0};

    HWND m_hListenerWnd = nullptr;
    DWORD m_dwListenerThreadId = 0;
    HANDLE m_hListenerThread = nullptr;
    int m_nDeviceSubscription = 0;
    // The phone SDK is bound on a thread of its own (its core pauses a
    // second once it is up); set before the session is handed out.
    HANDLE m_hPhoneSdkThread = nullptr;

    IFacadeClock* m_pClock = &SystemClock();
    std::mutex m_lock;          // the network-phone list and the IMEIs
    std::mutex m_operationLock; // one mode switch or update check at a time

    HANDLE Event(SessionEvent which) const { return m_hEvents[which]; }
    std::u16string WorkDrive() const
    {
        std::lock_guard guard(m_driveLock);
        return m_wszWorkDrive;
    }
    const WCHAR* Filter(int index) const
    {
        return m_filters[index] ? m_filters[index]->c_str() : nullptr;
    }
};

// The facade's sessions by handle.
inline DeviceHandles::Table<CDeviceSession>& Sessions()
{
    return DeviceHandles::Handles<CDeviceSession, DeviceHandles::Library::Portprobe, 1>();
}
// The session behind a handle, kept alive for the caller; null for a stale or foreign one.
inline std::shared_ptr<CDeviceSession> SessionOf(DeviceSession session)
{
    return Sessions().Find(session);
}

// Waits until the session's phone SDK is bound (or could not be): every
// call that reaches the SDK, or the phone link core through Plugmate, waits
// first; USB access through Bulkvault and Portawrap does not.
void WaitForPhoneSdk(CDeviceSession& session);
// The listener (Listener.cpp): starts the thread and waits for its window,
// or for the thread's end when it could not make one; stops it. The body
// is the listener thread's, or a test's that fails as it can.
using ListenerBody = DWORD (*)(CDeviceSession& session);
DWORD RunListener(CDeviceSession& session);
void StartListener(CDeviceSession& session, ListenerBody body = &RunListener);
void StopListener(CDeviceSession& session);
// The phone's IP address on the USB network (facade property 2), waiting
// for its network interface first.
[[nodiscard]] DeviceResult ReadIpAddress(CDeviceSession& session, WCHAR* out, std::size_t size);
// The network-phone list (Listener.cpp): true when the connection was listed.
bool ManageNetworkPhones(CDeviceSession& session, DeviceInfo& record, std::uint32_t connectionId,
                         bool arriving);
// Pauses and resumes the connection monitor around a switch or an update.
void PauseMonitor(CDeviceSession& session);
void ResumeMonitor(CDeviceSession& session);
} // namespace Portprobe
