#pragma once

// The core's device-notification window: it listens for arrivals and
// removals of device interfaces, turns each into a queued device event for
// the device-change thread and does nothing else on its own thread. It
// belongs to the manager thread, which creates it, pumps its messages and
// destroys it; it is also the core's internal window for refresh requests.

#include "phonelink/core/DeviceEvent.h"
#include "platform/device/device_service.h"
#include "platform/msg/types.h"
#include "platform/sync/thread_checker.h"

#include <memory>

class CVYXUSBNotify
{
public:
    CVYXUSBNotify();
    ~CVYXUSBNotify();
    CVYXUSBNotify(const CVYXUSBNotify&) = delete;
    CVYXUSBNotify& operator=(const CVYXUSBNotify&) = delete;

    HWND Window() const { return m_hWnd; }
    bool IsCreated() const { return m_bCreated; }
    void RegisterNotification();
    void UnregisterNotification();
    // Queues the notification; TRUE always, as the window procedure answers.
    static BOOL OnDeviceChange(const platform::device::DeviceNotification& notification);
    // A phone in its host-boot ROM: handled here and not queued.
    static bool HandleTIBootROMArrival(const platform::device::DeviceNotification& notification);
    // Puts a boot ROM into its boot configuration and queues its arrival;
    // false (the arrival dropped) when that fails.
    static bool SetConfigurationTIROM(std::unique_ptr<VYXDeviceEvent> event);

private:
    HWND m_hWnd = nullptr;
    bool m_bCreated = false;
    int m_nSubscription = 0;
    // The manager thread's: it makes, subscribes and destroys the window.
    platform::sync::ThreadChecker m_thread;
};
