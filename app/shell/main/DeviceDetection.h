#pragma once

// Device detection: the device manager's UI callback turns its ids into the
// device codes the main window understands (WM_TSY_DEVICE_EVENT), and a
// phone that arrives is switched to its USB mode on a thread of its own.
// The detection-failed delay shows the disconnected window when a phone
// that failed to connect does not come back in its wait time.
//
// Threads: the callback runs on the connection monitor's and the timers'
// threads; codes reach the UI thread by posting, except id 11, which is sent
// (the mode-switch thread waits until the main window made the phone current).

#include "lib/device/DeviceTypes.h"
#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

struct DeviceDetectState
{
    std::atomic<HWND> mainWindow{nullptr};
    std::atomic<bool> removedDuringSwitch{false};
    std::atomic<bool> switchRunning{false};
    std::mutex lock; // the thread and the record
    std::thread modeSwitchThread;
    DeviceInfo record{};
};

DeviceDetectState& GetDeviceDetectState();

// The device manager's UI callback.
void DeviceDetectionCallback(void* user, std::int32_t id);
// Posts a device code to the main window (a dual-volume phone in mass
// storage without its internal volume turns it into a failure).
void RaiseConnectionCallback(DeviceDetectState& state, WPARAM code);
void HandleDeviceArrival(DeviceDetectState& state);
void HandleDeviceGone(DeviceDetectState& state);
void HandleDiskUnavailable(DeviceDetectState& state);
// Switches the phone to its mode on a new thread; code 3 goes first.
void StartModeSwitchThread(DeviceDetectState& state, const DeviceInfo* record);

// The main window's deferred start: the window that hears the codes, the
// facade session with its callback, and a phone already attached. False
// when the device facade is missing.
[[nodiscard]] bool StartDeviceDetection(HWND mainWindow);
// Ends detection: no code reaches a window afterwards; a running switch is
// told to give up and waited for, then the device manager lets go of the facade.
void ShutdownDeviceDetection();

// The wait after a failed connection; after it the disconnected window shows.
class CDetectFailedDelay
{
public:
    // The wait in seconds; by default the device manager's for the first
    // phone it lists.
    explicit CDetectFailedDelay(std::function<int()> wait = {}) : m_wait(std::move(wait)) {}
    ~CDetectFailedDelay() { Stop(); }
    // Nothing while a mode switch runs.
    void Start();
    void Stop();
    bool Running() const { return m_bRunning; }

private:
    const std::function<int()> m_wait;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};
