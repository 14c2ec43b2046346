#pragma once

// The mass-storage library's device side: the removable drives of the PC,
// the identity of the USB disk behind each, capacity, free space,
// readiness and eject. The drive list is rebuilt by GetNum and read by the
// other calls under one lock.

#include "lib/device/DeviceTypes.h"
#include "lib/device/massstorage/UsbDevice.h"

#include <mutex>
#include <string>
#include <vector>

namespace Bulkvault
{
class CMassDevice : public CUsbDevice
{
public:
    [[nodiscard]] DeviceResult SetCallback(DeviceCallback callback, void* userData);
    std::int32_t GetNum();
    [[nodiscard]] DeviceResult GetDeviceByIndex(std::int32_t index, DeviceInfo* out);
    std::int32_t GetNumOfDrive(const WCHAR* root);
    [[nodiscard]] DeviceResult GetDriveByIndex(const WCHAR* root, DriveInfo* out);
    [[nodiscard]] DeviceResult GetDriveFreeSpace(const WCHAR* root, std::int64_t* freeBytes,
                                                 std::int64_t* totalBytes);
    bool IsReady(const WCHAR* root);
    [[nodiscard]] DeviceResult EjectDrive(const WCHAR* root);

    // The serial and LUN of the disk behind a drive, read from its disk
    // interface path ("...#<serial>&<lun>#{class}"); false when no disk
    // interface of the drive names them.
    static bool SerialFromInterfacePath(const std::u16string& root, std::u16string* serial,
                                        int* lun);

private:
    struct DriveEntry
    {
        std::u16string wsRoot;
        std::uint32_t ulBit = 0;
        std::int32_t lIndex = 0;
    };

    DeviceCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    std::mutex m_lock;
    bool m_bListBuilt = false;
    std::vector<DriveEntry> m_drives;
};
} // namespace Bulkvault
