/*
 * Brings the platform's notifications, other threads' requests and the plug-ins' timers onto one
 * thread, so that plug-ins need no locks of their own. A notification goes from the subscription
 * callback through Post and Run to OnNotification, which drops unregistered classes, and then
 * through Dispatch and Handle to the handlers. Scan enters at Dispatch and so skips the class
 * check. The queue lock and the maps lock are released before a plug-in or handler is called,
 * while the handler list stays locked during the handler calls. Classes can be registered only
 * while the thread runs; handlers can be added before.
 */
#include "lib/device/monitor/Listener.h"

#include "lib/device/monitor/InterfaceClasses.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"

#include <algorithm>
#include <future>
#include <set>
#include <unistd.h>

namespace Plugwatch
{
namespace
{
const std::u16string kNullGuid = u"{00000000-0000-0000-0000-000000000000}";
} // namespace

DeviceChangeListener::~DeviceChangeListener()
{
    StopThread();
}

std::int32_t DeviceChangeListener::StartThread()
{
    if (m_bRunning)
    {
        return 0;
    }
    {
        // After an earlier StopThread the quit flag is still set, and Post would drop everything
        // until it is reset here.
        std::lock_guard guard(m_queueLock);
        m_bQuit = false;
        m_nextTimer = 0;
    }
    try
    {
        m_thread = std::thread([this] { Run(); });
    }
    catch (const std::system_error&)
    {
        return PLUGWATCH_E_THREAD;
    }
    m_threadId = m_thread.get_id();
    m_bRunning = true;
    // The callback only converts the strings and queues a closure; class check, plug-ins and
    // handlers run later on the listener thread. The closures capture by copy because the
    // notification need not outlive the callback.
    m_subscription = platform::device::Subscribe(
        [this](const platform::device::DeviceNotification& n)
        {
            using Kind = platform::device::DeviceNotification::Kind;
            const std::u16string cls = platform::base::Utf8ToUtf16(n.classGuid);
            const std::u16string path = platform::base::Utf8ToUtf16(n.path);
            switch (n.kind)
            {
            case Kind::InterfaceArrival:
            case Kind::InterfaceRemoval:
                Post(
                    [=, this]
                    {
                        OnNotification(n.kind == Kind::InterfaceArrival ? DBT_DEVICEARRIVAL
                                                                        : DBT_DEVICEREMOVECOMPLETE,
                                       MakeInterfaceHeader(cls, path), cls, {});
                    });
                break;
            case Kind::VolumeArrival:
            case Kind::VolumeRemoval:
                Post(
                    [=, this]
                    {
                        // A volume notification has no interface class, and the empty class string
                        // makes OnNotification skip the class check.
                        OnNotification(n.kind == Kind::VolumeArrival ? DBT_DEVICEARRIVAL
                                                                     : DBT_DEVICEREMOVECOMPLETE,
                                       MakeVolumeHeader(n.unitMask), {}, {});
                    });
                break;
            case Kind::HandleEvent:
                // For a handle event the class argument of OnNotification carries the event GUID
                // instead of an interface class.
                Post([=, this, event = platform::base::Utf8ToUtf16(n.eventGuid)]
                     { OnNotification(DBT_CUSTOMEVENT, {}, event, path); });
                break;
            }
        });
    return 0;
}

// Ends the subscription first, so no new notifications come in, then lets Run finish what is
// queued and joins it. It must be called from another thread, since a thread cannot join itself.
// The registered classes stay; the handle registrations go, but m_nextHandle is not reset, so an
// id is not given out again after a restart.
void DeviceChangeListener::StopThread()
{
    if (!m_bRunning)
    {
        return;
    }
    platform::device::Unsubscribe(m_subscription);
    {
        std::lock_guard guard(m_queueLock);
        m_bQuit = true;
        m_wake.notify_all();
    }
    m_thread.join();
    m_bRunning = false;
    std::lock_guard guard(m_mapsLock);
    m_handles.clear();
    m_handlePaths.clear();
}

// Once the quit flag is set, requests are dropped, which lets Run empty the queue and end.
void DeviceChangeListener::Post(std::function<void()> request)
{
    std::lock_guard guard(m_queueLock);
    if (!m_bQuit)
    {
        m_queue.push_back(std::move(request));
        m_wake.notify_one();
    }
}

void DeviceChangeListener::Send(const std::function<void()>& request)
{
    if (!m_bRunning)
    {
        return;
    }
    // On the listener thread the request runs at once: queued, it would wait for the very thread
    // that is waiting for it.
    if (std::this_thread::get_id() == m_threadId)
    {
        request();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this call does not return before the request has run.
    Post(
        [&]
        {
            request();
            done.set_value();
        });
    done.get_future().wait();
}

// Each round does one thing, in this order: a due timer, a queued request, quitting, sleeping. Due
// timers go first, so when a held volume removal's 5 s are over while its arrival is still queued,
// the removal is sent before the arrival is looked at. Quitting comes after the queue, so requests
// accepted before StopThread still run.
void DeviceChangeListener::Run()
{
    Log(3, u"Plugwatch.DeviceChangeListener: listener starts (TID(0x%X))",
        static_cast<unsigned>(gettid()));
    std::unique_lock guard(m_queueLock);
    for (;;)
    {
        if (std::optional<Timer> timer = TakeDueTimer())
        {
            // The lock is released during the call because timers and requests may themselves post
            // requests or set timers, which takes the same lock.
            guard.unlock();
            timer->expire(true);
            guard.lock();
        }
        else if (!m_queue.empty())
        {
            std::function<void()> request = std::move(m_queue.front());
            m_queue.pop_front();
            guard.unlock();
            request();
            guard.lock();
        }
        else if (m_bQuit)
        {
            break;
        }
        else if (m_timers.empty())
        {
            m_wake.wait(guard);
        }
        else
        {
            // Ids follow the order of requests, not of due times, so the whole map is searched for
            // the earliest. A wake-up for any reason just starts another round, which looks at
            // everything afresh.
            auto due = m_timers.begin()->second.due;
            for (const auto& [id, timer] : m_timers)
            {
                due = std::min(due, timer.due);
            }
            m_wake.wait_until(guard, due);
        }
    }
    m_queue.clear();
    guard.unlock();
    EndThread();
}

// Picks the earliest due time among the expired timers; on a tie the lower id, requested earlier,
// wins. With timer 0 due at 100, timer 1 at 50 and the time at 120, timer 1 is taken now and timer
// 0 in the next round.
std::optional<DeviceChangeListener::Timer> DeviceChangeListener::TakeDueTimer()
{
    const auto now = std::chrono::steady_clock::now();
    auto first = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
    {
        if (it->second.due <= now &&
            (first == m_timers.end() || it->second.due < first->second.due))
        {
            first = it;
        }
    }
    if (first == m_timers.end())
    {
        return std::nullopt;
    }
    Timer timer = std::move(first->second);
    m_timers.erase(first);
    return timer;
}

void DeviceChangeListener::EndThread()
{
    // The timers are moved out so that their callbacks run without the queue lock. They must run
    // before the plug-ins are cleared, since the callbacks point into them.
    std::map<std::uint32_t, Timer> timers;
    {
        std::lock_guard guard(m_queueLock);
        timers.swap(m_timers);
    }
    for (auto& [id, timer] : timers)
    {
        timer.expire(false);
    }
    m_plugins.clear();
}

// Goes through Send so that the map changes on the listener thread. That thread is then awake and
// works out its next wait after this, so no notify is needed.
void DeviceChangeListener::RequestTimer(std::uint32_t delayMs,
                                        std::function<void(bool fired)> expire)
{
    Send(
        [&]
        {
            std::lock_guard guard(m_queueLock);
            m_timers.emplace(m_nextTimer++, Timer{std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(delayMs),
                                                  std::move(expire)});
        });
}

// A class without a plug-in of its own leaves the map unchanged, and a second call for a loaded
// class keeps the existing plug-in with its state.
void DeviceChangeListener::LoadPlugin(const std::u16string& classGuid)
{
    const std::u16string cls = platform::base::ToUpper(classGuid);
    if (!m_plugins.count(cls))
    {
        if (auto plugin = MakeListenPlugin(*this, cls))
        {
            m_plugins.emplace(cls, std::move(plugin));
        }
    }
}

void DeviceChangeListener::ReinjectRemoval(const BroadcastHeader* header)
{
    // Handle is called instead of Dispatch because the plug-ins have already dealt with this
    // removal.
    Handle(DBT_DEVICEREMOVECOMPLETE, header);
}

CDeviceHandle DeviceChangeListener::OpenDevice(const std::u16string& path)
{
    return OpenDeviceInterface(path);
}

std::int32_t DeviceChangeListener::RegisterInterfaceClass(const WCHAR* classGuid,
                                                          std::int32_t watchHandles)
{
    if (!m_bRunning)
    {
        return PLUGWATCH_E_NOTRUNNING;
    }
    if (!classGuid)
    {
        return PLUGWATCH_E_INVALIDARG;
    }
    const std::u16string cls = platform::base::ToUpper(classGuid);
    // Both the null GUID and text that does not parse are refused; the running check above comes
    // first, so a stopped listener reports that even for a bad GUID.
    if (cls == kNullGuid || !platform::base::ParseGuid(std::u16string_view(cls)))
    {
        return PLUGWATCH_E_INVALIDARG;
    }
    std::lock_guard guard(m_mapsLock);
    m_classes.emplace(cls, watchHandles); // a class registered before keeps its first value
    return 0;
}

std::int32_t DeviceChangeListener::UnregisterAllClasses()
{
    if (!m_bRunning)
    {
        return PLUGWATCH_E_NOTRUNNING;
    }
    std::lock_guard guard(m_mapsLock);
    m_classes.clear();
    return 0;
}

// Stores the bare pointer: the caller keeps ownership and must clear the list before deleting the
// handler. Adding a handler twice keeps its first place in the order.
std::int32_t DeviceChangeListener::AddHandler(IDeviceChangeEventHandler* handler)
{
    if (!handler)
    {
        return PLUGWATCH_E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
    {
        m_handlers.push_back(handler);
    }
    return 0;
}

// Waits for a dispatch in progress on the listener thread, since that holds the same lock
// throughout its handler calls.
void DeviceChangeListener::ClearHandlers()
{
    std::lock_guard guard(m_lock);
    m_handlers.clear();
}

// Decides whether a queued notification is wanted. A handle event needs a registered handle for
// its path, an interface event needs its class or kClassAll to be registered, and a volume event
// passes without a check.
void DeviceChangeListener::OnNotification(std::int32_t eventType, std::vector<std::uint8_t> header,
                                          std::u16string classGuid, std::u16string handlePath)
{
    if (eventType == DBT_CUSTOMEVENT)
    {
        std::int64_t id = 0;
        {
            // The lock ends with this block because Handle, reached through Dispatch, takes it
            // again and a std::mutex cannot be locked twice by one thread.
            std::lock_guard guard(m_mapsLock);
            const auto it = m_handles.find(platform::base::ToUpper(handlePath));
            if (it == m_handles.end())
            {
                return; // nobody registered this device's handle
            }
            id = it->second;
        }
        header = MakeHandleHeader(id, classGuid);
        Dispatch(eventType, reinterpret_cast<const BroadcastHeader*>(header.data()));
        return;
    }
    if (!classGuid.empty())
    {
        std::lock_guard guard(m_mapsLock);
        if (!m_classes.count(std::u16string(kClassAll)) &&
            !m_classes.count(platform::base::ToUpper(classGuid)))
        {
            return;
        }
    }
    // An empty header means none could be built, for instance because the name is too long; the
    // notification is then dropped.
    if (!header.empty())
    {
        Dispatch(eventType, reinterpret_cast<const BroadcastHeader*>(header.data()));
    }
}

// Keeps m_handles and m_handlePaths in step: a path gets an id on arrival and both entries go on
// removal. The first arrival gets id 1; a repeated arrival keeps it, and after a removal the same
// path gets a new, higher id. While a plug-in holds a removal back, the registration stays.
void DeviceChangeListener::HandleRegistration(std::int32_t eventType, const BroadcastHeader* header)
{
    const auto itf = ReadInterfaceHeader(header);
    if (!itf || (eventType != DBT_DEVICEARRIVAL && eventType != DBT_DEVICEREMOVECOMPLETE))
    {
        return;
    }
    std::lock_guard guard(m_mapsLock);
    // The class itself is looked up here, not kClassAll, so a registration for every class lets
    // notifications through but does not by itself register handles.
    const auto cls = m_classes.find(itf->classGuid);
    if (cls == m_classes.end() || cls->second == 0)
    {
        return;
    }
    const std::u16string key = platform::base::ToUpper(itf->name);
    if (eventType == DBT_DEVICEARRIVAL && !m_handles.count(key))
    {
        m_handles.emplace(key, m_nextHandle);
        m_handlePaths.emplace(m_nextHandle++, itf->name);
    }
    else if (eventType == DBT_DEVICEREMOVECOMPLETE)
    {
        if (const auto it = m_handles.find(key); it != m_handles.end())
        {
            m_handlePaths.erase(it->second);
            m_handles.erase(it);
        }
    }
}

// The first plug-in that returns true ends the matter: later plug-ins, the handle registrations
// and the handlers do not see the notification.
void DeviceChangeListener::Dispatch(std::int32_t eventType, const BroadcastHeader* header)
{
    for (const auto& [cls, plugin] : m_plugins)
    {
        if (plugin->Intercept(eventType, header))
        {
            return;
        }
    }
    Handle(eventType, header);
}

// The path is copied under the lock and used after it is released. Registrations are updated
// before the handlers are called, so on a removal the device's handle entry is already gone when
// they hear of it.
void DeviceChangeListener::Handle(std::int32_t eventType, const BroadcastHeader* header)
{
    std::optional<std::u16string> path;
    std::int64_t id = 0;
    if (header && ReadHandleEvent(header, &id))
    {
        std::lock_guard guard(m_mapsLock);
        if (const auto it = m_handlePaths.find(id); it != m_handlePaths.end())
        {
            path = it->second;
        }
    }
    HandleRegistration(eventType, header);
    DispatchToHandlers(eventType, header, path ? &*path : nullptr);
}

void DeviceChangeListener::DispatchToHandlers(std::int32_t eventType, const BroadcastHeader* header,
                                              const std::u16string* path)
{
    std::lock_guard guard(m_lock);
    for (IDeviceChangeEventHandler* handler : m_handlers)
    {
        try
        {
            handler->OnDeviceChange(eventType, header, path);
        }
        catch (...)
        {
            // One handler's failure does not keep the others from the notification.
        }
    }
}

// Reports interfaces already present as if they had just arrived. The set makes a class named by
// several handlers be scanned once. Since this runs on the listener thread, real notifications
// queue up behind it.
void DeviceChangeListener::Scan()
{
    std::set<std::u16string> classes;
    {
        std::lock_guard guard(m_lock);
        for (IDeviceChangeEventHandler* handler : m_handlers)
        {
            for (const std::u16string& c :
                 SplitClassList(handler->GetOption(enumHandlerOption_ScanClasses)))
            {
                classes.insert(c);
            }
        }
    }
    // The list lock is taken separately for switching the first-scan option on and off, because
    // DispatchToHandlers takes it for each arrival in between.
    const std::int32_t on = 1, off = 0;
    {
        std::lock_guard guard(m_lock);
        for (IDeviceChangeEventHandler* handler : m_handlers)
        {
            handler->SetOption(enumHandlerOption_FirstScan, &on);
        }
    }
    for (const std::u16string& cls : classes)
    {
        for (const std::string& path :
             platform::device::PresentInterfaces(platform::base::Utf16ToUtf8(cls)))
        {
            const auto header = MakeInterfaceHeader(cls, platform::base::Utf8ToUtf16(path));
            if (!header.empty())
            {
                Dispatch(DBT_DEVICEARRIVAL,
                         reinterpret_cast<const BroadcastHeader*>(header.data()));
            }
        }
    }
    std::lock_guard guard(m_lock);
    for (IDeviceChangeEventHandler* handler : m_handlers)
    {
        handler->SetOption(enumHandlerOption_FirstScan, &off);
    }
}
} // namespace Plugwatch
