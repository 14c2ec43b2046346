// Two users of one machine at once: what one user's programs make (their
// instance mutexes, runtime folder, settings and the locks of machine-wide
// files) can be neither taken nor read nor held from the other.

#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/user_files.h"
#include "platform/sync/file_lock.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::sync
{
namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::kFirstUser;
using corvana::testing::kSecondUser;

constexpr const char16_t* kAgentMutex = u"Local\\{FF761C85-8F59-4fb1-ACDF-C3FEA065ADF8}";

// The first user's side: runs `hold` as that user in a child that keeps
// what it made until Finish.
class FirstUser : public corvana::testing::HeldAsUser
{
public:
    explicit FirstUser(const std::function<bool()>& hold) : HeldAsUser(kFirstUser, hold) {}
    void Finish() { Release(); }
};

int AsSecondUser(const std::function<int()>& body)
{
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [] { return corvana::testing::BecomeUser(kSecondUser); }, body);
    return outcome.prepared ? outcome.exitCode : -2;
}

bool Opens(const stdfs::path& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0)
    {
        close(fd);
    }
    return fd >= 0;
}

class TwoUsers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!corvana::testing::CanActAsOtherUsers())
        {
            GTEST_SKIP() << "two users at once need a test run as root, to take their uids";
        }
        ASSERT_TRUE(corvana::testing::ShareRootWith(m_root.Root(), {kFirstUser, kSecondUser}));
    }

    corvana::testing::ScopedRoot m_root{false, corvana::testing::FolderOtherUsersReach()};
};

TEST_F(TwoUsers, KeepTheirMutexesRuntimeFoldersAndFilesApart)
{
    const stdfs::path firstRuntime =
        m_root.Root() / "run" / ("session-" + std::to_string(kFirstUser));
    const stdfs::path firstSettings = corvana::testing::HomeOfUser(m_root.Root(), kFirstUser) /
                                      ".local/share/corvana/CorvaHelperConfig.ini";
    const stdfs::path installed = m_root.Root() / "opt" / "CorvaHelperConfig.ini";
    stdfs::create_directories(installed.parent_path());
    static_cast<void>(
        config::WritePrivateProfileString("Settings", "FirstTimeStartup", "1", installed.c_str()));
    FirstUser first(
        [&]
        {
            HANDLE agent = CreateMutex(FALSE, kAgentMutex);
            const auto settings = fs::CUserCopy(installed).WritePath();
            return agent && WaitForSingleObject(agent, 0) == WAIT_OBJECT_0 &&
                   fs::GetRuntimeFolder(fs::RuntimeScope::Session) == firstRuntime && settings &&
                   *settings == firstSettings &&
                   config::WritePrivateProfileString("Settings", "ProxyServer", "first:3128",
                                                     settings->c_str());
        });
    ASSERT_TRUE(first.Holding());

    EXPECT_EQ(AsSecondUser(
                  [&]
                  {
                      // The first user's agent keeps no second user's agent from running.
                      if (NamedMutexExists(kAgentMutex))
                      {
                          return 1;
                      }
                      HANDLE agent = CreateMutex(FALSE, kAgentMutex);
                      if (!agent || base::GetLastError() != ERROR_SUCCESS ||
                          WaitForSingleObject(agent, 0) != WAIT_OBJECT_0)
                      {
                          return 2;
                      }
                      const auto runtime = fs::GetRuntimeFolder(fs::RuntimeScope::Session);
                      if (!runtime || *runtime == firstRuntime)
                      {
                          return 3;
                      }
                      // Neither the first user's runtime folder nor their settings
                      // can be read, listed or changed.
                      if (Opens(firstRuntime, O_RDONLY | O_DIRECTORY) ||
                          Opens(firstSettings, O_RDONLY) || Opens(firstSettings, O_WRONLY) ||
                          mkdir((firstRuntime / "planted").c_str(), 0700) == 0)
                      {
                          return 4;
                      }
                      const auto settings = fs::CUserCopy(installed).WritePath();
                      char proxy[64] = {};
                      config::GetPrivateProfileString("Settings", "ProxyServer", "", proxy,
                                                      sizeof proxy, settings->c_str());
                      return settings && *settings != firstSettings && proxy[0] == '\0' ? 0 : 5;
                  }),
              0);
    first.Finish();

    struct stat info
    {
    };
    ASSERT_EQ(stat(firstRuntime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, kFirstUser);
    ASSERT_EQ(stat(firstSettings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(firstSettings.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TwoUsers, AMachineWideLockFileIsNeitherWritableByNorKeptFromTheOther)
{
    // A file both users write: its lock is machine-wide.
    const stdfs::path shared = m_root.Root() / "var/lib/Corvana";
    stdfs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    const stdfs::path ini = shared / "Shared.ini";
    // Named as for the test's own files; the users' lie machine-wide.
    const stdfs::path machineLock = *fs::GetRuntimeFolder(fs::RuntimeScope::Global) /
                                    config::GetProfileLockFile(ini)->filename();

    FirstUser first(
        [&]
        {
            HANDLE tool = CreateMutex(TRUE, u"Global\\MachineTool");
            return tool &&
                   config::WritePrivateProfileString("Settings", "Writer", "first", ini.c_str());
        });
    ASSERT_TRUE(first.Holding());
    const stdfs::path toolLock =
        *fs::GetRuntimeFolder(fs::RuntimeScope::Global) / "corvana-mutex-MachineTool.lock";

    EXPECT_EQ(AsSecondUser(
                  [&]
                  {
                      if (config::GetProfileLockFile(ini) != machineLock)
                      {
                          return 4;
                      }
                      if (Opens(machineLock, O_WRONLY) || errno != EACCES ||
                          Opens(toolLock, O_WRONLY))
                      {
                          return 1; // written by its maker alone
                      }
                      CFileLock lock(machineLock, CFileLock::Mode::Exclusive, true);
                      if (!lock.IsHeld())
                      {
                          return 2; // and taken by anyone
                      }
                      return NamedMutexExists(u"Global\\MachineTool") ? 0 : 3;
                  }),
              0);
    first.Finish();
    for (const stdfs::path& lock : {machineLock, toolLock})
    {
        struct stat info
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &info), 0) << lock;
        EXPECT_EQ(info.st_mode & 0777, 0644u) << lock;
        EXPECT_EQ(info.st_uid, kFirstUser) << lock;
    }
}

// A lock file is a mutex only while a process holds it: one another user
// left behind, or made so that no one else can open it, keeps no name
// taken; the maker's tool's mutex is the session's, out of every other
// user's reach.
TEST_F(TwoUsers, ALockFileAnotherUserLeftOrClosedHoldsNoMutex)
{
    const stdfs::path global = *fs::GetRuntimeFolder(fs::RuntimeScope::Global);
    FirstUser first(
        [&]
        {
            // The file of the issue: the tool's name, mode 000.
            for (const char* name : {"corvana-mutex-CorvanaVLK.lock", "corvana-mutex-Closed.lock"})
            {
                const int fd = open((global / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0);
                if (fd < 0 || fchmod(fd, 0) != 0)
                {
                    return false;
                }
                close(fd);
            }
            HANDLE left = CreateMutex(TRUE, u"Global\\Left");
            CloseHandle(left);
            // Kept open until Finish: theirs to hold.
            HANDLE held = CreateMutex(FALSE, u"Global\\Held");
            HANDLE tool = CreateMutex(TRUE, u"CorvanaVLK");
            return left && held && tool && NamedMutexExists(u"CorvanaVLK");
        });
    ASSERT_TRUE(first.Holding());

    EXPECT_EQ(AsSecondUser(
                  [&]
                  {
                      for (const char16_t* name : {u"CorvanaVLK", u"Global\\CorvanaVLK",
                                                   u"Global\\Closed", u"Global\\Left"})
                      {
                          if (NamedMutexExists(name))
                          {
                              return 1;
                          }
                      }
                      if (!NamedMutexExists(u"Global\\Held"))
                      {
                          return 2; // a mutex the other user holds is there
                      }
                      // The other's names cannot be made here; only a held one
                      // is the other session's mutex.
                      if (CreateMutex(FALSE, u"Global\\Closed") ||
                          base::GetLastError() != ERROR_INVALID_HANDLE ||
                          CreateMutex(FALSE, u"Global\\Left") ||
                          base::GetLastError() != ERROR_INVALID_HANDLE ||
                          CreateMutex(FALSE, u"Global\\Held") ||
                          base::GetLastError() != ERROR_ACCESS_DENIED)
                      {
                          return 3;
                      }
                      // The tool's mutex of this session is this user's to make.
                      HANDLE tool = CreateMutex(TRUE, u"CorvanaVLK");
                      return tool && base::GetLastError() == ERROR_SUCCESS &&
                                     WaitForSingleObject(tool, 0) == WAIT_OBJECT_0
                                 ? 0
                                 : 4;
                  }),
              0);
}
} // namespace
} // namespace platform::sync
