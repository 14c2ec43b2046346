#pragma once

// Mount points and drive letters. /proc/self/mountinfo says where each block
// device is mounted; the drive letter table gives every mounted volume of
// the device tree a letter from D to Z (see identity.h), the one mapping
// between "E:\..." paths and Linux paths in the process.

#include "platform/base/export.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
struct MountEntry
{
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint; // unescaped
    std::string fsType;
    std::string source;
    bool readOnly = false;
};

// Parses the text of /proc/self/mountinfo; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
std::vector<MountEntry> ReadMountInfo();

class DriveLetterTable
{
public:
    static DriveLetterTable& Instance();

    // Frees the letters of mount points no longer listed and gives the new
    // ones the lowest free letters, in the order given.
    void Update(const std::vector<std::string>& mountPoints);
    char LetterOf(std::string_view mountPoint) const; // 0 when none
    std::optional<std::string> MountPointOf(char letter) const;
    std::map<char, std::string> Letters() const;

private:
    mutable std::mutex m_lock;
    std::map<char, std::string> m_letters;
};

// "E:\Music\a.mp3" becomes the file under E's mount point; other paths keep
// their form with "\" turned into "/". A letter without a volume gives
// nothing.
std::optional<std::string> ToNativePath(std::string_view path);
// A path under a lettered mount point becomes its "E:\..." form; others are
// returned unchanged.
std::string ToDrivePath(std::string_view nativePath);
} // namespace platform::device
CORVANA_PLATFORM_API_END
