/*
 * Turns sysfs attributes, udev properties and the mount table into DeviceRecords, one for each
 * wanted device, keyed by sysfs path. Scan builds the whole map; after Watch, a thread in Run
 * waits on uevents, mount changes and a stop signal, lets Apply update single records and then
 * calls the listener. Enumerate hands out copies under the same lock that the thread takes for its
 * updates. Ejects go to the udisksctl program, while USB transfers and SCSI commands are passed on
 * to their own modules.
 */
#include "platform/device/udev_backend.h"

#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"
#include "platform/device/scsi_pass_through.h"
#include "platform/device/usb_libusb.h"

#include <atomic>
#include <cerrno>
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

// Handed to the spawned program, so that it runs with this process's environment.
extern char** environ;

namespace platform::device
{
namespace
{
// Used for the walk as well as for the monitor's filter, so both cover the same kinds of device.
constexpr const char* kSubsystems[] = {"usb", "block", "tty", "net"};

// A missing attribute reads as empty. Trailing blanks go too, since SCSI vendor and model texts
// are padded to a fixed width.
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

// Properties come from udev's rules and database, so without udevd those such as ID_SERIAL_SHORT
// are empty.
std::string Prop(udev_device* d, const char* name)
{
    const char* v = udev_device_get_property_value(d, name);
    return v ? v : "";
}

// Text without hex digits, such as that of a missing attribute, gives 0.
unsigned long Hex(const std::string& text)
{
    return std::strtoul(text.c_str(), nullptr, 16);
}

// Reads raw bytes, since descriptors contain zeros that would end a C string. A file that cannot
// be opened gives an empty vector.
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
    // "6:0:0:3" gives "3" and so LUN 3.
    return std::atoi(name.substr(name.rfind(':') + 1).c_str());
}

bool HasUsbAncestor(udev_device* d)
{
    // The search starts at the parent, so a USB device is not its own ancestor.
    return udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device") != nullptr;
}

DeviceRecord RecordOf(udev_device* d)
{
    // libudev returns null for what a device lacks, and a std::string must not be built from null,
    // hence the checks. The type then decides which further fields are filled.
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
        // A devpath of "1.4" gives port 4. Without a dot rfind returns npos, adding 1 wraps to 0,
        // and the whole text is the number.
        r.port = std::atoi(r.portPath.substr(r.portPath.rfind('.') + 1).c_str());
        r.descriptors = ReadFile(r.key + "/descriptors");
    }
    else if (r.devtype == "usb_interface")
    {
        // sysfs writes the interface numbers and codes in hex, unlike busnum and devpath above.
        r.interfaceNumber = static_cast<int>(Hex(Attr(d, "bInterfaceNumber")));
        r.interfaceClass = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceClass")));
        r.interfaceSubClass = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceSubClass")));
        r.interfaceProtocol = static_cast<std::uint8_t>(Hex(Attr(d, "bInterfaceProtocol")));
        r.interfaceName = Attr(d, "interface");
    }
    else if (r.subsystem == "block")
    {
        // Vendor, model and revision belong to the disk, so a partition takes them from its
        // parent.
        udev_device* disk = r.devtype == "partition" ? udev_device_get_parent(d) : d;
        r.vendor = disk ? Attr(disk, "device/vendor") : "";
        r.model = disk ? Attr(disk, "device/model") : "";
        r.revision = disk ? Attr(disk, "device/rev") : "";
        r.serial = Prop(d, "ID_SERIAL_SHORT");
        r.lun = LunOf(d);
        r.partition = std::atoi(Attr(d, "partition").c_str());
        // USB hard disks often say 0 in "removable" although they can be unplugged, so any USB
        // ancestor counts as well.
        r.removable = Attr(disk ? disk : d, "removable") == "1" || HasUsbAncestor(d);
        // sysfs counts in units of 512 bytes whatever the disk's own block size: 2048 gives
        // 1048576 bytes. A size of 0, as in a card reader without a card, means no medium.
        r.sizeBytes = std::strtoull(Attr(d, "size").c_str(), nullptr, 10) * 512;
        r.mediaPresent = r.sizeBytes > 0;
        // The pair of major and minor is what ties a record to its line in mountinfo.
        const dev_t number = udev_device_get_devnum(d);
        r.major = major(number);
        r.minor = minor(number);
        // Other usages, such as an encrypted container or a RAID member, leave the file system
        // fields empty.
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
        // rfind with position 0 tests for a prefix, so "ram" does not cover "zram" and that needs
        // its own test.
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

// Most of a machine's ttys are consoles and most of its virtual devices
// have no parent; telling them by their sysfs path spares reading each one
// (Wanted decides the rest). A tty below a USB device lies below a "usbN"
// bus folder.
bool CannotBeWanted(std::string_view sysPath)
{
    // "/sys/devices/virtual/tty/tty1" is ruled out, while ".../usb1/1-4/1-4:1.1/tty/ttyACM0" is
    // kept. A false result means undecided, not wanted.
    const bool tty = sysPath.find("/tty/") != std::string_view::npos;
    const bool virtualNet = sysPath.find("/devices/virtual/net/") != std::string_view::npos;
    return virtualNet || (tty && sysPath.find("/usb") == std::string_view::npos);
}

// Runs udisksctl with the arguments, no shell; the exit code or -1.
int RunUdisks(const std::vector<std::string>& args)
{
    // The argument array takes pointers to writable text. They point into program and copies,
    // which must stay unchanged until the spawn is done, so the list is copied whole before the
    // first pointer is taken.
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
    // The call searches PATH and returns the error number itself instead of setting errno.
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return -1;
    }
    int status = 0;
    // A program killed by a signal has no exit code and counts as a failure too.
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
    // For "/usr/bin:/bin" the parts run from 0 to 8 and from 9 to 13; then at is 14, past the
    // size, and the loop ends. The last part has no colon, so min puts its end at the size.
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

using RecordMap = std::map<std::string, DeviceRecord>; // by sysfs path
using MountMap = std::map<std::string, std::string>;   // "major:minor" -> mount point

MountMap ReadMounts()
{
    MountMap mounts;
    for (const MountEntry& m : ReadMountInfo())
    {
        // emplace keeps the first entry, so a file system mounted in several places is known by
        // the one mountinfo lists first.
        mounts.emplace(std::to_string(m.major) + ":" + std::to_string(m.minor), m.mountPoint);
    }
    return mounts;
}

void ApplyMount(DeviceRecord& r, const MountMap& mounts)
{
    if (r.subsystem == "block")
    {
        const auto m = mounts.find(std::to_string(r.major) + ":" + std::to_string(r.minor));
        // A device without an entry gets an empty mount point, so an unmount clears what an
        // earlier call had set.
        r.mountPoint = m == mounts.end() ? "" : m->second;
    }
}

// The nearest ancestor of a device that is a record too.
std::string ParentKeyOf(udev_device* d, const RecordMap& records)
{
    // Levels without a record are passed over: from block/sdb the walk climbs past the SCSI target
    // and host to the USB interface. With no record above, the key is empty and the device is a
    // root.
    for (udev_device* p = udev_device_get_parent(d); p; p = udev_device_get_parent(p))
    {
        if (records.count(udev_device_get_syspath(p)))
        {
            return udev_device_get_syspath(p);
        }
    }
    return {};
}

bool IsUnder(const std::string& key, const std::string& ancestor)
{
    // The slash keeps siblings apart: ".../1-4" is no ancestor of ".../1-40", although the text
    // matches. A path is not under itself.
    return key.size() > ancestor.size() && key.compare(0, ancestor.size(), ancestor) == 0 &&
           key[ancestor.size()] == '/';
}

// Devices of the machine as libudev reports them. While watched it keeps
// the records and brings each up to date from its own uevent (and the mount
// points from mountinfo), so that the tree is rebuilt from memory after a
// change instead of from a walk of sysfs. A lost event (the socket's buffer
// overflowed) makes it walk sysfs again. Without a watch every Enumerate
// walks sysfs.
class UdevBackend : public IDeviceBackend
{
public:
    // udev_new may return null; Scan then yields no devices and Watch returns false.
    UdevBackend() : m_udev(udev_new()) {}
    ~UdevBackend() override
    {
        // The thread uses this object and its udev context, so it has to end before either goes.
        StopWatching();
        if (m_udev)
        {
            udev_unref(m_udev);
        }
    }

    DeviceRecords Enumerate() override
    {
        std::lock_guard guard(m_lock);
        // While watched, the records in memory are used and nothing is scanned. The reference
        // spares a copy of the map; the lock is held until the list is filled, so no update comes
        // in between.
        const RecordMap scanned = m_watched ? RecordMap() : Scan();
        const RecordMap& records = m_watched ? m_records : scanned;
        DeviceRecords out;
        out.reserve(records.size());
        for (const auto& [key, record] : records)
        {
            out.push_back(record);
        }
        return out;
    }

    bool Watch(std::function<void()> changed) override
    {
        // A new watch replaces a running one, whose thread must end before m_stop and m_thread are
        // set again.
        StopWatching();
        // Without udevd (containers, some test beds) no "udev" events come;
        // the kernel's carry what sysfs holds, and there is no udev
        // database to add to it then anyway.
        const char* source = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        udev_monitor* monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, source) : nullptr;
        if (!monitor)
        {
            return false;
        }
        // The filters go in before receiving is switched on, so events of other subsystems do not
        // fill the buffer.
        for (const char* s : kSubsystems)
        {
            udev_monitor_filter_add_match_subsystem_devtype(monitor, s, nullptr);
        }
        udev_monitor_set_receive_buffer_size(monitor, kReceiveBuffer);
        if (udev_monitor_enable_receiving(monitor) < 0)
        {
            udev_monitor_unref(monitor);
            return false;
        }
        m_stop = eventfd(0, EFD_CLOEXEC);
        {
            // Receiving started first: what changes during the walk comes
            // as events after it, and applying those again does no harm.
            std::lock_guard guard(m_lock);
            // Scan reads the mounts by itself here because m_watched is still false; m_mounts is
            // filled for the events that Apply handles later.
            m_mounts = ReadMounts();
            m_records = Scan();
            m_watched = true;
        }
        // The thread takes over the monitor and releases it at the end of Run. It starts after the
        // records are complete, so its first event meets a full map.
        m_thread =
            std::thread([this, monitor, changed = std::move(changed)] { Run(monitor, changed); });
        return true;
    }

    void StopWatching() override
    {
        // Without a running thread there is nothing to wake, so calling this twice, or before any
        // Watch, does no harm.
        if (m_thread.joinable())
        {
            const std::uint64_t one = 1;
            // Any nonzero count makes the eventfd readable, which ends the endless poll in Run.
            [[maybe_unused]] const auto written = write(m_stop, &one, sizeof one);
            // Joined without m_lock, since the thread may need it to finish its round. The
            // listener runs on that thread, so it must not call this method: a thread cannot join
            // itself.
            m_thread.join();
        }
        if (m_stop >= 0)
        {
            close(m_stop);
            m_stop = -1;
        }
        std::lock_guard guard(m_lock);
        m_watched = false;
        // From here on Enumerate walks sysfs again, so nothing outdated is kept.
        m_records.clear();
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

    std::shared_ptr<IUsbInterfaceIo> OpenUsbInterface(const DeviceNode& usbDevice,
                                                      const DeviceRecord& usbInterface) override
    {
        // Bus and port path say where the device is plugged in, which together with the interface
        // number picks the one to open.
        return OpenLibusbInterface(usbDevice.record.busNumber, usbDevice.record.portPath,
                                   usbInterface.interfaceNumber);
    }

    std::optional<std::string> GetUsbPowerControl(const DeviceNode& usbDevice) override
    {
        std::ifstream file(usbDevice.record.key + "/power/control");
        std::string mode;
        // getline drops the newline that sysfs adds, and a missing file gives an empty optional.
        return std::getline(file, mode) ? std::optional<std::string>(mode) : std::nullopt;
    }

    bool SetUsbPowerControl(const DeviceNode& usbDevice, std::string_view mode) override
    {
        std::ofstream file(usbDevice.record.key + "/power/control");
        file << mode;
        // The text reaches the kernel with the flush, so a mode that it refuses shows in the
        // result.
        file.flush();
        return file.good();
    }

    ScsiResult SendScsiCommand(const DeviceTree& tree, const DeviceNode& disk,
                               const ScsiCommand& command) override
    {
        return SendScsiToDisk(tree, disk, command);
    }

private:
    // 8 MiB. Plugging in one phone sends a burst of events, and a full buffer costs a new walk of
    // sysfs.
    static constexpr int kReceiveBuffer = 8 << 20;

    // Walks sysfs; with the lock held.
    RecordMap Scan()
    {
        RecordMap out;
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
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
        {
            if (CannotBeWanted(udev_list_entry_get_name(entry)))
            {
                continue;
            }
            udev_device* d = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
            // A device may vanish between being listed and being opened, and then d is null.
            const char* subsystem = d ? udev_device_get_subsystem(d) : nullptr;
            if (!subsystem || !Wanted(d, subsystem))
            {
                if (d)
                {
                    udev_device_unref(d);
                }
                continue;
            }
            // The handles are kept for a second pass, because a parent can be found only once all
            // records are in the map.
            devices.push_back(d);
            out.emplace(udev_device_get_syspath(d), RecordOf(d));
        }
        // During a watch Run keeps m_mounts up to date; otherwise it may be empty or old.
        const MountMap mounts = m_watched ? m_mounts : ReadMounts();
        for (udev_device* d : devices)
        {
            DeviceRecord& r = out.at(udev_device_get_syspath(d));
            r.parentKey = ParentKeyOf(d, out);
            ApplyMount(r, mounts);
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
        return out;
    }

    void Erase(const std::string& key)
    {
        // The map is sorted by path, so lower_bound lands on the device, or on what follows if it
        // has no record, and the loop goes on through the records below it.
        for (auto it = m_records.lower_bound(key);
             it != m_records.end() && (it->first == key || IsUnder(it->first, key));)
        {
            it = m_records.erase(it);
        }
    }

    // One uevent, with the lock held.
    void Apply(udev_device* d)
    {
        const char* action = udev_device_get_action(d);
        const std::string key = udev_device_get_syspath(d);
        if (action && std::string_view(action) == "remove")
        {
            // Takes along whatever is still recorded below the device. A later "remove" for one of
            // those finds nothing and changes nothing.
            Erase(key);
            return;
        }
        if (action && std::string_view(action) == "move")
        {
            // A move, such as the renaming of a network interface, names the old path without the
            // sysfs root. For key "/sys/devices/a/net/eth1" the devpath is 4 characters shorter,
            // so "/sys" is put before the old path. The device is then recorded anew below.
            const std::string devpath = udev_device_get_devpath(d);
            const std::string old = Prop(d, "DEVPATH_OLD");
            if (!old.empty() && key.size() >= devpath.size())
            {
                Erase(key.substr(0, key.size() - devpath.size()) + old);
            }
        }
        const char* subsystem = udev_device_get_subsystem(d);
        if (!subsystem || !Wanted(d, subsystem))
        {
            m_records.erase(key);
            return;
        }
        // The record is read afresh whatever the action, so "add", "change" and "bind" need no
        // separate handling, and an event applied twice gives the same result.
        DeviceRecord r = RecordOf(d);
        r.parentKey = ParentKeyOf(d, m_records);
        ApplyMount(r, m_mounts);
        // Records below a device that came after them hang on it now.
        for (auto it = m_records.upper_bound(key); it != m_records.end() && IsUnder(it->first, key);
             ++it)
        {
            // If interface 1-4:1.0 came before its device 1-4, its parent is empty or the hub and
            // becomes 1-4. A disk that already hangs on the interface keeps it, as that parent
            // lies below 1-4.
            if (it->second.parentKey.empty() || !IsUnder(it->second.parentKey, key))
            {
                it->second.parentKey = key;
            }
        }
        m_records[key] = std::move(r);
    }

    void Run(udev_monitor* monitor, const std::function<void()>& changed)
    {
        // If this fails, poll ignores the negative descriptor and the loop goes on with uevents
        // alone.
        const int mountinfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        for (;;)
        {
            // mountinfo can be read at any time, so POLLIN would wake the loop without end; a
            // changed table is reported by POLLPRI and POLLERR.
            pollfd fds[3] = {{m_stop, POLLIN, 0},
                             {udev_monitor_get_fd(monitor), POLLIN, 0},
                             {mountinfo, POLLPRI, 0}};
            // After an error, such as a signal, revents says nothing of use, so the round starts
            // over.
            if (poll(fds, 3, -1) < 0)
            {
                continue;
            }
            // Looked at first, so a stop does not wait for queued events to be applied.
            if (fds[0].revents)
            {
                break;
            }
            bool any = false;
            // An overflow of the socket is reported as POLLERR, so it has to lead into the same
            // branch.
            if (fds[1].revents & (POLLIN | POLLERR))
            {
                std::lock_guard guard(m_lock);
                // A null device means an empty queue as well as an error, and errno alone tells
                // them apart. It is reset after each event because Apply may leave a value of its
                // own.
                errno = 0;
                while (udev_device* d = udev_monitor_receive_device(monitor))
                {
                    Apply(d);
                    udev_device_unref(d);
                    errno = 0;
                }
                if (errno == ENOBUFS)
                {
                    m_records = Scan(); // events were lost: start again from sysfs
                }
                any = true;
            }
            if (fds[2].revents & (POLLPRI | POLLERR))
            {
                char buffer[4096];
                // What is read here is thrown away; ReadMounts below gets the table for itself.
                lseek(mountinfo, 0, SEEK_SET);
                while (read(mountinfo, buffer, sizeof buffer) > 0)
                {
                }
                std::lock_guard guard(m_lock);
                m_mounts = ReadMounts();
                // One changed mount wakes the loop without saying which, so each record is matched
                // anew.
                for (auto& [key, record] : m_records)
                {
                    ApplyMount(record, m_mounts);
                }
                any = true;
            }
            if (any)
            {
                // One call for the whole batch, made without the lock: a listener that asks for
                // the devices again gets into Enumerate, which locks the same mutex.
                changed();
            }
        }
        if (mountinfo >= 0)
        {
            close(mountinfo);
        }
        udev_monitor_unref(monitor);
    }

    static EjectOutcome Eject(const DeviceTree& tree, const DeviceNode& usbDevice, bool force)
    {
        // Checked up front, so that a missing program is reported as not supported and not as a
        // veto or failure.
        if (!UdisksPresent())
        {
            return {kEjectNotSupported, {}};
        }
        std::vector<std::string> disks;
        std::vector<std::string> subtree = tree.Descendants(usbDevice.instanceId);
        // The device itself goes first, before what hangs on it. Nodes without a device file are
        // skipped, as udisksctl is told its target by that file.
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
                // A refusal stops an ordinary eject at once, before a disk is powered off; volumes
                // unmounted until then stay unmounted. A forced one ignores it and goes on.
                if (RunUdisks(args) != 0 && !force)
                {
                    return {kEjectVetoed, n->record.mountPoint};
                }
            }
            if (n->record.devtype == "disk")
            {
                // Disks are collected and not powered off yet, because their partitions come later
                // in the list and must be unmounted first.
                disks.push_back(n->record.devNode);
            }
        }
        for (const std::string& disk : disks)
        {
            // The first disk that refuses ends the eject; those before it are off already.
            if (RunUdisks({"power-off", "-b", disk, "--no-user-interaction"}) != 0)
            {
                return {kEjectFailure, {}};
            }
        }
        // A device without any disk below it has nothing to eject, which is told apart from
        // success.
        return {disks.empty() ? kEjectNoSuchDevice : kEjectSuccess, {}};
    }

    udev* m_udev;
    std::thread m_thread;
    // -1 while no watch has made one, so StopWatching knows whether to close it.
    int m_stop = -1;
    std::mutex m_lock; // the records and mounts below; libudev calls on m_udev
    bool m_watched = false;
    RecordMap m_records; // while watched
    MountMap m_mounts;   // while watched
};
} // namespace

std::shared_ptr<IDeviceBackend> MakeUdevBackend()
{
    return std::make_shared<UdevBackend>();
}
} // namespace platform::device
