#include "platform/device/udev_backend.h"

#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <libudev.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::device
{
namespace
{
constexpr const char* kSubsystems[] = {"usb", "block", "tty", "net"};

std::string Attr(udev_device* d, const char* name)
{
    const char* v = udev_device_get_sysattr_value(d, name);
    std::string s = v ? v : "";
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n'))
    {
        s.pop_back();
    }
    return s;
}

std::string Prop(udev_device* d, const char* name)
{
    const char* v = udev_device_get_property_value(d, name);
    return v ? v : "";
}

unsigned long Hex(const std::string& text)
{
    return std::strtoul(text.c_str(), nullptr, 16);
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The LUN of a SCSI disk: the last part of its scsi_device's "h:c:t:l".
int LunOf(udev_device* d)
{
    udev_device* scsi = udev_device_get_parent_with_subsystem_devtype(d, "scsi", "scsi_device");
    if (!scsi)
    {
        return 0;
    }
    const std::string name = udev_device_get_sysname(scsi);
    return std::atoi(name.substr(name.rfind(':') + 1).c_str());
}

bool HasUsbAncestor(udev_device* d)
{
    return udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device") != nullptr;
}

DeviceRecord RecordOf(udev_device* d)
{
    DeviceRecord r;
    r.key = udev_device_get_syspath(d);
    r.subsystem = udev_device_get_subsystem(d) ? udev_device_get_subsystem(d) : "";
    r.devtype = udev_device_get_devtype(d) ? udev_device_get_devtype(d) : "";
    r.kernelName = udev_device_get_sysname(d);
    r.devNode = udev_device_get_devnode(d) ? udev_device_get_devnode(d) : "";
    r.driver = udev_device_get_driver(d) ? udev_device_get_driver(d) : "";
    if (r.devtype == "usb_device")
    {
        r.vendorId = static_cast<std::uint16_t>(Hex(Attr(d, "idVendor")));
        r.productId = static_cast<std::uint16_t>(Hex(Attr(d, "idProduct")));
        r.deviceClass = static_cast<std::uint8_t>(Hex(Attr(d, "bDeviceClass")));
        r.manufacturer = Attr(d, "manufacturer");
        r.product = Attr(d, "product");
        r.serial = Attr(d, "serial");
        r.configuration = Attr(d, "configuration");
        r.busNumber = std::atoi(Attr(d, "busnum").c_str());
        r.portPath = Attr(d, "devpath");
        r.port = std::atoi(r.portPath.substr(r.portPath.rfind('.') + 1).c_str());
        r.descriptors = ReadFile(r.key + "/descriptors");
    }
    else if (r.devtype == "usb_interface")
    {
        r.interfaceNumber = static_cast<int>(Hex(Attr(d, "bInterfaceNumber")));
        r.interfaceClass = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceClass")));
        r.interfaceSubClass = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceSubClass")));
        r.interfaceProtocol = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceProtocol")));
        r.interfaceName = Attr(d, "interface");
    }
    else if (r.subsystem == "block")
    {
        udev_device* disk = r.devtype == "partition" ? udev_device_get_parent(d) : d;
        r.vendor = disk ? Attr(disk, "device/vendor") : "";
        r.model = disk ? Attr(disk, "device/model") : "";
        r.revision = disk ? Attr(disk, "device/rev") : "";
        r.serial = Prop(d, "ID_SERIAL_SHORT");
        r.lun = LunOf(d);
        r.partition = std::atoi(Attr(d, "partition").c_str());
        r.removable = Attr(disk ? disk : d, "removable") == "1" || HasUsbAncestor(d);
        r.sizeBytes = std::strtoull(Attr(d, "size").c_str(), nullptr, 10) * 512;
        r.mediaPresent = r.sizeBytes > 0;
        const dev_t number = udev_device_get_devnum(d);
        r.major = major(number);
        r.minor = minor(number);
        if (Prop(d, "ID_FS_USAGE") == "filesystem")
        {
            r.fsType = Prop(d, "ID_FS_TYPE");
            r.fsLabel = Prop(d, "ID_FS_LABEL");
            r.fsUuid = Prop(d, "ID_FS_UUID");
        }
    }
    return r;
}

// Nodes the suite has no use for: virtual block devices, consoles, loopback.
bool Wanted(udev_device* d, const std::string& subsystem)
{
    if (subsystem == "block")
    {
        const std::string name = udev_device_get_sysname(d);
        return name.rfind("loop", 0) != 0 && name.rfind("ram", 0) != 0 &&
               name.rfind("zram", 0) != 0;
    }
    if (subsystem == "tty")
    {
        return HasUsbAncestor(d);
    }
    if (subsystem == "net")
    {
        return udev_device_get_parent(d) != nullptr;
    }
    return true;
}

// Runs udisksctl with the arguments, no shell; the exit code or -1.
int RunUdisks(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = "udisksctl";
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool UdisksPresent()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();)
    {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/udisksctl").c_str(), X_OK) == 0)
        {
            return true;
        }
        at = end + 1;
    }
    return false;
}

class UdevBackend : public IDeviceBackend
{
public:
    UdevBackend() : m_udev(udev_new()) {}
    ~UdevBackend() override
    {
        StopWatching();
        if (m_udev)
        {
            udev_unref(m_udev);
        }
    }

    DeviceRecords Enumerate() override
    {
        DeviceRecords out;
        if (!m_udev)
        {
            return out;
        }
        udev_enumerate* e = udev_enumerate_new(m_udev);
        for (const char* s : kSubsystems)
        {
            udev_enumerate_add_match_subsystem(e, s);
        }
        udev_enumerate_scan_devices(e);
        std::vector<udev_device*> devices;
        std::set<std::string> keys;
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
        {
            udev_device* d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            const char* subsystem = d ? udev_device_get_subsystem(d) : nullptr;
            if (!subsystem || !Wanted(d, subsystem))
            {
                if (d)
                {
                    udev_device_unref(d);
                }
                continue;
            }
            devices.push_back(d);
            keys.insert(udev_device_get_syspath(d));
        }
        std::map<std::string, std::string> mounts; // "major:minor" -> mount point
        for (const MountEntry& m : ReadMountInfo())
        {
            mounts.emplace(std::to_string(m.major) + ":" + std::to_string(m.minor), m.mountPoint);
        }
        for (udev_device* d : devices)
        {
            DeviceRecord r = RecordOf(d);
            for (udev_device* p = udev_device_get_parent(d); p; p = udev_device_get_parent(p))
            {
                if (keys.count(udev_device_get_syspath(p)))
                {
                    r.parentKey = udev_device_get_syspath(p);
                    break;
                }
            }
            if (r.subsystem == "block")
            {
                const auto m = mounts.find(std::to_string(r.major) + ":" + std::to_string(r.minor));
                r.mountPoint = m == mounts.end() ? "" : m->second;
            }
            out.push_back(std::move(r));
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
        return out;
    }

    void Watch(std::function<void()> changed) override
    {
        StopWatching();
        if (!m_udev)
        {
            return;
        }
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this, changed = std::move(changed)] { Run(changed); });
    }

    void StopWatching() override
    {
        if (m_thread.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop >= 0)
        {
            close(m_stop);
            m_stop = -1;
        }
    }

    EjectOutcome RequestEject(const DeviceTree& tree, const DeviceNode& usbDevice) override
    {
        return Eject(tree, usbDevice, false);
    }

    EjectOutcome ForceRemove(const DeviceTree& tree, const DeviceNode& usbDevice) override
    {
        return Eject(tree, usbDevice, true);
    }

    bool PortableDevicesSupported() const override { return true; }

private:
    void Run(const std::function<void()>& changed)
    {
        udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (monitor)
        {
            for (const char* s : kSubsystems)
            {
                udev_monitor_filter_add_match_subsystem_devtype(monitor, s, nullptr);
            }
            udev_monitor_enable_receiving(monitor);
        }
        const int mountinfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        for (;;)
        {
            pollfd fds[3] = {{m_stop, POLLIN, 0},
                             {monitor ? udev_monitor_get_fd(monitor) : -1, POLLIN, 0},
                             {mountinfo, POLLPRI, 0}};
            if (poll(fds, 3, -1) < 0)
            {
                continue;
            }
            if (fds[0].revents)
            {
                break;
            }
            bool any = false;
            if (fds[1].revents & POLLIN)
            {
                while (udev_device* d = udev_monitor_receive_device(monitor))
                {
                    udev_device_unref(d);
                    any = true;
                }
            }
            if (fds[2].revents & (POLLPRI | POLLERR))
            {
                char buffer[4096];
                lseek(mountinfo, 0, SEEK_SET);
                while (read(mountinfo, buffer, sizeof buffer) > 0)
                {
                }
                any = true;
            }
            if (any)
            {
                changed();
            }
        }
        if (mountinfo >= 0)
        {
            close(mountinfo);
        }
        if (monitor)
        {
            udev_monitor_unref(monitor);
        }
    }

    static EjectOutcome Eject(const DeviceTree& tree, const DeviceNode& usbDevice, bool force)
    {
        if (!UdisksPresent())
        {
            return {kEjectNotSupported, {}};
        }
        std::vector<std::string> disks;
        std::vector<std::string> subtree = tree.Descendants(usbDevice.instanceId);
        subtree.insert(subtree.begin(), usbDevice.instanceId);
        for (const std::string& id : subtree)
        {
            const DeviceNode* n = tree.Find(id);
            if (!n || n->record.devNode.empty())
            {
                continue;
            }
            if (!n->record.mountPoint.empty())
            {
                std::vector<std::string> args{"unmount", "-b", n->record.devNode,
                                              "--no-user-interaction"};
                if (force)
                {
                    args.push_back("--force");
                }
                if (RunUdisks(args) != 0 && !force)
                {
                    return {kEjectVetoed, n->record.mountPoint};
                }
            }
            if (n->record.devtype == "disk")
            {
                disks.push_back(n->record.devNode);
            }
        }
        for (const std::string& disk : disks)
        {
            if (RunUdisks({"power-off", "-b", disk, "--no-user-interaction"}) != 0)
            {
                return {kEjectFailure, {}};
            }
        }
        return {disks.empty() ? kEjectNoSuchDevice : kEjectSuccess, {}};
    }

    udev* m_udev;
    std::thread m_thread;
    int m_stop = -1;
};
} // namespace

std::shared_ptr<IDeviceBackend> MakeUdevBackend()
{
    return std::make_shared<UdevBackend>();
}
} // namespace platform::device
