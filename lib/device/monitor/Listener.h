#pragma once

// The thread on which a monitor receives device notifications. The device
// platform's notifications are queued to it; it keeps the registered
// interface classes and the handle registrations of devices whose class
// asks for them, runs the first scan of present interfaces and hands every
// notification to the handlers of its dispatch list, in order. Requests
// from other threads ("sent" messages) wait until the thread has run them.

#include "lib/device/monitor/Broadcast.h"
#include "lib/device/monitor/Handlers.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Plugwatch
{
class DeviceChangeListener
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
    void Dispatch(std::int32_t eventType, const BroadcastHeader* header);

private:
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
};
} // namespace Plugwatch
