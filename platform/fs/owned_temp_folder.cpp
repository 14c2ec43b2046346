#include "platform/fs/owned_temp_folder.h"

#include "platform/fs/known_folders.h"
#include "platform/fs/temp_file.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
constexpr const char* kOwnerFile = "owner";

// Field 22 of /proc/<pid>/stat, the process's start in clock ticks after
// boot; empty when there is no such process.
std::string StartTimeOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')'); // the command may hold spaces
    if (end == std::string::npos)
    {
        return {};
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
    {
        if (i == 22)
        {
            return field;
        }
    }
    return {};
}

bool OwnerAlive(const std::filesystem::path& folder, std::error_code& error)
{
    std::ifstream owner(folder / kOwnerFile);
    pid_t pid = 0;
    std::string start;
    if (!(owner >> pid >> start))
    {
        // Not written yet, or never: only an old one counts as left over.
        const auto written = std::filesystem::last_write_time(folder, error);
        return error ||
               std::filesystem::file_time_type::clock::now() - written < std::chrono::minutes(1);
    }
    return pid > 0 && StartTimeOf(pid) == start;
}
} // namespace

std::optional<std::filesystem::path> CreateOwnedTempFolder(std::string_view prefix)
{
    std::optional<std::filesystem::path> folder = CreateTempFolder({}, prefix);
    if (!folder)
    {
        return std::nullopt;
    }
    std::ofstream owner(*folder / kOwnerFile);
    owner << getpid() << ' ' << StartTimeOf(getpid()) << '\n';
    return folder;
}

int SweepOrphanedTempFolders(std::string_view prefix)
{
    const std::optional<std::filesystem::path> temp = GetKnownFolder(KnownFolder::Temp);
    if (!temp)
    {
        return 0;
    }
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(*temp, error), end; !error && it != end;
         it.increment(error))
    {
        const std::filesystem::path& folder = it->path();
        struct stat info
        {
        };
        if (folder.filename().string().rfind(prefix, 0) != 0 || lstat(folder.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        {
            continue;
        }
        std::error_code ignored;
        if (!OwnerAlive(folder, ignored) && std::filesystem::remove_all(folder, ignored) > 0)
        {
            ++removed;
        }
    }
    return removed;
}
} // namespace platform::fs
