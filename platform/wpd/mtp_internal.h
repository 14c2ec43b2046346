#pragma once

// What the libmtp backend's two halves share (mtp_backend.cpp lists
// devices, mtp_device.cpp serves one).

#include "platform/wpd/device.h"

#include <libmtp.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::wpd
{
// A device of the last detection: libmtp's record, and the device node and
// descriptors of the device tree's node for it (empty when the tree does
// not show it).
struct MtpRawDevice
{
    LIBMTP_raw_device_t raw{};
    std::string node;
    std::vector<std::uint8_t> descriptors;
};

// The raw devices of the last detection, by device id.
struct MtpDeviceList
{
    std::mutex lock;
    std::map<std::u16string, MtpRawDevice> devices;
    Strings order;
};

std::unique_ptr<IPortableDevice> MakeMtpDevice(std::shared_ptr<MtpDeviceList> list);
// libmtp's error stack of a device as an HRESULT (HR_GEN_FAILURE when empty).
HRESULT MtpError(LIBMTP_mtpdevice_t* device);
} // namespace platform::wpd
