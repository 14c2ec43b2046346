#pragma once

// The Windows shell folders the suite asks for, mapped to their Linux
// counterparts:
//
//   local application data    $XDG_DATA_HOME (~/.local/share)
//   roaming application data  $XDG_CONFIG_HOME (~/.config)
//   internet cache, cookies   $XDG_CACHE_HOME (~/.cache)
//   local state               $XDG_STATE_HOME (~/.local/state)
//   documents, music, ...     the XDG user folders (~/.config/user-dirs.dirs,
//                             else ~/Documents, ~/Music, ~/Pictures, ...)
//   profile                   $HOME
//   temp                      $TMPDIR, else /tmp
//   common application data   /var/lib
//   program files (all kinds) /opt
//   Windows, system           /usr, /usr/bin
//
// When CORVANA_ROOT is set, every folder lies below it instead and the XDG
// variables are ignored: the home folder is $CORVANA_ROOT/home (with the
// same layout below it) and system folders are $CORVANA_ROOT/var/lib,
// $CORVANA_ROOT/opt, $CORVANA_ROOT/tmp and so on; a user who does not own
// the tree (the second user of a test of users kept apart) has the home
// $CORVANA_ROOT/home-<uid>. The variable is read on every call, so each
// test can set its own.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <optional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
enum class KnownFolder
{
    LocalAppData,
    RoamingAppData,
    CommonAppData,
    Documents,
    Music,
    Pictures,
    Videos,
    Desktop,
    Profile,
    Temp,
    InternetCache,
    Cookies,
    LocalState,
    ProgramFiles,
    ProgramFilesX86,
    ProgramFilesCommon,
    Windows,
    System,
};

// Shell folder ids (CSIDL) of the folders above.
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_MYMUSIC = 0x0D;
constexpr int CSIDL_MYVIDEO = 0x0E;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_INTERNET_CACHE = 0x20;
constexpr int CSIDL_COOKIES = 0x21;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_SYSTEM = 0x25;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int CSIDL_PROFILE = 0x28;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x2A;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x2B;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder's path; with create, the folder and its parents are made when
// missing. nullopt (last error set) when the path cannot be found or made.
std::optional<std::filesystem::path> GetKnownFolder(KnownFolder folder, bool create = false);

// The folder of a shell folder id; CSIDL_FLAG_CREATE in the id asks for
// creation. nullopt with ERROR_INVALID_PARAMETER for an id without a
// counterpart here.
std::optional<std::filesystem::path> GetFolderByCsidl(int csidl);

// Folders of the platform layer itself, below CORVANA_ROOT when it is set:
// - the session's runtime folder for lock files, sockets and instance
//   mutexes of this user ($XDG_RUNTIME_DIR/corvana, else
//   /run/user/<uid>/corvana when that is the user's, else
//   $XDG_CACHE_HOME/corvana/runtime), mode 0700 and refused (nullopt,
//   ERROR_ACCESS_DENIED) when it is another user's or open to others;
//   below CORVANA_ROOT run/session-<uid>;
// - the machine-wide runtime folder for names every user shares
//   (/run/lock, else /tmp; both sticky and world-writable; below
//   CORVANA_ROOT run/global);
// - the registry store's folders: machine hives in /var/lib/corvana/registry,
//   the user's hive in $XDG_CONFIG_HOME/corvana/registry; below CORVANA_ROOT
//   var/lib/corvana/registry and registry.
enum class RuntimeScope
{
    Session,
    Global,
};
std::optional<std::filesystem::path> GetRuntimeFolder(RuntimeScope scope);

enum class RegistryScope
{
    Machine,
    User,
};
std::filesystem::path GetRegistryFolder(RegistryScope scope);

// $CORVANA_ROOT when set and absolute, else nullopt.
std::optional<std::filesystem::path> GetCorvanaRoot();
} // namespace platform::fs
CORVANA_PLATFORM_API_END
