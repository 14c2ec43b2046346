#pragma once

// The device status manager: a node per device interface, USB devices
// linked to the interfaces that belong to them and disks to their volumes,
// a state per node, and the events the client hears when a USB device as a
// whole becomes usable or goes away (3, 4) and, for phones of the model
// list, when their disks gain or lose their volumes (7, 8, 9). It is
// entered from the status handler's worker only (and from the listener
// during the first scan, while the worker is idle); the options the client
// sets from its own thread are atomic or guarded.

#include "lib/device/monitor/VendorProductFilter.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Plugwatch
{
class CDeviceChangeEventStatusHandler;

enum DeviceState : std::int32_t
{
    enumDeviceState_Unknown = -1,
    enumDeviceState_OK = 1,
    enumDeviceState_Unavailable = 2,
    enumDeviceState_Removal = 3,
};
const char16_t* DeviceStateName(std::int32_t state);

class CDeviceStatusManager
{
public:
    explicit CDeviceStatusManager(CDeviceChangeEventStatusHandler& sink);

    std::int32_t InterfaceArrival(const std::u16string& path, const std::u16string& classGuid);
    std::int32_t InterfaceRemoval(const std::u16string& path, const std::u16string& classGuid);
    std::int32_t HandleEvent(const std::u16string& path, const std::u16string& eventGuid);
    std::u16string ClassList() const;
    void SetOption(std::int32_t code, const void* value);

    // For tests: the state of the node of an interface (Unknown when none).
    std::int32_t StateOf(const std::u16string& path) const;

private:
    struct Slot
    {
        std::u16string classGuid;
        bool required = false;
        std::u16string related; // upper-cased path when connected
        std::int32_t state = enumDeviceState_Unknown;
    };
    struct Node
    {
        std::u16string path;
        std::u16string classGuid;
        std::u16string instanceId;
        std::int32_t state = enumDeviceState_Unknown;
        std::int32_t previous = enumDeviceState_Unknown;
        // USB devices
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::u16string product;
        std::u16string serial;
        std::u16string hubId;
        int port = 0;
        std::vector<std::u16string> relatedClasses;
        std::int32_t relationFlags = 0;
        bool active = false;
        std::vector<Slot> slots;
        // disks and volumes
        std::int32_t media = -1;
        bool hasVolume = false;
        std::u16string volumeRoot;
    };
    struct Relation
    {
        std::u16string owner;
        std::u16string related;
        std::int32_t data;
    };
    struct Watch
    {
        std::u16string owner;
        std::u16string classGuid;
    };
    enum Answer
    {
        kNotRelated,
        kRelated,
        kChanged,
    };

    Node* Find(const std::u16string& path);
    bool Ignored(int operation, const std::u16string& path, const std::u16string& classGuid,
                 bool* failed);
    bool CreateNode(Node& node);
    Answer Relate(Node& owner, Node& node, std::int32_t* data);
    void Complete(const std::u16string& path);
    void Propagate(const std::u16string& path);
    void RelatedRemoved(Node& owner, Node& node);
    bool RelatedChanged(Node& owner, Node& node);
    // USB devices: connect, disconnect or update a slot and act on the outcome.
    void SlotChanged(Node& usb, Node& node, int bits);
    int Recompute(Node& usb);
    void Publish(Node& usb);
    void OnDeviceStateChange(Node& usb);
    void OnRelatedDisk(Node& usb, Node& disk);
    void OnRelatedDiskChange(Node& usb, Node& disk);
    bool UsbSurpriseRemoved(const Node& usb);
    void Deliver(const Node& usb, std::int32_t code, const std::u16string& deviceId,
                 const std::u16string& volume, bool forced);
    bool InModelList(const std::u16string& product) const;
    void SetModelList(const std::vector<std::u16string>& models);
    void Relive(const std::u16string& path);

    CDeviceChangeEventStatusHandler& m_sink;
    // The worker and the client's model-list changes both reach the nodes.
    mutable std::recursive_mutex m_nodesLock;
    bool m_bEnabled = true;
    std::map<std::u16string, Node> m_nodes; // by upper-cased path
    std::vector<Relation> m_relations;
    std::vector<Watch> m_watches;
    std::atomic<std::int32_t> m_lCare{0};
    std::atomic<std::int32_t> m_lAttempts{10};
    std::atomic<std::int32_t> m_lWait{200};
    std::atomic<std::int32_t> m_lForcedDisk{1};
    USBVendorProductFilter m_filter;
    mutable std::mutex m_modelLock;
    std::set<std::u16string> m_models;
};
} // namespace Plugwatch
