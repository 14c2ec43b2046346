#pragma once

// Test support: recorded devices served by umockdev in place of /sys, /dev,
// the uevent socket and files of /proc, without privileges. Include it in
// one source file of a binary: the binary then runs itself again with
// umockdev's preload library when started without it (AddressSanitizer is
// told not to insist on coming first in the library list), so it runs the
// same from ctest, by hand or shuffled. The recordings of the machine live
// in platform/device/tests/umockdev, those of the simulated phone's other
// configurations in testing/device; lines starting with "#" are comments.
// A device node's transfers (its usbfs ioctls) come from an ioctl recording
// in umockdev's format (one USBDEVFS_REAPURB line an URB), replayed in the
// order written: each submitted URB must be the next recorded one (an OUT
// URB with the same bytes) and is reaped with the recorded status, length
// and IN bytes. The bed replays the URBs itself rather than through
// umockdev's ioctl tree, whose reaped URBs reach libusb without their
// lengths. A disk's SG_IO requests are answered by a ScsiReplay. libusb
// keeps one context a process, which follows the uevents of
// the first bed it meets: the cases of a binary that open devices share one
// bed, each unplugging what it plugged.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/usbdevice_fs.h>
#include <map>
#include <memory>
#include <mutex>
#include <scsi/sg.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
inline constexpr const char* kUmockdevPreload = "libumockdev-preload.so.0";

namespace detail
{
__attribute__((constructor)) inline void RunUnderUmockdev(int, char** argv, char**)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload"))
    {
        return;
    }
    const std::string preloads =
        std::string(kUmockdevPreload) + (preload ? std::string(":") + preload : "");
    setenv("LD_PRELOAD", preloads.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Reached only when exec failed; the bed's users then find /sys unmocked.
}
} // namespace detail

// What answers the ioctls of one device node.
class NodeIoctls
{
public:
    virtual ~NodeIoctls() = default;
    virtual UMockdevIoctlBase* Handler() = 0;
};

// The URBs of a device node, replayed in order (see above).
class UrbReplay : public NodeIoctls
{
public:
    struct Urb
    {
        unsigned type = 0;
        unsigned endpoint = 0;
        int status = 0;
        unsigned flags = 0;
        int bufferLength = 0;
        int actualLength = 0;
        int errorCount = 0;
        std::vector<std::uint8_t> bytes;
    };

    // Empty `why` when the recording was read.
    UrbReplay(const std::string& path, std::string* why)
    {
        std::ifstream in(path);
        if (!in)
        {
            *why = "cannot read " + path;
        }
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream fields(line);
            std::string name;
            int result = 0;
            Urb urb;
            std::string hex;
            fields >> name;
            if (name != "USBDEVFS_REAPURB" && name != "USBDEVFS_REAPURBNDELAY")
            {
                continue;
            }
            fields >> result >> urb.type >> urb.endpoint >> urb.status >> urb.flags >>
                urb.bufferLength >> urb.actualLength >> urb.errorCount;
            fields >> hex;
            for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
            {
                urb.bytes.push_back(
                    static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
            }
            m_urbs.push_back(std::move(urb));
        }
        // The bed calls the handler from its own worker thread.
        m_handler =
            static_cast<UMockdevIoctlBase*>(g_object_new(umockdev_ioctl_base_get_type(), nullptr));
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&UrbReplay::HandleIoctl), this);
    }
    ~UrbReplay() override
    {
        g_signal_handlers_disconnect_by_data(m_handler, this); // the bed may outlive the replay
        g_object_unref(m_handler);
    }
    UrbReplay(const UrbReplay&) = delete;
    UrbReplay& operator=(const UrbReplay&) = delete;

    UMockdevIoctlBase* Handler() override { return m_handler; }
    // How many of the recorded URBs were reaped.
    std::size_t Reaped()
    {
        std::lock_guard hold(m_lock);
        return m_next;
    }

private:
    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<UrbReplay*>(self)->Handle(client);
        return TRUE;
    }

    void Handle(UMockdevIoctlClient* client)
    {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard hold(m_lock);
        if (request == USBDEVFS_SUBMITURB)
        {
            umockdev_ioctl_client_complete(client, Submit(arg) ? 0 : -1, EINVAL);
        }
        else if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        {
            const bool reaped = Reap(arg);
            umockdev_ioctl_client_complete(client, reaped ? 0 : -1, reaped ? 0 : EAGAIN);
        }
        else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE ||
                 request == USBDEVFS_CLEAR_HALT || request == USBDEVFS_RESETEP ||
                 request == USBDEVFS_DISCONNECT_CLAIM || request == USBDEVFS_IOCTL)
        {
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        else
        {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
        }
    }

    bool Submit(UMockdevIoctlData* arg)
    {
        GError* error = nullptr;
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
        g_clear_error(&error);
        if (!urbData || m_pendingUrb != 0 || m_next >= m_urbs.size())
        {
            return false;
        }
        const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
        const Urb& expected = m_urbs[m_next];
        UMockdevIoctlData* buffer =
            urb->buffer_length > 0
                ? umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                              static_cast<gsize>(urb->buffer_length), &error)
                : nullptr;
        g_clear_error(&error);
        const bool out = (expected.endpoint & 0x80) == 0;
        if (urb->type != expected.type || urb->endpoint != expected.endpoint ||
            static_cast<unsigned>(urb->flags) != expected.flags ||
            urb->buffer_length != expected.bufferLength ||
            (out &&
             (!buffer || expected.bytes.size() != static_cast<std::size_t>(urb->buffer_length) ||
              std::memcmp(buffer->data, expected.bytes.data(), expected.bytes.size()) != 0)))
        {
            return false;
        }
        m_pendingUrb = urbData->client_addr;
        return true;
    }

    // The reaped URB is the client's own, read afresh and written back with
    // the recorded outcome.
    bool Reap(UMockdevIoctlData* arg)
    {
        if (m_pendingUrb == 0)
        {
            return false;
        }
        GError* error = nullptr;
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(gulong), &error);
        g_clear_error(&error);
        if (!pointer)
        {
            return false;
        }
        gulong address = m_pendingUrb;
        umockdev_ioctl_data_update(pointer, 0, reinterpret_cast<guint8*>(&address), sizeof address);
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(pointer, 0, sizeof(usbdevfs_urb), &error);
        g_clear_error(&error);
        if (!urbData)
        {
            return false;
        }
        const Urb& recorded = m_urbs[m_next++];
        m_pendingUrb = 0;
        const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
        if ((recorded.endpoint & 0x80) && !recorded.bytes.empty() && urb->buffer_length > 0)
        {
            UMockdevIoctlData* buffer =
                umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                            static_cast<gsize>(urb->buffer_length), &error);
            g_clear_error(&error);
            if (buffer)
            {
                umockdev_ioctl_data_update(
                    buffer, 0, const_cast<guint8*>(recorded.bytes.data()),
                    static_cast<gint>(std::min<std::size_t>(
                        recorded.bytes.size(), static_cast<std::size_t>(urb->buffer_length))));
            }
        }
        Put(urbData, offsetof(usbdevfs_urb, status), recorded.status);
        Put(urbData, offsetof(usbdevfs_urb, actual_length), recorded.actualLength);
        Put(urbData, offsetof(usbdevfs_urb, error_count), recorded.errorCount);
        return true;
    }

    static void Put(UMockdevIoctlData* urb, std::size_t offset, int value)
    {
        umockdev_ioctl_data_update(urb, offset, reinterpret_cast<guint8*>(&value), sizeof value);
    }

    std::mutex m_lock;
    std::vector<Urb> m_urbs;
    std::size_t m_next = 0;
    gulong m_pendingUrb = 0; // the client's address of the URB submitted
    UMockdevIoctlBase* m_handler = nullptr;
};

// The SG_IO requests of a disk's node, as the kernel answers them: carried
// out with status GOOD, or refused (EPERM) as the kernel refuses a command
// outside its safe list to a process without CAP_SYS_RAWIO. Each request is
// written down.
class ScsiReplay : public NodeIoctls
{
public:
    struct Request
    {
        std::vector<std::uint8_t> cdb;
        int direction = 0;
        unsigned length = 0;
        unsigned timeoutMs = 0;
    };

    explicit ScsiReplay(bool permitted) : m_bPermitted(permitted)
    {
        m_handler =
            static_cast<UMockdevIoctlBase*>(g_object_new(umockdev_ioctl_base_get_type(), nullptr));
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&ScsiReplay::HandleIoctl), this);
    }
    ~ScsiReplay() override
    {
        g_signal_handlers_disconnect_by_data(m_handler, this);
        g_object_unref(m_handler);
    }
    ScsiReplay(const ScsiReplay&) = delete;
    ScsiReplay& operator=(const ScsiReplay&) = delete;

    UMockdevIoctlBase* Handler() override { return m_handler; }
    std::vector<Request> Requests()
    {
        std::lock_guard hold(m_lock);
        return m_requests;
    }

private:
    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        static_cast<ScsiReplay*>(self)->Handle(client);
        return TRUE;
    }

    void Handle(UMockdevIoctlClient* client)
    {
        if (umockdev_ioctl_client_get_request(client) != SG_IO)
        {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return;
        }
        GError* error = nullptr;
        UMockdevIoctlData* header = umockdev_ioctl_data_resolve(
            umockdev_ioctl_client_get_arg(client), 0, sizeof(sg_io_hdr_t), &error);
        g_clear_error(&error);
        if (!header)
        {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        const auto* sent = reinterpret_cast<const sg_io_hdr_t*>(header->data);
        Request request;
        request.direction = sent->dxfer_direction;
        request.length = sent->dxfer_len;
        request.timeoutMs = sent->timeout;
        UMockdevIoctlData* cdb =
            umockdev_ioctl_data_resolve(header, offsetof(sg_io_hdr_t, cmdp), sent->cmd_len, &error);
        g_clear_error(&error);
        if (cdb)
        {
            request.cdb.assign(cdb->data, cdb->data + sent->cmd_len);
        }
        {
            std::lock_guard hold(m_lock);
            m_requests.push_back(request);
        }
        if (!m_bPermitted)
        {
            umockdev_ioctl_client_complete(client, -1, EPERM);
            return;
        }
        sg_io_hdr_t answered = *sent;
        answered.status = 0;
        answered.masked_status = 0;
        answered.host_status = 0;
        answered.driver_status = 0;
        answered.resid = 0;
        answered.sb_len_wr = 0;
        answered.info = SG_INFO_OK;
        umockdev_ioctl_data_update(header, 0, reinterpret_cast<guint8*>(&answered),
                                   sizeof answered);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    bool m_bPermitted;
    std::mutex m_lock;
    std::vector<Request> m_requests;
    UMockdevIoctlBase* m_handler = nullptr;
};

// One test bed: devices are added from recordings (which announces them
// with "add" uevents) and unplugged again.
class UmockdevBed
{
public:
    UmockdevBed() : m_bed(NewTestbed()) {}
    ~UmockdevBed()
    {
        m_replays.clear();
        g_object_unref(m_bed);
    }
    UmockdevBed(const UmockdevBed&) = delete;
    UmockdevBed& operator=(const UmockdevBed&) = delete;

    // umockdev makes its tree in the temporary folder, and the sockets of
    // its device nodes there must fit a socket's address (107 bytes, which
    // umockdev cuts a longer path to): a deep TMPDIR is set aside for it.
    static UMockdevTestbed* NewTestbed()
    {
        constexpr std::size_t kLongestTemporaryFolder = 40;
        const char* temporary = std::getenv("TMPDIR");
        if (temporary == nullptr || std::strlen(temporary) <= kLongestTemporaryFolder)
        {
            return umockdev_testbed_new();
        }
        const std::string kept = temporary;
        setenv("TMPDIR", "/tmp", 1);
        UMockdevTestbed* bed = umockdev_testbed_new();
        setenv("TMPDIR", kept.c_str(), 1);
        return bed;
    }

    static std::string Recording(const std::string& name)
    {
        return std::string(CORVANA_SOURCE_DIR) + "/platform/device/tests/umockdev/" + name;
    }
    static std::string PhoneRecording(const std::string& name)
    {
        return std::string(CORVANA_SOURCE_DIR) + "/testing/device/" + name;
    }

    // The devices of a recording as Unplug takes them: their sysfs paths,
    // children first (a recording lists parents first).
    static std::vector<std::string> DevicesOf(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> devices;
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("P: ", 0) == 0)
            {
                devices.insert(devices.begin(), "/sys" + line.substr(3));
            }
        }
        return devices;
    }

    // Empty on success, else why the recording was refused.
    std::string Load(const std::string& recording) { return LoadFile(Recording(recording)); }
    std::string LoadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::string text;
        for (std::string line; std::getline(in, line);)
        {
            if (line.empty() || line.front() != '#')
            {
                text += line + "\n";
            }
        }
        GError* error = nullptr;
        const bool loaded = umockdev_testbed_add_from_string(m_bed, text.c_str(), &error);
        const std::string why = loaded ? "" : error ? error->message : "cannot read " + path;
        g_clear_error(&error);
        return why;
    }

    // The device node's URBs from an ioctl recording, in place of the
    // node's earlier ones; empty on success, else why it was refused. Null
    // `replay` on failure.
    std::string LoadUrbs(const std::string& deviceNode, const std::string& path,
                         UrbReplay** replay = nullptr)
    {
        std::string why;
        auto urbs = std::make_unique<UrbReplay>(path, &why);
        UrbReplay* kept = urbs.get();
        if (why.empty())
        {
            why = Attach(deviceNode, std::move(urbs));
        }
        if (replay)
        {
            *replay = why.empty() ? kept : nullptr;
        }
        return why;
    }

    // The SG_IO requests of a disk's node answered by `scsi` (kept by the
    // bed), in place of the node's earlier answers; empty on success.
    std::string AttachScsi(const std::string& deviceNode, std::unique_ptr<ScsiReplay> scsi)
    {
        return Attach(deviceNode, std::move(scsi));
    }

    // Each device (children first) is announced with "remove" and taken
    // out, with the class, bus and block links the bed would leave behind.
    void Unplug(const std::vector<std::string>& sysPaths)
    {
        for (const std::string& d : sysPaths)
        {
            umockdev_testbed_uevent(m_bed, d.c_str(), "remove");
            umockdev_testbed_remove_device(m_bed, d.c_str());
        }
        std::vector<std::filesystem::path> dangling;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SysFolder()))
        {
            if (entry.is_symlink() && !std::filesystem::exists(entry.path()))
            {
                dangling.push_back(entry.path());
            }
        }
        for (const std::filesystem::path& link : dangling)
        {
            std::filesystem::remove(link);
        }
    }

    // A file the program sees under /proc/self (mountinfo, for example).
    void SetProcSelfFile(const std::string& name, const std::string& content)
    {
        const std::filesystem::path folder = RootFolder() / "proc/self";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name) << content;
    }

    UMockdevTestbed* Get() { return m_bed; }
    std::filesystem::path RootFolder() { return Take(umockdev_testbed_get_root_dir(m_bed)); }
    std::filesystem::path SysFolder() { return Take(umockdev_testbed_get_sys_dir(m_bed)); }

private:
    static std::string Take(gchar* text)
    {
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    std::string Attach(const std::string& deviceNode, std::unique_ptr<NodeIoctls> ioctls)
    {
        GError* error = nullptr;
        if (m_replays.erase(deviceNode))
        {
            umockdev_testbed_detach_ioctl(m_bed, deviceNode.c_str(), &error);
            g_clear_error(&error);
        }
        std::string why;
        if (!umockdev_testbed_attach_ioctl(m_bed, deviceNode.c_str(), ioctls->Handler(), &error))
        {
            why = error ? error->message : "cannot attach to " + deviceNode;
        }
        g_clear_error(&error);
        if (why.empty())
        {
            m_replays[deviceNode] = std::move(ioctls);
        }
        return why;
    }

    UMockdevTestbed* m_bed;
    std::map<std::string, std::unique_ptr<NodeIoctls>> m_replays; // by device node
};

// The phone of phone.umockdev: its device and those below it, children first.
inline std::vector<std::string> RecordedPhoneDevices()
{
    const std::string phone = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4";
    const std::string scsi = phone + "/1-4:1.0/host6/target6:0:0/6:0:0:0";
    return {scsi + "/block/sdb/sdb1",
            scsi + "/block/sdb",
            scsi,
            phone + "/1-4:1.2/tty/ttyACM0",
            phone + "/1-4:1.2",
            phone + "/1-4:1.1",
            phone + "/1-4:1.0",
            phone};
}
} // namespace corvana::testing
