#include "platform/device/device_service.h"

#include "platform/base/case.h"
#include "platform/device/identity.h"
#include "platform/device/udev_backend.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace platform::device
{
namespace
{
// Keeps the process's device tree: built once when first used, then rebuilt
// from the backend's records after each change the backend reports, so a
// query costs a look-up in a shared tree rather than a walk of the system.
// Every change reaches the sinks in order, after the tree shows it. Where
// the backend cannot watch, each query takes a fresh tree as before. A
// rebuild costs the backend's records (kept by the backend too) and one
// pass over them.
class DeviceService
{
public:
    static DeviceService& Instance()
    {
        static DeviceService service;
        return service;
    }

    void SetBackend(std::shared_ptr<IDeviceBackend> backend)
    {
        std::lock_guard watch(m_watchLock);
        StopWatching();
        std::lock_guard guard(m_lock);
        m_backend = std::move(backend);
        m_known.clear();
        m_last = DeviceTree();
    }

    std::shared_ptr<IDeviceBackend> Backend()
    {
        std::lock_guard guard(m_lock);
        if (!m_backend)
        {
            m_backend = MakeUdevBackend();
        }
        return m_backend;
    }

    // The kept tree while the backend reports its changes; a fresh one
    // where it cannot.
    DeviceTree Snapshot()
    {
        EnsureWatching();
        {
            std::lock_guard guard(m_lock);
            if (m_kept)
            {
                return m_last;
            }
        }
        return TakeSnapshot();
    }

    DeviceTree TakeSnapshot()
    {
        const std::shared_ptr<IDeviceBackend> backend = Backend();
        DeviceTree tree =
            DeviceTree::Build(backend->Enumerate(), backend->PortableDevicesSupported());
        std::lock_guard guard(m_lock);
        for (const DeviceInterface& itf : tree.AllInterfaces())
        {
            m_known.emplace(base::ToUpperAscii(itf.path), itf);
        }
        return tree;
    }

    int Subscribe(NotificationSink sink)
    {
        EnsureWatching();
        std::lock_guard dispatch(m_dispatch);
        std::lock_guard guard(m_lock);
        m_sinks.emplace(++m_nextId, std::move(sink));
        return m_nextId;
    }

    void Unsubscribe(int id)
    {
        std::lock_guard dispatch(m_dispatch); // waits for a call in progress
        std::lock_guard guard(m_lock);
        m_sinks.erase(id);
    }

    std::vector<std::string> KnownInterfaces(std::string_view classGuid)
    {
        Snapshot();
        std::lock_guard guard(m_lock);
        std::vector<std::string> out;
        for (const auto& [key, itf] : m_known)
        {
            if (base::EqualsAsciiNoCase(itf.classGuid, classGuid))
            {
                out.push_back(itf.path);
            }
        }
        return out;
    }

private:
    // The backend is watched from the first use on, so that the drive
    // letters follow every change, whether anybody subscribed or not.
    void EnsureWatching()
    {
        if (m_watching)
        {
            return;
        }
        std::lock_guard watch(m_watchLock);
        if (!m_watching)
        {
            StartWatching();
        }
    }

    // Both with the watch lock held. The backend watches before the first
    // tree is taken, so that nothing arriving in between is missed; it is
    // stopped without the dispatch lock, so that a change waiting for that
    // lock can finish.
    void StartWatching()
    {
        std::lock_guard dispatch(m_dispatch);
        const bool reportsEveryChange = Backend()->Watch([this] { OnChanged(); });
        DeviceTree now = TakeSnapshot();
        {
            std::lock_guard guard(m_lock);
            m_last = std::move(now);
            m_kept = reportsEveryChange;
        }
        m_watching = true;
    }

    bool StopWatching()
    {
        {
            std::lock_guard dispatch(m_dispatch);
            if (!m_watching)
            {
                return false;
            }
            m_watching = false;
            std::lock_guard guard(m_lock);
            m_kept = false;
        }
        Backend()->StopWatching();
        return true;
    }

    // The tree is brought up to date before any sink hears of the change,
    // so a sink's queries see at least what its notification tells.
    void OnChanged()
    {
        std::lock_guard dispatch(m_dispatch);
        if (!m_watching)
        {
            return;
        }
        DeviceTree now = TakeSnapshot();
        DeviceTree before;
        {
            std::lock_guard guard(m_lock);
            before = m_last;
            m_last = now;
        }
        const std::vector<DeviceNotification> changes = Diff(before, now);
        std::vector<NotificationSink> sinks;
        {
            std::lock_guard guard(m_lock);
            for (const auto& [id, sink] : m_sinks)
            {
                sinks.push_back(sink);
            }
        }
        for (const DeviceNotification& n : changes)
        {
            for (const NotificationSink& sink : sinks)
            {
                sink(n);
            }
        }
    }

    static std::uint32_t LetterMask(const DeviceTree& tree, std::map<std::string, char>& byVolume)
    {
        std::uint32_t mask = 0;
        for (const DeviceNode& n : tree.Nodes())
        {
            if (n.driveLetter)
            {
                mask |= 1u << (n.driveLetter - 'A');
                byVolume.emplace(base::ToUpperAscii(n.instanceId), n.driveLetter);
            }
        }
        return mask;
    }

    static std::vector<DeviceNotification> Diff(const DeviceTree& before, const DeviceTree& after)
    {
        using Kind = DeviceNotification::Kind;
        std::vector<DeviceNotification> out;
        std::map<std::string, char> lettersBefore, lettersAfter;
        LetterMask(before, lettersBefore);
        LetterMask(after, lettersAfter);

        for (const auto& [volume, letter] : lettersBefore)
        {
            const auto it = lettersAfter.find(volume);
            if (it == lettersAfter.end() || it->second != letter)
            {
                out.push_back({Kind::VolumeRemoval, {}, {}, 1u << (letter - 'A'), {}});
            }
        }
        const std::vector<DeviceInterface> old = before.AllInterfaces();
        for (auto it = old.rbegin(); it != old.rend(); ++it)
        {
            if (!after.FindByInterface(it->path))
            {
                out.push_back({Kind::InterfaceRemoval, it->classGuid, it->path, 0, {}});
            }
        }
        for (const DeviceInterface& itf : after.AllInterfaces())
        {
            if (!before.FindByInterface(itf.path))
            {
                out.push_back({Kind::InterfaceArrival, itf.classGuid, itf.path, 0, {}});
            }
        }
        for (const DeviceNode& n : after.Nodes())
        {
            const DeviceNode* was = before.Find(n.instanceId);
            const bool isDisk =
                !n.interfaces.empty() && n.interfaces.front().classGuid == kClassDisk;
            if (isDisk && was && was->record.mediaPresent != n.record.mediaPresent)
            {
                out.push_back(
                    {Kind::HandleEvent, n.interfaces.front().classGuid, n.interfaces.front().path,
                     0,
                     std::string(n.record.mediaPresent ? kEventMediaArrival : kEventMediaRemoval)});
            }
        }
        for (const auto& [volume, letter] : lettersAfter)
        {
            const auto it = lettersBefore.find(volume);
            if (it == lettersBefore.end() || it->second != letter)
            {
                out.push_back({Kind::VolumeArrival, {}, {}, 1u << (letter - 'A'), {}});
            }
        }
        return out;
    }

    std::mutex m_watchLock;          // starting and stopping the backend's watch
    std::mutex m_lock;               // backend, sinks, known interfaces, the kept tree
    std::recursive_mutex m_dispatch; // one change at a time; waited for by Unsubscribe
    std::shared_ptr<IDeviceBackend> m_backend;
    std::map<int, NotificationSink> m_sinks;
    std::map<std::string, DeviceInterface> m_known;
    int m_nextId = 0;
    std::atomic<bool> m_watching{false};
    DeviceTree m_last;   // the tree as of the last change
    bool m_kept = false; // m_last is current: the backend reports every change
};
} // namespace

void SetBackend(std::shared_ptr<IDeviceBackend> backend)
{
    DeviceService::Instance().SetBackend(std::move(backend));
}

std::shared_ptr<IDeviceBackend> Backend()
{
    return DeviceService::Instance().Backend();
}

DeviceTree Snapshot()
{
    return DeviceService::Instance().Snapshot();
}

int Subscribe(NotificationSink sink)
{
    return DeviceService::Instance().Subscribe(std::move(sink));
}

void Unsubscribe(int subscription)
{
    DeviceService::Instance().Unsubscribe(subscription);
}

std::vector<std::string> KnownInterfaces(std::string_view classGuid)
{
    return DeviceService::Instance().KnownInterfaces(classGuid);
}
} // namespace platform::device
