/*
 * Turns arrivals and removals of device interfaces into queued device events. The constructor
 * creates a hidden window, subscribes to the platform's device notifications and enters the window
 * with the message dispatcher; the destructor drops the subscription first and the window last.
 * Each notification reaches OnDeviceChange, which offers an arrival to HandleTIBootROMArrival and,
 * when that declines, hands an event to the notifier's queue. The members that touch the window or
 * the subscription are tied to one thread, while the notification handlers are static and use no
 * object state.
 */
#include "phonelink/core/USBNotify.h"

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/TIUSBSession.h"
#include "phonelink/core/USBUtilities.h"
#include "phonelink/protocols/CoreLink.h"
#include "platform/msg/hidden_window.h"

namespace dev = platform::device;

namespace
{
// Handles no message itself: device changes come through the subscription and not as window
// messages.
LRESULT NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

CVYXUSBNotify::CVYXUSBNotify()
{
    CORVANA_CHECK_THREAD(m_thread);
    m_hWnd = platform::msg::CreateHiddenWindow(NotifyProc);
    // A failed creation does not stop the constructor; callers learn of it from IsCreated().
    m_bCreated = m_hWnd != nullptr;
    RegisterNotification();
    CVYXMsgDispatcher::GetInstance()->AddWindow(m_hWnd, CVYXMsgDispatcher::enumWindowSet_Internal);
}

CVYXUSBNotify::~CVYXUSBNotify()
{
    CORVANA_CHECK_THREAD(m_thread);
    UnregisterNotification();
    // The dispatcher must forget the window before it is destroyed, or it would keep the handle of
    // a dead window.
    CVYXMsgDispatcher::GetInstance()->RemoveWindow(m_hWnd,
                                                   CVYXMsgDispatcher::enumWindowSet_Internal);
    if (m_hWnd)
    {
        platform::msg::DestroyWindow(m_hWnd);
    }
}

void CVYXUSBNotify::RegisterNotification()
{
    CORVANA_CHECK_THREAD(m_thread);
    // Zero means not subscribed: a second call while subscribed does nothing, and a call after a
    // failure tries again.
    if (m_nSubscription == 0)
    {
        m_nSubscription =
            dev::Subscribe([](const dev::DeviceNotification& n) { OnDeviceChange(n); });
    }
    if (m_nSubscription == 0)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CVYXUSBNotify::RegisterNotification - Failed");
    }
}

void CVYXUSBNotify::UnregisterNotification()
{
    CORVANA_CHECK_THREAD(m_thread);
    if (m_nSubscription != 0)
    {
        dev::Unsubscribe(m_nSubscription);
        m_nSubscription = 0;
    }
}

// True means the arrival is dealt with and OnDeviceChange must not queue it. That holds for each
// host-boot id, also when blank flashing is disabled or the configuration fails.
bool CVYXUSBNotify::HandleTIBootROMArrival(const dev::DeviceNotification& notification)
{
    CString pid;
    const int none = 0;
    int hostBoot = 0;
    if (CVYXUSBUtilities::GetPIDFromSymbolicName(CString(notification.path), &pid) == VYX_OK &&
        !pid.IsEmpty())
    {
        // The key is the text form of the id, such as "pid_1234". hostBoot starts at 0, so an
        // arrival without an id counts as an ordinary one.
        ReadIniInt("HOST_BOOT", pid.Str(), &none, &hostBoot);
    }
    // TI boot-ROM phones also announce themselves by a registry value of
    // their driver, which does not exist here: only host-boot ids count.
    if (hostBoot != 1)
    {
        return false;
    }
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (manager && manager->IsBlankFlashTIROMEnabled())
    {
        auto event = std::make_unique<VYXDeviceEvent>();
        event->dwEvent = kDeviceArrival;
        event->dwDeviceType = kDeviceTypeInterface;
        event->strClass = notification.classGuid;
        event->strName = notification.path;
        event->wDeviceId = 0xFFFF;
        SetConfigurationTIROM(std::move(event));
    }
    return true;
}

bool CVYXUSBNotify::SetConfigurationTIROM(std::unique_ptr<VYXDeviceEvent> event)
{
    // A session of its own that stands for no device: going, it must not
    // take device 0's test-command bus with it.
    CVYXTIUSBSession session;
    session.SetDeviceId(0xFFFF);
    session.MarkRemoved();
    if (!session.SetConfigurationForTIROM(event->strName))
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXUSBNotify::SetConfigurationTIROM - Failed to config");
        return false;
    }
    // The configured boot ROM arrives as any interface does.
    if (CVYXDeviceNotifier* notifier = CVYXDeviceNotifier::GetNotifier())
    {
        notifier->QueueDeviceEvent(std::move(event));
    }
    // The result tells of the configuration alone: without a notifier the event is destroyed here
    // and the answer is still true.
    return true;
}

BOOL CVYXUSBNotify::OnDeviceChange(const dev::DeviceNotification& notification)
{
    using Kind = dev::DeviceNotification::Kind;
    if (notification.kind != Kind::InterfaceArrival && notification.kind != Kind::InterfaceRemoval)
    {
        return TRUE;
    }
    LogCoreMessage(0xFFFF, 1, 1, "CVYXUSBNotify::OnDeviceChange - WM_DEVICECHANGE");
    const bool arrival = notification.kind == Kind::InterfaceArrival;
    // Removals skip the boot-ROM check, so the removal of a host-boot id is queued like any other.
    if (arrival && HandleTIBootROMArrival(notification))
    {
        return TRUE;
    }
    auto event = std::make_unique<VYXDeviceEvent>();
    event->dwEvent = arrival ? kDeviceArrival : kDeviceRemoval;
    event->dwDeviceType = kDeviceTypeInterface;
    event->strClass = notification.classGuid;
    event->strName = notification.path;
    CVYXDeviceNotifier* notifier = CVYXDeviceNotifier::GetNotifier();
    if (notifier)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CVYXUSBNotify::OnDeviceChange - Adding device to the queue");
        notifier->QueueDeviceEvent(std::move(event));
    }
    return TRUE;
}
