/*
 * Copies and clears the device record as a whole under its lock. Both walk the shared field list,
 * so a string added there is covered here.
 */
#include "update/engine/UpgradeDeviceInfo.h"

namespace Firmlift
{
UpgradeDeviceInfo& UpgradeDeviceInfo::operator=(const UpgradeDeviceInfo& other)
{
    if (this == &other)
    {
        return *this;
    }
    // Takes both locks without deadlock, even when two threads copy in opposite directions.
    std::scoped_lock guard(m_lock, other.m_lock);
#define FIRMLIFT_DEVICE_COPY(name) m_##name = other.m_##name;
    FIRMLIFT_DEVICE_FIELDS(FIRMLIFT_DEVICE_COPY)
#undef FIRMLIFT_DEVICE_COPY
    m_bConnected = other.m_bConnected;
    m_bUpdateFound = other.m_bUpdateFound;
    return *this;
}

void UpgradeDeviceInfo::Reset()
{
    std::lock_guard guard(m_lock);
#define FIRMLIFT_DEVICE_CLEAR(name) m_##name.clear();
    FIRMLIFT_DEVICE_FIELDS(FIRMLIFT_DEVICE_CLEAR)
#undef FIRMLIFT_DEVICE_CLEAR
    m_bConnected = false;
    m_bUpdateFound = false;
}
} // namespace Firmlift
