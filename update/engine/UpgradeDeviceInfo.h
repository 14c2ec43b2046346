#pragma once

// The session's device record: what the phone's agent reports, the agent's
// version, the phone's network address and the device id under which the
// caller knows it, whether it is attached and whether an upgrade was found.
// The exports write the address, the id and the Connected flag on their
// callers' threads while the workers and the dialogs read: every field is
// read and written under the record's lock, and getters return copies.

#include <mutex>
#include <string>

namespace Firmlift
{
class UpgradeDeviceInfo
{
public:
#define FIRMLIFT_DEVICE_FIELDS(X)                                                                  \
    X(MediaVersion)                                                                                \
    X(BuildID)                                                                                     \
    X(AppsVersion)                                                                                 \
    X(Bootloader)                                                                                  \
    X(FingerPrint)                                                                                 \
    X(VorlisVersion)                                                                               \
    X(DeviceID)                                                                                    \
    X(DeviceIDType)                                                                                \
    X(Model)                                                                                       \
    X(VRKVersion)                                                                                  \
    X(DeviceAddress)                                                                               \
    X(WorkDeviceId)

#define FIRMLIFT_DEVICE_ACCESSORS(name)                                                            \
    std::string Get##name() const                                                                  \
    {                                                                                              \
        std::lock_guard guard(m_lock);                                                             \
        return m_##name;                                                                           \
    }                                                                                              \
    void Set##name(const std::string& value)                                                       \
    {                                                                                              \
        std::lock_guard guard(m_lock);                                                             \
        m_##name = value;                                                                          \
    }
    FIRMLIFT_DEVICE_FIELDS(FIRMLIFT_DEVICE_ACCESSORS)
#undef FIRMLIFT_DEVICE_ACCESSORS

    UpgradeDeviceInfo() = default;
    UpgradeDeviceInfo(const UpgradeDeviceInfo& other)
    {
        *this = other;
    }
    UpgradeDeviceInfo& operator=(const UpgradeDeviceInfo& other);

    bool IsConnected() const
    {
        std::lock_guard guard(m_lock);
        return m_bConnected;
    }
    void SetConnected(bool connected)
    {
        std::lock_guard guard(m_lock);
        m_bConnected = connected;
    }
    bool GetUpdateFound() const
    {
        std::lock_guard guard(m_lock);
        return m_bUpdateFound;
    }
    void SetUpdateFound(bool found)
    {
        std::lock_guard guard(m_lock);
        m_bUpdateFound = found;
    }

    void Reset();

private:
    mutable std::mutex m_lock;
#define FIRMLIFT_DEVICE_MEMBER(name) std::string m_##name;
    FIRMLIFT_DEVICE_FIELDS(FIRMLIFT_DEVICE_MEMBER)
#undef FIRMLIFT_DEVICE_MEMBER
    bool m_bConnected = false;
    bool m_bUpdateFound = false;
};
} // namespace Firmlift
