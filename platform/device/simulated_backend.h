#pragma once

// A device tree described by a fixture, for tests: devices arrive and leave
// when the test says so, volumes are folders of the test's own, and ejects
// can be vetoed. It is a backend like udev's, so everything above it runs
// its real code paths.
//
// Fixture text: one section per device, "[<kind> <name>]", then
// "field = value" lines; "#" starts a comment. Kinds and their fields:
//   hub, usb    vid, pid (hex), class, manufacturer, product, serial,
//               configuration, bus, port (port path such as 1.4), descriptors (hex bytes)
//   interface   number, class (cc-ss-pp in hex), name
//   disk        vendor, model, revision, serial, lun, removable, media, size, fs, label, uuid,
//               mount
//   partition   number, fs, label, uuid, mount, size
//   tty, net    name (the kernel name; a tty's device file is /dev/<name>)
// Every kind takes parent (the name of the device it hangs on), present
// (0: absent until Arrive) and driver (the kernel driver bound to it). The transfers on an
// interface are answered by the function a test attaches to it (AttachUsbFunction); an interface
// without one cannot be opened, and one whose device has gone answers
// NoDevice from then on; a disk's SCSI commands likewise go to the function
// a test attaches to it (AttachScsiFunction). A mount folder is a relative path below the
// volume root given at load and is created there; an absolute one, one that
// climbs out with "..", and a parent chain that loops are refused. A
// volume's size is its own "size", else its disk's; the room left on it is
// that size less what its folder holds, as a phone of that size tells it,
// or what the file system under the folder has left when that is less.

#include "platform/device/backend.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::device
{
class SimulatedBackend : public IDeviceBackend
{
public:
    // Null with a message in `error` when the fixture cannot be read.
    static std::shared_ptr<SimulatedBackend>
    FromText(std::string_view fixture, const std::string& volumeRoot, std::string* error = nullptr);
    static std::shared_ptr<SimulatedBackend>
    FromFile(const std::string& path, const std::string& volumeRoot, std::string* error = nullptr);

    // A device and everything below it come or go (one change each call).
    bool Arrive(const std::string& name);
    bool Remove(const std::string& name);
    // The device leaves as a pulled cable takes it, with no eject: besides
    // what Remove does, the folders of its volumes are out of reach until
    // it arrives again (moved aside, as ".<folder>.pulled-out"), so what
    // was written to them stays and nothing more is reached by name; a
    // file still open keeps what it is given, as a cache that is never
    // flushed. What a program wrote at a folder's path while it was out is
    // not the phone's: Arrive moves it aside as ".<folder>.written-while-out".
    bool Pull(const std::string& name);
    bool SetMedia(const std::string& disk, bool present);
    bool SetMounted(const std::string& volume, bool mounted);
    // The next `count` eject requests are refused in the name of `by`.
    void VetoEjects(int count, const std::string& by);
    // Forced removals fail while set.
    void FailForcedRemovals(bool fail);
    int EjectRequests() const;
    int ForcedRemovals() const;
    void SetPortableDevicesSupported(bool supported);
    // The folder behind a volume (also while it is absent).
    std::optional<std::string> FolderOf(const std::string& volume) const;
    // Lets `function` answer the transfers on the interface of that name
    // (null: it cannot be opened any more); opened channels keep theirs.
    void AttachUsbFunction(const std::string& interfaceName,
                           std::shared_ptr<IUsbInterfaceIo> function);
    // Lets `function` answer the SCSI commands sent to the disk of that
    // name (null: they fail); a disk that has gone answers NoDevice.
    using ScsiFunction = std::function<ScsiResult(const ScsiCommand&)>;
    void AttachScsiFunction(const std::string& diskName, ScsiFunction function);

    DeviceRecords Enumerate() override;
    bool Watch(std::function<void()> changed) override;
    void StopWatching() override;
    EjectOutcome RequestEject(const DeviceTree& tree, const DeviceNode& usbDevice) override;
    EjectOutcome ForceRemove(const DeviceTree& tree, const DeviceNode& usbDevice) override;
    std::optional<VolumeSpace> GetVolumeSpace(const DeviceTree& tree,
                                              const DeviceNode& volume) override;
    bool PortableDevicesSupported() const override;
    std::shared_ptr<IUsbInterfaceIo> OpenUsbInterface(const DeviceNode& usbDevice,
                                                      const DeviceRecord& usbInterface) override;
    // A device's power control is "on" until it is set.
    std::optional<std::string> GetUsbPowerControl(const DeviceNode& usbDevice) override;
    bool SetUsbPowerControl(const DeviceNode& usbDevice, std::string_view mode) override;
    ScsiResult SendScsiCommand(const DeviceTree& tree, const DeviceNode& disk,
                               const ScsiCommand& command) override;

private:
    class Channel;

    struct Entry
    {
        DeviceRecord record;
        std::string folder; // volumes
        bool present = true;
        bool mounted = true;
        bool pulled = false; // its folder moved aside
    };

    enum class Presence
    {
        Arrived,
        Removed,
        Pulled,
    };
    bool SetPresence(const std::string& name, Presence presence);
    // With the lock held: the channels of the interface answer NoDevice.
    void CloseChannels(const std::string& name);
    void Changed();

    mutable std::mutex m_lock;
    std::vector<std::string> m_order; // names in fixture order
    std::map<std::string, Entry> m_entries;
    std::function<void()> m_changed;
    int m_vetoes = 0;
    std::string m_vetoBy;
    int m_ejectRequests = 0;
    int m_forcedRemovals = 0;
    bool m_portable = true;
    bool m_failForced = false;
    std::map<std::string, std::shared_ptr<IUsbInterfaceIo>> m_functions;
    std::multimap<std::string, std::weak_ptr<Channel>> m_channels;
    std::map<std::string, std::string> m_powerControl;   // by device name
    std::map<std::string, ScsiFunction> m_scsiFunctions; // by disk name
};
} // namespace platform::device
