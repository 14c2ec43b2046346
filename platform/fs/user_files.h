#pragma once

// What the suite writes for one user, and the user's copies of files that
// are installed beside the program.
//
// The program folder is read-only once installed: its files are the
// installed defaults. Whatever a program writes goes to the suite's folder
// in one of the user's XDG folders, "corvana" below data ($XDG_DATA_HOME:
// settings, lists, updated data files), state ($XDG_STATE_HOME: logs) or
// cache ($XDG_CACHE_HOME: downloads), each mode 0700 and the user's own.
//
// CUserCopy stands for one installed file: readers take the user's copy
// when there is one, else the installed file; the first write copies the
// installed file into the user's folder (mode 0600) and every write after
// goes to that copy. Concurrent first writers make one copy: each copies
// into a temporary of its own and links it in only while the name is free,
// so a copy another writer has already changed is never replaced. The
// temporary has no name until it is linked (writer_temporary.h), so a
// writer killed on the way leaves nothing; where the file system cannot
// make a file without a name, the next write sweeps what it left.
// Limits: an installed file that a newer package changes stays hidden
// behind a copy the user made before; the copy serialises no writers (the
// profile functions hold their own lock).

#include "platform/base/export.h"

#include <filesystem>
#include <optional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
enum class UserFolder
{
    Data,
    State,
    Cache,
};

// The suite's folder in that XDG folder, made (0700) when missing; nullopt
// with the last error set when it cannot be made or is not the user's own.
// Without create only its path, for a reader: looking makes nothing.
std::optional<std::filesystem::path> GetUserFolder(UserFolder folder, bool create = true);

// Makes a file of the user's alone (empty, 0600) when nothing is at the
// path yet, so a program that then creates it with its own mode (SQLite's
// 0644, say) finds it private; anything already there is left alone.
void CreatePrivateFile(const std::filesystem::path& path);

class CUserCopy
{
public:
    explicit CUserCopy(std::filesystem::path installed, UserFolder folder = UserFolder::Data);

    const std::filesystem::path& Installed() const { return m_installed; }
    // Where the user's copy is or goes; empty when the user's folder
    // cannot be made.
    std::filesystem::path UserPath() const;
    // The file in use: the user's copy when there is one, else the
    // installed file. Makes nothing.
    std::filesystem::path ReadPath() const;
    // The user's copy, made from the installed file first when there is
    // none (empty, mode 0600, when nothing is installed); nullopt with the
    // last error set when it cannot be made.
    std::optional<std::filesystem::path> WritePath() const;

private:
    std::filesystem::path m_installed;
    UserFolder m_folder;
};
} // namespace platform::fs
CORVANA_PLATFORM_API_END
