#pragma once

// The device status manager: a node per device interface, USB devices
// linked to the interfaces that belong to them and disks to their volumes,
// a state per node, and the events the client hears when a USB device as a
// whole becomes usable or goes away (3, 4) and, for phones of the model
// list, when their disks gain or lose their volumes (7, 8, 9). It also
// tells a real unplugging from a device that re-enumerates on the same hub
// port, so that a paused client still hears of the former.
//
// It is entered from the status handler's worker (and from the listener
// during the first scan) and, for the filter and the model list, from the
// client's thread: one lock serialises them. The events an entry produces
// are handed to the sink after the lock is released, in the order they were
// made, so the client's callback runs without it and may set the filter or
// the model list itself. What the events say is decided under the lock; an
// event made while the lock was held is delivered even when the client
// changes its filter before the delivery.

#include "lib/device/monitor/Plugwatch.h"
#include "lib/device/monitor/StatusHandlers.h"
#include "lib/device/monitor/Support.h"
#include "lib/device/monitor/VendorProductFilter.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Plugwatch
{
// Where the manager's events go, with their delivery flags.
class IDeviceStatusEventSink
{
public:
    virtual void Deliver(const DeviceChangeEvent& event, bool forced, bool filtered) = 0;

protected:
    ~IDeviceStatusEventSink() = default;
};

class CDeviceStatusManager final : public IDeviceStatusManager
{
public:
    explicit CDeviceStatusManager(IDeviceStatusEventSink& sink);
    ~CDeviceStatusManager();
    CDeviceStatusManager(const CDeviceStatusManager&) = delete;
    CDeviceStatusManager& operator=(const CDeviceStatusManager&) = delete;

    // 0, or 0x7103 / 0x710B; nothing is reported to the client for a failure.
    std::int32_t InterfaceArrival(const std::u16string& path, const std::u16string& classGuid);
    std::int32_t InterfaceRemoval(const std::u16string& path, const std::u16string& classGuid);
    std::int32_t HandleEvent(const std::u16string& path, const std::u16string& eventGuid);
    // The handlers' classes, ascending, concatenated.
    std::u16string ClassList() const;
    // The handler options 1 to 4 and 6 to 8. The end of a first scan (option
    // 4 = 0) removes the nodes of interfaces the scan did not find again:
    // they left while the monitor was stopped and nobody told the manager.
    void SetOption(std::int32_t code, const void* value);

    // For tests: a node's state (Unknown when there is none).
    std::int32_t StateOf(const std::u16string& path);

    int OnReceiveDeviceStateChange(CDeviceNode& node) override;
    int OnReceiveRelatedDisk(CDeviceNode& usb, CDeviceNode& disk) override;
    int OnReceiveRelatedDeviceStateChange(CDeviceNode& usb, CDeviceNode& disk) override;
    int IsModelInList(int query, const std::u16string* name, std::int32_t* out) override;

private:
    struct Located
    {
        CDeviceNode* node;
        IDeviceStatusHandler* handler;
    };
    // Holds the lock for one entry from outside; when it goes, the events
    // the entry made are delivered.
    class Entry
    {
    public:
        explicit Entry(CDeviceStatusManager& manager);
        ~Entry();

    private:
        CDeviceStatusManager& m_manager;
    };
    struct PendingEvent
    {
        DeviceChangeEvent event;
        bool forced;
        bool filtered;
    };

    IDeviceStatusHandler* HandlerOf(const std::u16string& classGuid) const;
    // The class's handler when the interface is to be followed; else null,
    // and what to answer (0 for an interface the handler ignores).
    IDeviceStatusHandler* Admitted(int operation, const std::u16string& path,
                                   const std::u16string& classGuid, std::int32_t* refused);
    std::optional<Located> Locate(const std::u16string& path);
    std::int32_t Arrival(const std::u16string& path, const std::u16string& classGuid);
    std::int32_t Removal(const std::u16string& path, const std::u16string& classGuid);
    void Completion(const std::u16string& path);
    void Propagate(const std::u16string& path);
    void AddRelation(const std::u16string& owner, const std::u16string& related, std::int32_t data);
    bool CheckUSBSurpriseRemoval(const CDeviceNode& node);
    void Deliver(const CDeviceNode& usb, std::int32_t code, const std::u16string& deviceId,
                 const std::u16string& volumeRoot, bool forced);
    void RemoveUnscanned();
    void SetModelList(const WCHAR* const* names);
    void ReliveDevice(const std::u16string& path);
    // Without the lock, by an entry that made events. A thread that finds
    // another one delivering leaves its events to it, so that they keep
    // their order.
    void DeliverPending();

    IDeviceStatusEventSink& m_sink;
    bool m_bEnabled = true;
    std::map<std::u16string, std::unique_ptr<IDeviceStatusHandler>, std::less<>> m_handlers;
    KeyedCollection m_relations;
    KeyedCollection m_watches;
    KeyedCollection m_nodes;
    std::atomic<std::int32_t> m_lCare{0};
    std::atomic<std::int32_t> m_lAttempts{10};
    std::atomic<std::int32_t> m_lWait{200};
    std::atomic<std::int32_t> m_lForcedDisk{1};
    USBVendorProductFilter m_filter;
    std::set<std::u16string> m_models;
    // The upper-cased paths that arrived during a first scan, while one runs.
    std::optional<std::set<std::u16string>> m_scanned;

    CLock m_lock;
    int m_nDepth = 0;
    bool m_bMadeEvents = false; // by the entry that holds the lock
    std::mutex m_pendingLock;
    std::deque<PendingEvent> m_pending;
    bool m_bDelivering = false;
};
} // namespace Plugwatch
