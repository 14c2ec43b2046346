#pragma once

// What differs by interface class in the device status manager: which
// interfaces to ignore, which other classes belong to a node, how a node's
// state is computed and when a change is passed on. The USB device handler
// reads a new device's descriptors through its hub, derives from its
// interface class codes which disks, portable devices, still images and
// network adapters it will bring, and keeps the relation record whose
// state becomes the device's state; the disk handler follows media and the
// volume on the disk; the volume handler drops CD-ROM and fixed volumes.

#include "lib/device/monitor/DeviceNode.h"
#include "lib/device/monitor/RelationState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Plugwatch
{
// Results of the handlers' operations.
constexpr int kStatusSuccess = 1;
constexpr int kStatusFailure = 2;
constexpr int kStatusIgnore = 4;
constexpr int kStatusNotRelated = 8;
constexpr int kStatusChanged = 16;

// Relation data: a disk to its volume, a USB device to one of its interfaces.
constexpr std::int32_t kRelationDiskVolume = 1;
constexpr std::int32_t kRelationUsbInterface = 2;

constexpr int kFilterArrival = 1;
constexpr int kFilterRemoval = 2;

// What the handlers call back in their manager.
class IDeviceStatusManager
{
public:
    virtual int OnReceiveDeviceStateChange(CDeviceNode& node) = 0;
    virtual int OnReceiveRelatedDisk(CDeviceNode& usb, CDeviceNode& disk) = 0;
    virtual int OnReceiveRelatedDeviceStateChange(CDeviceNode& usb, CDeviceNode& disk) = 0;
    // Query 1: whether the product string is in the model list.
    virtual int IsModelInList(int query, const std::u16string* name, std::int32_t* out) = 0;

protected:
    ~IDeviceStatusManager() = default;
};

class IDeviceStatusHandler
{
public:
    IDeviceStatusHandler(std::u16string_view classGuid, IDeviceStatusManager& manager)
        : m_strClass(classGuid), m_manager(manager)
    {
    }
    virtual ~IDeviceStatusHandler() = default;

    const std::u16string& InterfaceClass() const { return m_strClass; }
    virtual int Filter(int operation, const std::u16string& path);
    virtual int OnNodeRemoved(CDeviceNode& node);
    // Concatenated class GUID strings.
    virtual int GetRelatedClasses(const std::u16string& path, std::u16string* out);
    virtual int GetRelationCount(CDeviceNode& node, const std::u16string& classGuid,
                                 std::int32_t* out);
    virtual int OnNodeCreated(CDeviceNode& node) = 0;
    virtual int OnNodeRemoving(CDeviceNode& node);
    virtual int OnDeviceEvent(CDeviceNode& node);
    virtual int OnRelate(CDeviceNode& owner, CDeviceNode& node, std::int32_t* data);
    virtual int OnRelatedRemoval(CDeviceNode& owner, CDeviceNode& node, std::int32_t data);
    virtual int OnRelatedChange(CDeviceNode& owner, CDeviceNode& node, std::int32_t data);
    virtual int OnActivate(CDeviceNode& node);
    virtual int OnDeactivate(CDeviceNode& node);

protected:
    std::u16string m_strClass;
    IDeviceStatusManager& m_manager;
};

class CUSBStatusHandler final : public IDeviceStatusHandler
{
public:
    explicit CUSBStatusHandler(IDeviceStatusManager& manager);
    int Filter(int operation, const std::u16string& path) override;
    int OnNodeRemoved(CDeviceNode& node) override;
    int GetRelatedClasses(const std::u16string& path, std::u16string* out) override;
    int GetRelationCount(CDeviceNode& node, const std::u16string& classGuid,
                         std::int32_t* out) override;
    int OnNodeCreated(CDeviceNode& node) override;
    int OnNodeRemoving(CDeviceNode& node) override;
    int OnRelate(CDeviceNode& owner, CDeviceNode& node, std::int32_t* data) override;
    int OnRelatedRemoval(CDeviceNode& owner, CDeviceNode& node, std::int32_t data) override;
    int OnRelatedChange(CDeviceNode& owner, CDeviceNode& node, std::int32_t data) override;

    // The classes a device with these interfaces brings ("{CC-SS-PP}name\0" entries).
    static std::u16string RelatedClassesOf(std::u16string_view interfaceList);

private:
    int Publish(CDeviceNode& node, const RelationState& record);
    // Marks the device present or going and publishes a change of its state.
    int Activate(CDeviceNode& node, RelationState& record, bool active);
    void Dispatch(int bits, CDeviceNode& usb, CDeviceNode& node, const RelationState& record);
    bool InModelList(const CDeviceNode& node);
};

// Portable devices and still images: the WPD driver's bus root is ignored.
class CBusRootFilteredStatusHandler : public IDeviceStatusHandler
{
public:
    using IDeviceStatusHandler::IDeviceStatusHandler;
    int Filter(int operation, const std::u16string& path) override;
    int OnNodeCreated(CDeviceNode& node) override;
};

class CWPDDeviceStatusHandler final : public CBusRootFilteredStatusHandler
{
public:
    explicit CWPDDeviceStatusHandler(IDeviceStatusManager& manager);
};

class CImageDeviceStatusHandler final : public CBusRootFilteredStatusHandler
{
public:
    explicit CImageDeviceStatusHandler(IDeviceStatusManager& manager);
};

class CNetworkCardDeviceStatusHandler final : public IDeviceStatusHandler
{
public:
    explicit CNetworkCardDeviceStatusHandler(IDeviceStatusManager& manager);
    int Filter(int operation, const std::u16string& path) override;
    int OnNodeCreated(CDeviceNode& node) override;
};

class CVolumeDeviceStatusHandler final : public IDeviceStatusHandler
{
public:
    explicit CVolumeDeviceStatusHandler(IDeviceStatusManager& manager);
    int Filter(int operation, const std::u16string& path) override;
    int OnNodeCreated(CDeviceNode& node) override;
};

class CDiskDeviceStatusHandler final : public IDeviceStatusHandler
{
public:
    explicit CDiskDeviceStatusHandler(IDeviceStatusManager& manager);
    int Filter(int operation, const std::u16string& path) override;
    int GetRelatedClasses(const std::u16string& path, std::u16string* out) override;
    int OnNodeCreated(CDeviceNode& node) override;
    int OnNodeRemoving(CDeviceNode& node) override;
    int OnRelate(CDeviceNode& owner, CDeviceNode& node, std::int32_t* data) override;
    int OnRelatedRemoval(CDeviceNode& owner, CDeviceNode& node, std::int32_t data) override;
    int OnDeviceEvent(CDeviceNode& node) override;
};
} // namespace Plugwatch
