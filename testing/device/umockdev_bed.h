#pragma once

// Test support: recorded devices served by umockdev in place of /sys, /dev,
// the uevent socket and files of /proc, without privileges. Include it in
// one source file of a binary: the binary then runs itself again with
// umockdev's preload library when started without it (AddressSanitizer is
// told not to insist on coming first in the library list), so it runs the
// same from ctest, by hand or shuffled. The recordings live in
// platform/device/tests/umockdev; lines starting with "#" are comments.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// One test bed: devices are added from recordings (which announces them
// with "add" uevents) and unplugged again.
class UmockdevBed
{
public:
    UmockdevBed() : m_bed(umockdev_testbed_new()) {}
    ~UmockdevBed() { g_object_unref(m_bed); }
    UmockdevBed(const UmockdevBed&) = delete;
    UmockdevBed& operator=(const UmockdevBed&) = delete;

    static std::string Recording(const std::string& name)
    {
        return std::string(CORVANA_SOURCE_DIR) + "/platform/device/tests/umockdev/" + name;
    }

    // Empty on success, else why the recording was refused.
    std::string Load(const std::string& recording)
    {
        std::ifstream in(Recording(recording));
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
        const std::string why = loaded ? "" : error ? error->message : "cannot read " + recording;
        g_clear_error(&error);
        return why;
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

    UMockdevTestbed* m_bed;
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
