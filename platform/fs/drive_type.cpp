#include "platform/fs/drive_type.h"

#include "platform/fs/atomic_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

struct Mount
{
    std::string point;
    std::string type;
    std::string device; // "major:minor"
};

constexpr std::array<std::string_view, 14> kRemote = {
    "nfs",  "nfs4", "cifs",       "smb3",  "smbfs", "ncpfs",       "afs",
    "ceph", "9p",   "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2", "fuse.glusterfs"};
constexpr std::array<std::string_view, 2> kOptical = {"iso9660", "udf"};
constexpr std::array<std::string_view, 2> kRam = {"tmpfs", "ramfs"};
constexpr std::array<std::string_view, 11> kKernel = {
    "proc",    "sysfs",      "devtmpfs", "devpts", "cgroup",  "cgroup2",
    "debugfs", "securityfs", "tracefs",  "mqueue", "configfs"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Undoes mountinfo's octal escapes (" " is "\040").
std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 3 < text.size())
        {
            std::string_view digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; }))
            {
                out.push_back(static_cast<char>(std::stoi(std::string(digits), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// One line: id parent major:minor root mountpoint options [optional...] - type source superoptions
std::optional<Mount> ParseLine(const std::string& line)
{
    std::istringstream in(line);
    std::string id, parent, device, root, point, options, field;
    if (!(in >> id >> parent >> device >> root >> point >> options))
    {
        return std::nullopt;
    }
    while (in >> field && field != "-")
    {
    }
    std::string type;
    if (field != "-" || !(in >> type))
    {
        return std::nullopt;
    }
    return Mount{Unescape(point), type, device};
}

bool IsBelow(const stdfs::path& path, const stdfs::path& point)
{
    auto p = path.begin();
    for (auto q = point.begin(); q != point.end(); ++q, ++p)
    {
        if (q->empty())
        {
            continue; // a trailing separator
        }
        if (p == path.end() || *p != *q)
        {
            return false;
        }
    }
    return true;
}

std::string Attribute(const stdfs::path& file)
{
    std::string value = ReadFileContent(file).value_or("");
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
    {
        value.pop_back();
    }
    return value;
}

UINT BlockDeviceType(const std::string& device, const stdfs::path& sysfsRoot)
{
    if (device.rfind("11:", 0) == 0)
    {
        return DRIVE_CDROM;
    }
    std::error_code error;
    stdfs::path node = stdfs::canonical(sysfsRoot / "dev" / "block" / device, error);
    if (error)
    {
        return DRIVE_FIXED;
    }
    if (stdfs::exists(node / "partition", error))
    {
        node = node.parent_path();
    }
    return Attribute(node / "removable") == "1" ? DRIVE_REMOVABLE : DRIVE_FIXED;
}
} // namespace

UINT GetDriveTypeFrom(const stdfs::path& path, std::string_view mountinfo,
                      const stdfs::path& sysfsRoot)
{
    std::optional<Mount> best;
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line))
    {
        auto mount = ParseLine(line);
        // Later mounts over the same point hide earlier ones.
        if (mount && IsBelow(path, mount->point) &&
            (!best || mount->point.size() >= best->point.size()))
        {
            best = mount;
        }
    }
    if (!best)
    {
        return DRIVE_UNKNOWN;
    }
    if (In(kRemote, best->type))
    {
        return DRIVE_REMOTE;
    }
    if (In(kOptical, best->type))
    {
        return DRIVE_CDROM;
    }
    if (In(kRam, best->type))
    {
        return DRIVE_RAMDISK;
    }
    if (In(kKernel, best->type))
    {
        return DRIVE_UNKNOWN;
    }
    return BlockDeviceType(best->device, sysfsRoot);
}

UINT GetDriveType(const stdfs::path& path)
{
    std::error_code error;
    stdfs::path canonical = stdfs::canonical(path.empty() ? stdfs::path("/") : path, error);
    if (error)
    {
        return DRIVE_NO_ROOT_DIR;
    }
    auto mountinfo = ReadFileContent("/proc/self/mountinfo");
    return mountinfo ? GetDriveTypeFrom(canonical, *mountinfo, "/sys") : DRIVE_UNKNOWN;
}
} // namespace platform::fs
