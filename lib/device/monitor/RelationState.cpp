/*
 * Works out one state for a USB device from the slots of the interfaces it expects. Connect,
 * Disconnect and Update each change one slot, run Recompute and return bits that tell the caller
 * what to report; nothing is reported from here. AddSlot and SetActive leave the state stale until
 * the next Recompute. No lock is taken, so callers must not use one record from two threads at
 * once.
 */
#include "lib/device/monitor/RelationState.h"

#include "lib/device/monitor/InterfaceClasses.h"

#include <algorithm>

namespace Plugwatch
{
void RelationState::AddSlot(const std::u16string& classGuid, bool required)
{
    m_slots.push_back({required, classGuid, false, {}, enumDeviceState_Unknown});
}

// The tests run in order of priority: the always-unknown flag beats inactivity, and inactivity
// beats whatever the slots say.
int RelationState::Recompute()
{
    const auto ok = [](const Slot& s) { return s.connected && s.state == enumDeviceState_OK; };
    const bool hasDiskSlot = std::any_of(m_slots.begin(), m_slots.end(),
                                         [](const Slot& s) { return s.classGuid == kClassDisk; });
    std::int32_t state;
    if (m_lFlags & kRelationAlwaysUnknown)
    {
        state = enumDeviceState_Unknown;
    }
    else if (!m_bActive)
    {
        state = enumDeviceState_Removal;
    }
    else if (((m_lFlags & kRelationOkWithoutDisk) && !hasDiskSlot) ||
             ((m_lFlags & kRelationOkWhenRequiredOk) &&
              std::all_of(m_slots.begin(), m_slots.end(),
                          [&](const Slot& s) { return !s.required || ok(s); })))
    {
        // With kRelationOkWhenRequiredOk, a connected OK disk in a required slot is enough even if
        // an optional network slot is still empty.
        state = enumDeviceState_OK;
    }
    else
    {
        // Without those flags every slot must be connected and OK; an empty list passes too.
        state = std::all_of(m_slots.begin(), m_slots.end(), ok) ? enumDeviceState_OK
                                                                : enumDeviceState_Unavailable;
    }
    if (state == m_lState)
    {
        // Returning early keeps m_lPrevious at the last state that differed from the current one.
        return 0;
    }
    m_lPrevious = m_lState;
    m_lState = state;
    return kRelationStateChanged;
}

// The pointer leads into m_slots, so it must not be kept across AddSlot, which may move the slots.
RelationState::Slot* RelationState::SlotOf(const std::u16string& path)
{
    const auto it = std::find_if(m_slots.begin(), m_slots.end(),
                                 [&](const Slot& s) { return s.connected && s.related == path; });
    return it == m_slots.end() ? nullptr : &*it;
}

int RelationState::DiskChange(const Slot& slot) const
{
    return (m_lFlags & kRelationReportDiskChanges) && slot.classGuid == kClassDisk
               ? kRelationDiskChange
               : 0;
}

int RelationState::Connect(const std::u16string& classGuid, const std::u16string& path,
                           std::int32_t state)
{
    const auto it =
        std::find_if(m_slots.begin(), m_slots.end(),
                     [&](const Slot& s) { return !s.connected && s.classGuid == classGuid; });
    if (it == m_slots.end())
    {
        return 0;
    }
    it->connected = true;
    it->related = path;
    it->state = state;
    int bits = Recompute() | DiskChange(*it);
    if ((m_lFlags & kRelationReportRelatedDisk) && classGuid == kClassDisk &&
        state == enumDeviceState_Unavailable)
    {
        bits |= kRelationRelatedDisk;
    }
    return bits;
}

int RelationState::Disconnect(const std::u16string& path)
{
    Slot* slot = SlotOf(path);
    if (!slot)
    {
        return 0;
    }
    slot->connected = false;
    slot->related.clear();
    slot->state = enumDeviceState_Unknown;
    // The slot is free for a later Connect but keeps its classGuid, which DiskChange still needs
    // here.
    return Recompute() | DiskChange(*slot);
}

int RelationState::Update(const std::u16string& path, std::int32_t state)
{
    Slot* slot = SlotOf(path);
    if (!slot)
    {
        return 0;
    }
    slot->state = state;
    return Recompute() | DiskChange(*slot);
}
} // namespace Plugwatch
