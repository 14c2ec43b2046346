#pragma once

// Where a restore writes on the phone drive. Every file of the backup is
// written as "<name>.packhold~" beside the phone's own; while the files
// take their places, the phone's own file waits as "<name>.packhold-old~"
// until every one of them is in. No phone file that a backup takes ends in
// either suffix, so neither name is ever a phone file's. Names come from
// the cabinet (or the restore's journal, which the phone drive holds):
// outside input, checked before anything is written at them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace packhold
{
// A restore's temporary, or a phone file kept aside while the files are renamed.
bool IsTemporaryName(std::string_view leaf);
// A cabinet name's temporary, as a cabinet spells it.
std::string TemporarySpelling(std::string_view name);
inline constexpr std::string_view kTemporarySuffix = ".packhold~";
inline constexpr std::string_view kKeptAsideSuffix = ".packhold-old~";
std::string TemporaryOf(const std::filesystem::path& root, const std::filesystem::path& relative);
std::string KeptAsideOf(const std::filesystem::path& root, const std::filesystem::path& relative);
// root/relative, as a string (no path parsed on the way).
std::string PlaceOf(const std::filesystem::path& root, std::string_view relative);

// A cabinet's file name that stays below the phone's root. Every part
// must be a plain name: an empty one (a leading, doubled or trailing
// backslash) is refused, since the name gcab would write is then another.
std::optional<std::filesystem::path> SafeRelative(std::string_view name);
// The cabinet's spelling of a checked relative path: the name gcab writes.
std::string CabinetSpelling(const std::filesystem::path& relative);
// The folder of the place last asked for, held open, so that the calls on
// the files of one folder (which a backup keeps together) find it without
// walking its path again. It is opened without following a link; where it
// cannot be opened, the calls take the whole path.
class CPlaceFolder
{
public:
    // Where the *at calls find root/relative and a suffix: the folder's
    // descriptor and the leaf, or the whole path where the folder cannot
    // be opened.
    struct At
    {
        int folder;
        std::string name;
    };

    explicit CPlaceFolder(std::filesystem::path root) : m_root(std::move(root)) {}
    ~CPlaceFolder();
    CPlaceFolder(const CPlaceFolder&) = delete;
    CPlaceFolder& operator=(const CPlaceFolder&) = delete;

    At Of(std::string_view relative, std::string_view suffix = {});

private:
    std::filesystem::path m_root;
    std::string m_folder; // relative; empty for the root
    int m_fd = -1;
};

// The places below a root where a restore may write a file: no folder on
// the way is a link (which would lead off the drive) or a file, and the
// place itself is no folder or link. A folder found real is not looked at
// again for the places below it, so a run looks up one name per file.
class CRestorePlaces
{
public:
    enum class Place
    {
        Refused,
        Free, // nothing there (the folders missing on the way are made below a real one)
        File, // a phone file, which the restored one replaces
    };

    // Two names that are one file of the phone's (a name twice, names its
    // file system does not tell apart, links of one file) give one identity.
    using FileIdentity = std::pair<dev_t, ino_t>;

    explicit CRestorePlaces(const std::filesystem::path& root) : m_root(root), m_leaves(root) {}
    // `file` takes the phone file's identity when there is one.
    Place Check(const std::filesystem::path& relative, FileIdentity* file = nullptr);

private:
    std::filesystem::path m_root;
    std::set<std::string, std::less<>> m_folders; // relative, found real
    CPlaceFolder m_leaves;
};
// A regular file (not followed through a link) of that size.
bool IsWholeFile(const std::filesystem::path& path, std::int64_t size);

// fsync of a file or folder, or syncfs of its whole file system.
bool SyncPath(const std::filesystem::path& path, bool wholeFileSystem = false);
} // namespace packhold
