/*
 * Checks where the known, runtime, registry and program folders lie, first below a test root and
 * then, with CORVANA_ROOT unset, by the user's own environment. The environment belongs to the
 * whole process, so a test that unsets CORVANA_ROOT sets it again at its end or does its work in a
 * child. The runtime folder is also tested for its mode, and for being refused once others can get
 * into it.
 */
#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

// One row of the table: the same folder asked for by enum value and by CSIDL, with the place both
// must give.
struct Expected
{
    KnownFolder folder;
    // Negative where there is no CSIDL to ask by, as for Temp; the loop then skips that lookup.
    int csidl;
    const char* belowRoot;
};

TEST(KnownFolders, AllLieBelowTheRootAndIgnoreXdgVariables)
{
    corvana::testing::ScopedRoot root;
    // These point outside the root, so a lookup that obeyed them would give a path that fails the
    // comparison below.
    setenv("XDG_DATA_HOME", "/elsewhere/data", 1);
    setenv("TMPDIR", "/elsewhere/tmp", 1);
    const Expected cases[] = {
        {KnownFolder::LocalAppData, CSIDL_LOCAL_APPDATA, "home/.local/share"},
        {KnownFolder::RoamingAppData, CSIDL_APPDATA, "home/.config"},
        {KnownFolder::CommonAppData, CSIDL_COMMON_APPDATA, "var/lib"},
        {KnownFolder::Documents, CSIDL_PERSONAL, "home/Documents"},
        {KnownFolder::Music, CSIDL_MYMUSIC, "home/Music"},
        {KnownFolder::Pictures, CSIDL_MYPICTURES, "home/Pictures"},
        {KnownFolder::Videos, CSIDL_MYVIDEO, "home/Videos"},
        {KnownFolder::Desktop, CSIDL_DESKTOPDIRECTORY, "home/Desktop"},
        {KnownFolder::Profile, CSIDL_PROFILE, "home"},
        {KnownFolder::InternetCache, CSIDL_INTERNET_CACHE, "home/.cache"},
        {KnownFolder::ProgramFiles, CSIDL_PROGRAM_FILES, "opt"},
        {KnownFolder::Windows, CSIDL_WINDOWS, "usr"},
        {KnownFolder::Temp, -1, "tmp"},
    };
    for (const Expected& c : cases)
    {
        auto path = GetKnownFolder(c.folder);
        ASSERT_TRUE(path) << c.belowRoot;
        EXPECT_EQ(*path, root.Root() / c.belowRoot);
        if (c.csidl >= 0)
        {
            EXPECT_EQ(GetFolderByCsidl(c.csidl), path) << c.belowRoot;
        }
    }
    unsetenv("XDG_DATA_HOME");
    unsetenv("TMPDIR");
}

TEST(KnownFolders, CreateFlagMakesTheFolder)
{
    corvana::testing::ScopedRoot root;
    auto music = GetKnownFolder(KnownFolder::Music);
    ASSERT_TRUE(music);
    // Asking for the path alone must not create anything; only the flag in the next call does.
    EXPECT_FALSE(stdfs::exists(*music));
    // The flag travels in the same integer as the folder's number, so the lookup has to separate
    // the two before it can find Music.
    EXPECT_EQ(GetFolderByCsidl(CSIDL_MYMUSIC | CSIDL_FLAG_CREATE), music);
    EXPECT_TRUE(stdfs::is_directory(*music));

    // Cleared first, so that the check after the refused number cannot pass on an error left by an
    // earlier call.
    base::SetLastError(0);
    EXPECT_FALSE(GetFolderByCsidl(0x3F));
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(KnownFolders, WithoutRootFollowHomeAndUserDirs)
{
    corvana::testing::ScopedRoot scratch;
    const char* oldHome = std::getenv("HOME");
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    std::string savedHome = oldHome ? oldHome : "";
    unsetenv("CORVANA_ROOT");
    stdfs::path home = scratch.Root() / "user";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    stdfs::create_directories(home / ".config");
    // Covers a comment line, a path below $HOME and an absolute path. Videos has no entry, so it
    // must fall back to the plain folder in the home.
    std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                   << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                                   << "XDG_PICTURES_DIR=\"/srv/photos\"\n";

    EXPECT_EQ(GetKnownFolder(KnownFolder::Music), home / "Tunes");
    EXPECT_EQ(GetKnownFolder(KnownFolder::Pictures), stdfs::path("/srv/photos"));
    EXPECT_EQ(GetKnownFolder(KnownFolder::Videos), home / "Videos");
    EXPECT_EQ(GetKnownFolder(KnownFolder::CommonAppData), stdfs::path("/var/lib"));

    setenv("HOME", savedHome.c_str(), 1);
    setenv("CORVANA_ROOT", scratch.Root().c_str(), 1);
}

TEST(RuntimeFolder, SessionFolderIsPrivateAndRefusedWhenPlanted)
{
    corvana::testing::ScopedRoot scratch;
    auto global = GetRuntimeFolder(RuntimeScope::Global);
    auto session = GetRuntimeFolder(RuntimeScope::Session);
    ASSERT_TRUE(global && session);
    // The two scopes must not share a folder, or names meant for one session would meet those of
    // the whole machine.
    EXPECT_NE(*global, *session);
    EXPECT_TRUE(stdfs::is_directory(*session));
    EXPECT_EQ(GetRegistryFolder(RegistryScope::Machine),
              scratch.Root() / "var/lib/corvana/registry");
    EXPECT_EQ(GetRegistryFolder(RegistryScope::User), scratch.Root() / "registry");

    // Outside a test root the session folder must be this user's, mode 0700.
    unsetenv("CORVANA_ROOT");
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string savedRuntime = oldRuntime ? oldRuntime : "";
    // The scratch root stands in for the session's runtime folder, so the folder made here lies in
    // the test's own tree.
    setenv("XDG_RUNTIME_DIR", scratch.Root().c_str(), 1);
    auto fresh = GetRuntimeFolder(RuntimeScope::Session);
    ASSERT_TRUE(fresh);
    struct stat info
    {
    };
    ASSERT_EQ(stat(fresh->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Plays a folder that others can write to. The next call has to refuse it with access denied,
    // not tighten it and carry on.
    chmod(fresh->c_str(), 0777);
    EXPECT_FALSE(GetRuntimeFolder(RuntimeScope::Session));
    EXPECT_EQ(base::GetLastError(), ERROR_ACCESS_DENIED);

    // An unset variable and an empty one are different things, so it is unset again if it was not
    // there before.
    if (oldRuntime)
    {
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
    else
    {
        unsetenv("XDG_RUNTIME_DIR");
    }
    setenv("CORVANA_ROOT", scratch.Root().c_str(), 1);
}

TEST(RuntimeFolder, WithoutTheSessionsItLiesInTheUsersCacheFolder)
{
    corvana::testing::ScopedRoot scratch;
    const stdfs::path home = scratch.Root() / "user";
    stdfs::create_directories(home);
    const stdfs::path systemd = "/run/user/" + std::to_string(getuid());
    struct stat systemdInfo
    {
    };
    // Works out which of two places to expect on this machine. The folder under /run/user counts
    // only if it is the user's own and closed to others: 0700 & 0077 is 0, while 0755 & 0077
    // leaves 055. lstat looks at the entry itself, so a link does not pass for its target.
    const bool systemdKeepsOne = lstat(systemd.c_str(), &systemdInfo) == 0 &&
                                 systemdInfo.st_uid == getuid() &&
                                 (systemdInfo.st_mode & 0077) == 0;
    // The variables are changed in the child alone, so nothing has to be put back. The exit code
    // tells what failed: 1 the place, 2 the mode, 3 an opened folder that was accepted.
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [&]
        {
            unsetenv("CORVANA_ROOT");
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("XDG_CACHE_HOME");
            return setenv("HOME", home.c_str(), 1) == 0;
        },
        [&]
        {
            const stdfs::path expected =
                systemdKeepsOne ? systemd / "corvana" : home / ".cache/corvana/runtime";
            if (GetRuntimeFolder(RuntimeScope::Session) != expected)
            {
                return 1;
            }
            struct stat info
            {
            };
            if (stat(expected.c_str(), &info) != 0 || (info.st_mode & 0777) != 0700)
            {
                return 2;
            }
            // What follows opens up the cache folder, which plays no part when the session's
            // folder is in use.
            if (systemdKeepsOne)
            {
                return 0;
            }
            // Opened to others (planted, or changed by hand): refused.
            chmod((home / ".cache/corvana").c_str(), 0777);
            // It is the parent, .cache/corvana, that was opened, while runtime below it still has
            // 0700; a folder on the way counts as well.
            if (GetRuntimeFolder(RuntimeScope::Session) ||
                base::GetLastError() != ERROR_ACCESS_DENIED)
            {
                return 3;
            }
            return 0;
        });
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(ProgramFolder, IsTheExecutablesUnlessOverridden)
{
    const char* bin = std::getenv("CORVANA_BIN_DIR");
    if (bin)
    {
        // Both sides are made canonical, since the variable may spell the same folder differently
        // or reach it through a link.
        EXPECT_EQ(stdfs::canonical(ProgramFolder()), stdfs::canonical(bin));
    }
    EXPECT_EQ(ExecutablePath().filename(), "platform_fs_test");
    corvana::testing::ScopedRoot root(true);
    // The scoped root made with true brings a program folder of its own. ProgramFolder follows it,
    // while ExecutableFolder stays with the running binary.
    EXPECT_EQ(ProgramFolder(), root.ProgramFolder());
    EXPECT_EQ(ExecutableFolder(), ExecutablePath().parent_path());
    // A round trip through the narrow form must keep a letter outside ASCII.
    EXPECT_EQ(WideFromPath(PathFromWide(u"caf\u00E9/x")), u"caf\u00E9/x");
}
} // namespace
} // namespace platform::fs
