/*
 * Turns the device manager's callback ids into codes for the main window, and runs the phone's
 * mode switch and the wait after a failed connection on threads of their own. An arrival picks the
 * default phone and hands a copy of its record to the switch thread, which ends by raising
 * connected, failed or disconnected. The callback and the switch share one DeviceDetectState,
 * whose atomics carry the window, a removal seen meanwhile and whether a switch runs. Startup sets
 * the window before the callback; shutdown takes both away before it waits for the switch.
 */
#include "app/shell/main/DeviceDetection.h"

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "platform/com/creation.h"
#include "platform/msg/queue.h"
#include "platform/ui/window.h"

#include <chrono>

namespace
{
// Set by the first shutdown and cleared by the next start; while it is set, StartModeSwitchThread
// starts nothing.
std::atomic<bool> g_shutDown{false};

// Runs one switch to its end and raises a single result code. The switch's own return value is
// dropped: the result is read from the removal flag and from the manager's state afterwards. The
// record comes by value because the caller's copy may be gone by then.
void ModeSwitchThreadProc(DeviceDetectState& state, DeviceInfo record)
{
    const HRESULT com = platform::com::CoInitializeEx(nullptr, 0);
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    LogDeviceMgtInfo(u"Start device mode switch in thread");
    static_cast<void>(devices->ModeSwitchToDefaultMode(&record));
    LogDeviceMgtInfo(u"Device mode switch completed");
    WPARAM code = enumDeviceEvent_ModeSwitchFailed;
    // A removal outranks the switch's outcome, so a phone pulled out midway ends as a disconnect
    // and not as a failed switch.
    if (state.removedDuringSwitch)
    {
        devices->ClearCurrentDevice();
        code = enumDeviceEvent_Disconnect;
    }
    else if (devices->IsCurrentDeviceReady() && !devices->GetNoDrives())
    {
        if (devices->IsQuillonPhone())
        {
            if (CQuillonWrapper* fitness = CQuillonWrapper::GetInstance())
            {
                fitness->GetDeviceState();
                // A fitness list that cannot be read is logged and no more; the phone still counts
                // as connected.
                if (fitness->DeviceState() == 1 && !fitness->GetDeviceList())
                {
                    LogDeviceMgtInfo(u"The fitness device's list could not be read");
                }
            }
        }
        code = enumDeviceEvent_Connected;
    }
    else
    {
        devices->ClearCurrentDevice();
    }
    RaiseConnectionCallback(state, code);
    // S_FALSE counts as success too and needs its own CoUninitialize; a failed initialization must
    // not be balanced.
    if (SUCCEEDED(com))
    {
        platform::com::CoUninitialize();
    }
    // Cleared last, because the shutdown keeps answering sent messages for as long as this is
    // true.
    state.switchRunning = false;
}
} // namespace

DeviceDetectState& GetDeviceDetectState()
{
    static DeviceDetectState state;
    return state;
}

void RaiseConnectionCallback(DeviceDetectState& state, WPARAM code)
{
    const HWND window = state.mainWindow.load();
    if (window == nullptr)
    {
        return;
    }
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    // This test runs for whatever code comes in, so even a Connected code goes out as
    // ModeSwitchFailed when the internal volume is missing, and the current phone is dropped
    // first.
    if (devices->GetCurrentMode() == enumDeviceMode_MassStorage &&
        devices->GetIsSupportedDualVolumes() && !devices->HasInternalDrive())
    {
        devices->ClearCurrentDevice();
        code = enumDeviceEvent_ModeSwitchFailed;
        LogDeviceMgtInfo(u"Dual volume device internal volume unmount, device detect failed ");
    }
    platform::ui::PostMessageW(window, WM_TSY_DEVICE_EVENT, code, 0);
}

void DeviceDetectionCallback(void* user, std::int32_t id)
{
    LogDeviceMgtInfo(u"DeviceDetectionCallback, id: %d", static_cast<int>(id));
    DeviceDetectState& state = GetDeviceDetectState();
    switch (id)
    {
    case enumDeviceEventId_Arrival:
        HandleDeviceArrival(state);
        break;
    case enumDeviceEventId_Removal:
        HandleDeviceGone(state);
        break;
    case enumDeviceEventId_DetectFailed:
    case enumDeviceEventId_ExternalArrival:
    case enumDeviceEventId_ExternalRemoval:
        // These ids are passed on unchanged, so their values must stay equal to the window's codes
        // for the same events.
        RaiseConnectionCallback(state, static_cast<WPARAM>(id));
        break;
    case enumDeviceEventId_DiskUnavailable:
        // With a phone already current, an unavailable disk is not taken as a failed connection.
        if (!CDeviceMgt::GetInstance()->HasCurrentDevice())
        {
            HandleDiskUnavailable(state);
        }
        break;
    case enumDeviceEventId_ModeSwitched:
        if (const HWND window = state.mainWindow.load())
        {
            // The main window makes the phone current before this returns.
            platform::ui::SendMessageW(window, WM_TSY_DEVICE_EVENT, enumDeviceEvent_SetCurrent,
                                       reinterpret_cast<LPARAM>(user));
        }
        break;
    default:
        break;
    }
}

void HandleDeviceArrival(DeviceDetectState& state)
{
    // Reset ahead of the checks below, so a phone pulled out and plugged back in during a switch
    // is judged by how that switch ends.
    state.removedDuringSwitch = false;
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    // Nothing to do without a listed phone, with one already current, or while a switch is under
    // way.
    if (!devices->HasDevice() || devices->HasCurrentDevice() || devices->IsModeSwitching())
    {
        return;
    }
    LogDeviceMgtInfo(u"Get default device and prepare to mode switch in thread.");
    DeviceInfo record{};
    if (!devices->GetDefaultDevice(&record))
    {
        RaiseConnectionCallback(state, enumDeviceEvent_ModeSwitchFailed);
        return;
    }
    {
        std::lock_guard guard(state.lock);
        state.record = record;
    }
    if (devices->IsPortableRuntimeMissing(&record))
    {
        RaiseConnectionCallback(state, enumDeviceEvent_PortableRuntimeMissing);
        return;
    }
    StartModeSwitchThread(state, &record);
}

// The flag makes a switch thread that is still running end with a Disconnect code as well, so the
// window can hear of one removal twice.
void HandleDeviceGone(DeviceDetectState& state)
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    static_cast<void>(devices->CancelModeSwitchForRemoval());
    state.removedDuringSwitch = true;
    devices->ClearCurrentDevice();
    RaiseConnectionCallback(state, enumDeviceEvent_Disconnect);
    LogDeviceMgtInfo(u"Device disconnected");
}

// No switch is started here, yet the window gets the usual pair of codes, ModeSwitching and then
// ModeSwitchFailed. The list is refreshed first so that the model named with them comes from the
// current list.
void HandleDiskUnavailable(DeviceDetectState& state)
{
    LogDeviceMgtInfo(u"Getting device DiskUnavailable event ,so raise device failed even");
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    devices->RefreshDeviceList();
    DeviceInfo record{};
    if (devices->GetDefaultDevice(&record))
    {
        devices->SetSwitchingModel(record.wszModel);
    }
    RaiseConnectionCallback(state, enumDeviceEvent_ModeSwitching);
    LogDeviceMgtInfo(u"Device mode switches failed,so stop the timeout timer");
    devices->ClearCurrentDevice();
    RaiseConnectionCallback(state, enumDeviceEvent_ModeSwitchFailed);
}

void StartModeSwitchThread(DeviceDetectState& state, const DeviceInfo* record)
{
    if (record == nullptr)
    {
        LogDeviceMgtInfo(u"!--- Ignore mode switch");
        return;
    }
    if (g_shutDown)
    {
        return;
    }
    std::lock_guard guard(state.lock);
    // Assigning over a joinable std::thread ends the program, so the old thread is joined or
    // detached first. A thread cannot join itself, hence the detach when the call comes from the
    // switch thread.
    if (state.modeSwitchThread.joinable())
    {
        // One switch at a time: the last one has ended its switch already.
        if (state.modeSwitchThread.get_id() == std::this_thread::get_id())
        {
            state.modeSwitchThread.detach();
        }
        else
        {
            state.modeSwitchThread.join();
        }
    }
    // Set before the code goes out, so the model is in place when the window handles
    // ModeSwitching.
    CDeviceMgt::GetInstance()->SetSwitchingModel(record->wszModel);
    RaiseConnectionCallback(state, enumDeviceEvent_ModeSwitching);
    try
    {
        // Set before the thread exists; set afterwards, it could overwrite the false a quick
        // thread leaves at its end.
        state.switchRunning = true;
        state.modeSwitchThread =
            std::thread([&state, copy = *record] { ModeSwitchThreadProc(state, copy); });
    }
    catch (const std::system_error&)
    {
        state.switchRunning = false;
        LogDeviceMgtInfo(u"Create mode switch thread error");
    }
}

bool StartDeviceDetection(HWND mainWindow)
{
    // Must come first: the arrival handled at the end of this function would otherwise start no
    // switch.
    g_shutDown = false;
    DeviceDetectState& state = GetDeviceDetectState();
    state.mainWindow = mainWindow;
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    devices->StartDetection();
    if (devices->GetFacadeSession() == nullptr)
    {
        return false;
    }
    // The fitness client reaches the phone at the address the facade gives.
    CQuillonWrapper::SetIPAddressSource(
        []
        {
            WCHAR address[64] = {};
            CDeviceMgt::GetInstance()->GetIPAddress(address, std::size(address));
            return std::u16string(address);
        });
    devices->SetUiCallback(&DeviceDetectionCallback);
    HandleDeviceArrival(state);
    return true;
}

void ShutdownDeviceDetection()
{
    if (g_shutDown.exchange(true))
    {
        return;
    }
    DeviceDetectState& state = GetDeviceDetectState();
    // The window goes first, so codes raised from here on are dropped while the switch winds down.
    state.mainWindow = nullptr;
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    devices->SetUiCallback(nullptr);
    static_cast<void>(devices->CancelModeSwitchForRemoval());
    std::thread thread;
    {
        std::lock_guard guard(state.lock);
        // The thread is taken out under the lock and waited for outside it, so the wait does not
        // hold up other users of the state.
        thread = std::move(state.modeSwitchThread);
    }
    // The switch may be sending its phone to this thread's window: that is
    // answered while it is waited for.
    while (thread.joinable() && state.switchRunning)
    {
        MSG msg;
        // Peeking lets messages sent from other threads be handled, while PM_NOREMOVE leaves the
        // posted ones queued. This works only on the thread that owns the window.
        static_cast<void>(
            platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_NOREMOVE));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (thread.joinable())
    {
        thread.join();
    }
    // Last, since the switch thread uses the manager until it has been joined.
    devices->Destroy();
}

void CDetectFailedDelay::Start()
{
    CDeviceMgt* devices = CDeviceMgt::GetInstance();
    if (devices->IsModeSwitching())
    {
        LogDeviceMgtInfo(u"Mode switching... so ignore StartConnectionFailedTimer");
        return;
    }
    // Ends an earlier delay, so starting again restarts the full wait and m_thread is free to be
    // assigned.
    Stop();
    m_bRunning = true;
    LogDeviceMgtInfo(u"Start device detection failed delay timer");
    m_thread = std::thread(
        [this, devices]
        {
            // The wait comes from the function given to the constructor, else from the default
            // phone's serial and model, else it is these 15 seconds.
            int wait = 15;
            DeviceInfo record{};
            if (m_wait)
            {
                wait = m_wait();
            }
            else if (devices->GetDefaultDevice(&record))
            {
                bool first = false;
                wait = devices->GetDeviceDelayTimeoutTime(record.wszSerialNumber, record.wszModel,
                                                          &first);
            }
            LogDeviceMgtInfo(u"Need wait for %d seconds", wait);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
            // Polled every 100 ms, so Stop waits about that long at most for the sleep to end.
            while (m_bRunning && std::chrono::steady_clock::now() < end)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Still true means the time ran out; a Stop clears it, and then no commands are
            // queued.
            if (m_bRunning)
            {
                LogDeviceMgtInfo(u"Device detection failed delay overtime, so add command to show "
                                 u"disconnected wnd");
                CRemoteCommandController* commands = CRemoteCommandController::GetInstance();
                commands->Reset();
                commands->AddCommand(enumCommandType_CloseAllSubWnd,
                                     enumCommandType_SetUIWhenDisconnected,
                                     enumCommandType_ShowDisconnectedWnd, kEndOfCommands);
            }
            m_bRunning = false;
            LogDeviceMgtInfo(u"Device detection failed delay timer stopped");
        });
}

// Also needed after the delay ran out by itself, as the finished thread stays joinable until it is
// joined here. Not for the delay's own thread, which cannot join itself.
void CDetectFailedDelay::Stop()
{
    m_bRunning = false;
    if (m_thread.joinable())
    {
        m_thread.join();
        LogDeviceMgtInfo(u"Device detection failed delay timer destoried");
    }
}
