#pragma once

// The process's view of its devices: which backend serves them, the current
// tree, and the notifications of what arrives and leaves. Notifications
// come in the order a Windows program would see them: on arrival the parent
// before its children and a volume's drive letter after its interfaces; on
// removal the volume's letter first, then the children before the parent.

#include "platform/base/export.h"
#include "platform/device/backend.h"
#include "platform/device/device_tree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
// Null restores the default (udev) backend.
void SetBackend(std::shared_ptr<IDeviceBackend> backend);
std::shared_ptr<IDeviceBackend> Backend();

// The tree of what is present now; kept up to date from the backend's
// change reports, so a call is cheap and the tree it gives never changes.
DeviceTree Snapshot();

struct DeviceNotification
{
    enum class Kind
    {
        InterfaceArrival,
        InterfaceRemoval,
        VolumeArrival, // unitMask names the drive letters (bit 0 A)
        VolumeRemoval,
        HandleEvent, // path is the disk's interface path, eventGuid what happened
    };
    Kind kind = Kind::InterfaceArrival;
    std::string classGuid;
    std::string path;
    std::uint32_t unitMask = 0;
    std::string eventGuid;
};

using NotificationSink = std::function<void(const DeviceNotification&)>;

// Sinks are called on the backend's thread, one notification at a time.
// Unsubscribe waits for a call in progress; never call it from inside a sink.
int Subscribe(NotificationSink sink);
void Unsubscribe(int subscription);

// The interfaces of a class present now or seen earlier in this process:
// what Windows would list as installed.
std::vector<std::string> KnownInterfaces(std::string_view classGuid);
} // namespace platform::device
CORVANA_PLATFORM_API_END
