#include "platform/fs/known_folders.h"

#include "platform/base/last_error.h"
#include "platform/fs/folder_tree.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

enum class Base
{
    Home,      // relative to the home folder
    XdgData,   // $XDG_DATA_HOME
    XdgConfig, // $XDG_CONFIG_HOME
    XdgCache,  // $XDG_CACHE_HOME
    XdgState,  // $XDG_STATE_HOME
    UserDir,   // an entry of user-dirs.dirs, else relative to home
    System,    // an absolute system folder
    Temp,
};

struct Mapping
{
    KnownFolder folder;
    int csidl;
    Base base;
    const char* path;    // below the base (or the system folder)
    const char* userDir; // the user-dirs.dirs name, for Base::UserDir
};

constexpr Mapping kMappings[] = {
    {KnownFolder::LocalAppData, CSIDL_LOCAL_APPDATA, Base::XdgData, "", nullptr},
    {KnownFolder::RoamingAppData, CSIDL_APPDATA, Base::XdgConfig, "", nullptr},
    {KnownFolder::CommonAppData, CSIDL_COMMON_APPDATA, Base::System, "/var/lib", nullptr},
    {KnownFolder::Documents, CSIDL_PERSONAL, Base::UserDir, "Documents", "XDG_DOCUMENTS_DIR"},
    {KnownFolder::Music, CSIDL_MYMUSIC, Base::UserDir, "Music", "XDG_MUSIC_DIR"},
    {KnownFolder::Pictures, CSIDL_MYPICTURES, Base::UserDir, "Pictures", "XDG_PICTURES_DIR"},
    {KnownFolder::Videos, CSIDL_MYVIDEO, Base::UserDir, "Videos", "XDG_VIDEOS_DIR"},
    {KnownFolder::Desktop, CSIDL_DESKTOPDIRECTORY, Base::UserDir, "Desktop", "XDG_DESKTOP_DIR"},
    {KnownFolder::Profile, CSIDL_PROFILE, Base::Home, "", nullptr},
    {KnownFolder::Temp, -1, Base::Temp, "", nullptr},
    {KnownFolder::InternetCache, CSIDL_INTERNET_CACHE, Base::XdgCache, "", nullptr},
    {KnownFolder::Cookies, CSIDL_COOKIES, Base::XdgCache, "cookies", nullptr},
    {KnownFolder::LocalState, -1, Base::XdgState, "", nullptr},
    {KnownFolder::ProgramFiles, CSIDL_PROGRAM_FILES, Base::System, "/opt", nullptr},
    {KnownFolder::ProgramFilesX86, CSIDL_PROGRAM_FILESX86, Base::System, "/opt", nullptr},
    {KnownFolder::ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON, Base::System, "/opt", nullptr},
    {KnownFolder::Windows, CSIDL_WINDOWS, Base::System, "/usr", nullptr},
    {KnownFolder::System, CSIDL_SYSTEM, Base::System, "/usr/bin", nullptr},
};

const Mapping* Find(KnownFolder folder)
{
    for (const Mapping& m : kMappings)
    {
        if (m.folder == folder)
        {
            return &m;
        }
    }
    return nullptr;
}

std::optional<stdfs::path> AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
    {
        return stdfs::path(value);
    }
    return std::nullopt;
}

stdfs::path Home()
{
    if (auto root = GetCorvanaRoot())
    {
        // A second user of a test's tree (a test of users kept apart) has
        // a home of their own beside the owner's.
        struct stat info
        {
        };
        if (stat(root->c_str(), &info) == 0 && info.st_uid != getuid())
        {
            return *root / ("home-" + std::to_string(getuid()));
        }
        return *root / "home";
    }
    if (auto home = AbsoluteEnv("HOME"))
    {
        return *home;
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
    {
        return stdfs::path(found->pw_dir);
    }
    return stdfs::path("/");
}

// An XDG base folder: the variable when set (and not re-rooted), else the
// default below home.
stdfs::path Xdg(const char* variable, const char* fallback)
{
    if (!GetCorvanaRoot())
    {
        if (auto value = AbsoluteEnv(variable))
        {
            return *value;
        }
    }
    return Home() / fallback;
}

// Reads NAME="$HOME/Folder" or NAME="/abs/path" from user-dirs.dirs.
std::optional<stdfs::path> UserDir(const char* name)
{
    std::ifstream file(Xdg("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    const std::string key = std::string(name) + "=\"";
    while (std::getline(file, line))
    {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
        {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME/", 0) == 0)
        {
            return Home() / value.substr(6);
        }
        if (!value.empty() && value[0] == '/')
        {
            return stdfs::path(value);
        }
    }
    return std::nullopt;
}

stdfs::path System(const char* path)
{
    if (auto root = GetCorvanaRoot())
    {
        return *root / stdfs::path(path).relative_path();
    }
    return stdfs::path(path);
}

// base / "" would add a trailing separator.
stdfs::path Below(const stdfs::path& base, const char* path)
{
    return *path ? base / path : base;
}

stdfs::path Resolve(const Mapping& m)
{
    switch (m.base)
    {
    case Base::Home:
        return Below(Home(), m.path);
    case Base::XdgData:
        return Below(Xdg("XDG_DATA_HOME", ".local/share"), m.path);
    case Base::XdgConfig:
        return Below(Xdg("XDG_CONFIG_HOME", ".config"), m.path);
    case Base::XdgCache:
        return Below(Xdg("XDG_CACHE_HOME", ".cache"), m.path);
    case Base::XdgState:
        return Below(Xdg("XDG_STATE_HOME", ".local/state"), m.path);
    case Base::UserDir:
        if (!GetCorvanaRoot())
        {
            if (auto dir = UserDir(m.userDir))
            {
                return *dir;
            }
        }
        return Below(Home(), m.path);
    case Base::System:
        return System(m.path);
    case Base::Temp:
        if (!GetCorvanaRoot())
        {
            if (auto dir = AbsoluteEnv("TMPDIR"))
            {
                return *dir;
            }
        }
        return System("/tmp");
    }
    return stdfs::path();
}

// A folder every user of a test's tree adds names to, like /run/lock.
std::optional<stdfs::path> SharedFolder(const stdfs::path& folder)
{
    if (!EnsureFolderTree(folder))
    {
        return std::nullopt;
    }
    struct stat info
    {
    };
    if (stat(folder.c_str(), &info) == 0 && info.st_uid == getuid())
    {
        chmod(folder.c_str(), 01777);
    }
    return folder;
}

bool IsPrivateFolderOfUser(const stdfs::path& folder)
{
    struct stat info
    {
    };
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 0077) == 0;
}

// This user's runtime folder: below the session's folder, else below the
// one systemd keeps for the user (a process started outside the session,
// from cron say, still meets the session's locks), else in the user's
// cache folder. Never a name in /tmp: another user could make it first and
// so keep the user's programs from starting.
std::optional<stdfs::path> SessionRuntimeFolder()
{
    std::optional<stdfs::path> base = AbsoluteEnv("XDG_RUNTIME_DIR");
    const stdfs::path systemd = stdfs::path("/run/user") / std::to_string(getuid());
    if (!base && IsPrivateFolderOfUser(systemd))
    {
        base = systemd;
    }
    if (base)
    {
        stdfs::path folder = *base / "corvana";
        return EnsurePrivateFolder(folder) ? std::optional(folder) : std::nullopt;
    }
    const stdfs::path cache = Xdg("XDG_CACHE_HOME", ".cache");
    const stdfs::path suite = cache / "corvana";
    stdfs::path folder = suite / "runtime";
    if (!EnsureFolderTree(cache) || !EnsurePrivateFolder(suite) || !EnsurePrivateFolder(folder))
    {
        return std::nullopt;
    }
    return folder;
}
} // namespace

std::optional<stdfs::path> GetCorvanaRoot()
{
    return AbsoluteEnv("CORVANA_ROOT");
}

std::optional<stdfs::path> GetKnownFolder(KnownFolder folder, bool create)
{
    const Mapping* m = Find(folder);
    if (!m)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    stdfs::path path = Resolve(*m);
    if (create && !EnsureFolderTree(path))
    {
        return std::nullopt;
    }
    return path;
}

std::optional<stdfs::path> GetFolderByCsidl(int csidl)
{
    const int id = csidl & ~CSIDL_FLAG_CREATE;
    for (const Mapping& m : kMappings)
    {
        if (m.csidl == id)
        {
            return GetKnownFolder(m.folder, (csidl & CSIDL_FLAG_CREATE) != 0);
        }
    }
    base::SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
}

std::optional<stdfs::path> GetRuntimeFolder(RuntimeScope scope)
{
    if (auto root = GetCorvanaRoot())
    {
        const stdfs::path run = *root / "run";
        if (scope == RuntimeScope::Global)
        {
            return SharedFolder(run / "global");
        }
        if (!EnsureFolderTree(run))
        {
            return std::nullopt;
        }
        stdfs::path folder = run / ("session-" + std::to_string(getuid()));
        return EnsurePrivateFolder(folder) ? std::optional(folder) : std::nullopt;
    }
    if (scope == RuntimeScope::Global)
    {
        return access("/run/lock", W_OK | X_OK) == 0 ? stdfs::path("/run/lock")
                                                     : stdfs::path("/tmp");
    }
    return SessionRuntimeFolder();
}

stdfs::path GetRegistryFolder(RegistryScope scope)
{
    // The machine's hives lie below a root where they lie on the machine, so
    // that an installation into a root (dpkg's DPKG_ROOT) leaves them where
    // its removal takes them.
    const stdfs::path machine("var/lib/corvana/registry");
    if (auto root = GetCorvanaRoot())
    {
        return scope == RegistryScope::Machine ? *root / machine : *root / "registry";
    }
    if (scope == RegistryScope::Machine)
    {
        return "/" / machine;
    }
    return Xdg("XDG_CONFIG_HOME", ".config") / "corvana" / "registry";
}
} // namespace platform::fs
