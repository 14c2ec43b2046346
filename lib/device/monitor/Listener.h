#pragma once

// The thread on which a monitor receives device notifications. The device
// platform's notifications are queued to it; it keeps the registered
// interface classes and the handle registrations of devices whose class
// asks for them, runs the first scan of present interfaces and hands every
// notification to the listen plug-ins, if any, and then to the handlers of
// its dispatch list, in order. Requests from other threads ("sent"
// messages) wait until the thread has run them. The plug-ins' one-shot
// timers fire on the thread too; when the thread ends, the timers still
// waiting are disposed of and the plug-ins deleted.

#include "lib/device/monitor/Broadcast.h"
#include "lib/device/monitor/Handlers.h"
#include "lib/device/monitor/ListenPlugins.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace Plugwatch
{
class DeviceChangeListener final : private IListenPluginHost
{
public:
    ~DeviceChangeListener();

    std::int32_t StartThread();
    void StopThread();
    bool IsRunning() const { return m_bRunning; }
    std::int32_t RegisterInterfaceClass(const WCHAR* classGuid, std::int32_t watchHandles);
    std::int32_t UnregisterAllClasses();
    std::int32_t AddHandler(IDeviceChangeEventHandler* handler);
    void ClearHandlers();

    // Runs the request on the listener thread and waits for it.
    void Send(const std::function<void()>& request);
    void Scan();
    // Offers the notification to the plug-ins first.
    void Dispatch(std::int32_t eventType, const BroadcastHeader* header);
    // On the listener thread: the plug-in of the class, once (MakeListenPlugin).
    void LoadPlugin(const std::u16string& classGuid);
    // A one-shot timer on the listener thread; not set while it does not run.
    void RequestTimer(std::uint32_t delayMs, std::function<void(bool fired)> expire) override;

private:
    struct Timer
    {
        std::chrono::steady_clock::time_point due;
        std::function<void(bool fired)> expire;
    };

    void ReinjectRemoval(const BroadcastHeader* header) override;
    CDeviceHandle OpenDevice(const std::u16string& path) override;
    // Past the plug-ins: the handle path, the handle registrations, the handlers.
    void Handle(std::int32_t eventType, const BroadcastHeader* header);
    // With the queue lock held: the first timer that is due, removed.
    std::optional<Timer> TakeDueTimer();
    void EndThread();
    void Post(std::function<void()> request);
    void Run();
    void OnNotification(std::int32_t eventType, std::vector<std::uint8_t> header,
                        std::u16string classGuid, std::u16string handlePath);
    void HandleRegistration(std::int32_t eventType, const BroadcastHeader* header);
    void DispatchToHandlers(std::int32_t eventType, const BroadcastHeader* header,
                            const std::u16string* path);

    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_bRunning = false;
    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_bQuit = false;
    int m_subscription = 0;

    std::mutex m_mapsLock; // the maps are read on the listener thread and changed by start and stop
    std::map<std::u16string, std::int32_t> m_classes; // upper-cased class -> watch-handles value
    std::map<std::u16string, std::int64_t> m_handles; // upper-cased path -> notification id
    std::map<std::int64_t, std::u16string> m_handlePaths;
    std::int64_t m_nextHandle = 1;

    CLock m_lock; // the dispatch list
    std::vector<IDeviceChangeEventHandler*> m_handlers;

    // Used on the listener thread only (the timers also under the queue lock).
    std::map<std::u16string, std::unique_ptr<IDeviceChangeListenPlugin>> m_plugins;
    std::map<std::uint32_t, Timer> m_timers;
    std::uint32_t m_nextTimer = 0;
};
} // namespace Plugwatch
