#pragma once

// One library instance: the list of attached portable devices and the
// current device. The current device is shared: an export takes its own
// reference under the instance lock and works on it outside the lock, so
// a NWPD_SetCurrent or NWPD_Destroy on another thread never deletes a
// device while it is in use; the old device is let go before the new one
// opens and closes when its last user lets go. The current phone is listed
// through its own session, never opened a second time. The device list has
// its own lock. The instance also names, by key,
// the handles of its two playlist managers (1 names, 2 attributes).

#include "lib/device/DeviceTypes.h"
#include "lib/device/portable/WPDDevice.h"
#include "platform/wpd/device.h"

#include <map>
#include <memory>
#include <mutex>

namespace Portawrap
{
class CWPDManager
{
public:
    static bool ValidateWindowsPortableDeviceLibrary();

    [[nodiscard]] DeviceResult GetDeviceCount(std::int32_t& count);
    [[nodiscard]] DeviceResult GetDeviceInfo(std::int32_t index, DeviceInfo& entry);
    [[nodiscard]] DeviceResult SetCurrentDevice(const std::u16string& deviceId);
    std::shared_ptr<CWPDDevice> Current();
    void Uninit();

    void* ManagerHandle(std::int32_t key) const;
    void SetManagerHandle(std::int32_t key, void* handle);

    DeviceCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;

private:
    [[nodiscard]] DeviceResult RefreshDeviceList();

    std::mutex m_instanceLock;
    std::shared_ptr<CWPDDevice> m_current;
    std::mutex m_listLock;
    std::map<std::u16string, platform::wpd::ValueSet> m_devices;
    std::map<std::int32_t, void*> m_managers;
};
} // namespace Portawrap
