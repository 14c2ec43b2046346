/*
 * Checks the questions the program asks about its surroundings: registry marks and versions, a
 * running program, a named mutex and the Windows version. Registry tests build a ScopedRoot, write
 * values through the small helpers below and then compare what the queries report. The process and
 * mutex tests create the real thing, probe for it and clean up afterwards. Version classes are
 * checked from a table, without depending on the system that runs the test.
 */
#include "app/ui/support/SystemQueries.h"
#include "platform/config/registry.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. It is passed on so that the spawned child gets the
// same environment.
extern char** environ;

namespace
{
using namespace platform::config;

void WriteDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(handle);
}

void WriteText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(handle);
}

constexpr const char16_t* kProfile = u"SOFTWARE\\Corvana\\Corvana Tessaly\\UpdateProfile";

TEST(UpdateMode, UnsetUntilTheMarkIsWritten)
{
    corvana::testing::ScopedRoot root;
    EXPECT_EQ(IsUpdateModeUnset(), 1);
    HKEY made = nullptr;
    // Opening does not create a key, so success here shows that the query above made it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kProfile, 0, KEY_READ, &made), ERROR_SUCCESS);
    RegCloseKey(made);
    struct Case
    {
        DWORD value;
        int unset;
    };
    // A stored 0 counts as unset, just like a missing value, while 1 and 2 both count as set.
    for (Case c : {Case{0, 1}, Case{2, 0}, Case{1, 0}})
    {
        WriteDword(HKEY_CURRENT_USER, kProfile, u"UpdateMode", c.value);
        EXPECT_EQ(IsUpdateModeUnset(), c.unset) << c.value;
    }
    WriteDword(HKEY_CURRENT_USER, kProfile, u"UpdateMode", 0);
    EXPECT_EQ(SetUpdateMode(), 1);
    EXPECT_EQ(IsUpdateModeUnset(), 0);
}

TEST(Versions, AreReadAndCutToTheirBuffers)
{
    corvana::testing::ScopedRoot root;
    WCHAR version[50] = u"kept";
    EXPECT_EQ(GetPreinstalledVersion(version), 0);
    // Sixty digits meet a buffer of 50 units: 49 are kept, the terminator takes the last place,
    // and the result is still 1.
    WriteText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana\\Corvana tessaly Pre-Installed Info",
              u"Version", std::u16string(60, u'9'));
    EXPECT_EQ(GetPreinstalledVersion(version), 1);
    EXPECT_EQ(std::u16string(version), std::u16string(49, u'9'));

    // A missing version leaves the buffer as it was, so a caller has to fill it beforehand to be
    // able to notice.
    WCHAR installed[MAX_PATH] = u"unchanged";
    GetInstalledVersion(installed);
    EXPECT_EQ(std::u16string(installed), u"unchanged");
    WriteText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana\\Corvana Tessaly", u"Version", u"3.1.0.12");
    GetInstalledVersion(installed);
    EXPECT_EQ(std::u16string(installed), u"3.1.0.12");
}

TEST(OtherTools, TheUpdateApplicationIsFoundWithoutRegardToCase)
{
    EXPECT_FALSE(IsWpxRunning());
    // A program started as "WPX.EXE" (as a compatibility layer shows it).
    char name[] = "WPX.EXE";
    char seconds[] = "5";
    // The first argument is the name the child shows, while the file that runs is /bin/sleep. Its
    // 5 seconds outlast the polling below, which pauses for about 1 second in total (100 times 10
    // ms).
    char* argv[] = {name, seconds, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i)
    {
        seen = IsWpxRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    // Collects the killed child, which would otherwise stay in the process table as a zombie.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(seen);
}

TEST(OtherTools, TheServiceToolsMutexIsSeenAndTheProbeLeavesNone)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(IsServiceToolMutexPresent());
    EXPECT_FALSE(IsServiceToolMutexPresent()); // the probe closed its own
    // The open handle keeps the name in existence. FALSE asks for no ownership, since the probe
    // looks only for presence.
    HANDLE held = platform::sync::CreateMutex(FALSE, u"CorvanaVLK");
    EXPECT_TRUE(IsServiceToolMutexPresent());
    platform::sync::CloseHandle(held);
}

TEST(OsVersion, ClassesFollowTheVersionAndTheProductType)
{
    constexpr BYTE kServer = 3;
    constexpr BYTE kDomainController = 2;
    struct Case
    {
        const char* system;
        OSVersion version;
        int expected;
    };
    // 0 stands for XP, 1 for Vista, 2 for Windows 7 and 3 for the rest. Version 5.1 is XP whatever
    // the product type, but 5.2, 6.0 and 6.1 are shared with servers, so there the type decides.
    const Case cases[] = {
        {"Windows 2000", {5, 0, kProductWorkstation}, 3},
        {"Windows XP", {5, 1, kProductWorkstation}, 0},
        {"Windows XP, any product type", {5, 1, kServer}, 0},
        {"Windows XP x64", {5, 2, kProductWorkstation}, 0},
        {"Windows Server 2003", {5, 2, kServer}, 3},
        {"Windows Vista", {6, 0, kProductWorkstation}, 1},
        {"Windows Server 2008", {6, 0, kServer}, 3},
        {"Windows 7", {6, 1, kProductWorkstation}, 2},
        {"Windows Server 2008 R2", {6, 1, kServer}, 3},
        {"Windows Server 2008 R2 domain controller", {6, 1, kDomainController}, 3},
        {"Windows 8", {6, 2, kProductWorkstation}, 3},
        {"Windows 10", {10, 0, kProductWorkstation}, 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ClassifyOSVersion(&c.version), c.expected) << c.system;
    }
    EXPECT_EQ(ClassifyOSVersion(nullptr), 3) << "a version that cannot be read";
    EXPECT_EQ(GetOSVersionClass(), 3) << "this system has no Windows version to read";
}
} // namespace
