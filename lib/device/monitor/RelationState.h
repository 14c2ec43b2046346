#pragma once

// The record a USB device node carries of the interfaces that belong to it:
// one slot per expected disk, portable device, still image or network
// adapter, and the device state computed from them.

#include "lib/device/monitor/DeviceNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Plugwatch
{
// Relation flags.
constexpr std::int32_t kRelationAlwaysUnknown = 0x01;
constexpr std::int32_t kRelationOkWithoutDisk = 0x02;
constexpr std::int32_t kRelationOkWhenRequiredOk = 0x04;
constexpr std::int32_t kRelationReportRelatedDisk = 0x10;
constexpr std::int32_t kRelationReportDiskChanges = 0x20;

// What an operation asks its caller to do.
constexpr int kRelationStateChanged = 0x1;
constexpr int kRelationRelatedDisk = 0x2;
constexpr int kRelationDiskChange = 0x4;

class RelationState
{
public:
    explicit RelationState(std::int32_t flags) : m_lFlags(flags) {}

    std::int32_t Flags() const { return m_lFlags; }
    std::int32_t State() const { return m_lState; }
    std::int32_t PreviousState() const { return m_lPrevious; }
    void SetActive(bool active) { m_bActive = active; }
    void AddSlot(const std::u16string& classGuid, bool required);

    int Recompute();
    // The first free slot of the class takes the interface; 0 when none is free.
    int Connect(const std::u16string& classGuid, const std::u16string& path, std::int32_t state);
    int Disconnect(const std::u16string& path);
    int Update(const std::u16string& path, std::int32_t state);

private:
    struct Slot
    {
        bool required = false;
        std::u16string classGuid;
        bool connected = false;
        std::u16string related;
        std::int32_t state = enumDeviceState_Unknown;
    };
    Slot* SlotOf(const std::u16string& path);
    int DiskChange(const Slot& slot) const;

    std::int32_t m_lFlags;
    bool m_bActive = false;
    std::int32_t m_lState = enumDeviceState_Unknown;
    std::int32_t m_lPrevious = enumDeviceState_Unknown;
    std::vector<Slot> m_slots;
};
} // namespace Plugwatch
