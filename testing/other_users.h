#pragma once

// Tests of users kept apart: other users of the machine inside a test's
// scoped root. The test program runs as root in CI (and skips these cases
// where it does not); the users are plain uids with no account.
// - ShareRootWith opens the scoped root to those users as a machine is
//   open to its users: the tree readable, a home of each user's own
//   ($CORVANA_ROOT/home-<uid>, theirs, 0700, as known_folders gives it to a
//   user who does not own the tree) and the shared run folder sticky and
//   writable by all, like /run/lock.
// - BecomeUser, for RunInChild's prepare: the child drops to the user's
//   uid and gid; false when this process may not.
// - AsUser prefixes a command line with setpriv, to run a program as one.
// - FolderOtherUsersReach: where such a test makes its scoped root: the
//   temporary folder when every user can pass through it, else /tmp (a
//   test run may keep its temporary folder private).
// - HeldAsUser: a child that becomes the user, runs `hold` and keeps what
//   it made (a server, a socket, a program it started) until the object
//   goes, when it runs `release` and ends.

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
constexpr uid_t kFirstUser = 61001;
constexpr uid_t kSecondUser = 61002;

inline bool CanActAsOtherUsers()
{
    return geteuid() == 0;
}

inline std::filesystem::path FolderOtherUsersReach()
{
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (std::filesystem::path folder = temp;; folder = folder.parent_path())
    {
        struct stat info
        {
        };
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
        {
            return "/tmp";
        }
        if (!folder.has_relative_path())
        {
            return temp;
        }
    }
}

inline std::filesystem::path HomeOfUser(const std::filesystem::path& root, uid_t uid)
{
    return root / ("home-" + std::to_string(uid));
}

inline bool ShareRootWith(const std::filesystem::path& root, const std::vector<uid_t>& uids)
{
    std::error_code error;
    std::filesystem::create_directories(root / "run", error);
    if (error || chmod(root.c_str(), 0755) != 0 || chmod((root / "run").c_str(), 01777) != 0)
    {
        return false;
    }
    for (const uid_t uid : uids)
    {
        const std::filesystem::path home = HomeOfUser(root, uid);
        std::filesystem::create_directories(home, error);
        if (error || chown(home.c_str(), uid, uid) != 0 || chmod(home.c_str(), 0700) != 0)
        {
            return false;
        }
    }
    return true;
}

inline bool BecomeUser(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

inline std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> command)
{
    const std::string id = std::to_string(uid);
    std::vector<std::string> line = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                     "--"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}
class HeldAsUser
{
public:
    HeldAsUser(uid_t uid, const std::function<bool()>& hold,
               const std::function<void()>& release = {})
    {
        int toChild[2];
        int toParent[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(toParent, O_CLOEXEC) != 0)
        {
            return;
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            close(toChild[1]);
            close(toParent[0]);
            char c = BecomeUser(uid) && hold() ? 'y' : 'n';
            static_cast<void>(write(toParent[1], &c, 1));
            static_cast<void>(read(toChild[0], &c, 1));
            if (release)
            {
                release();
            }
            _exit(0);
        }
        close(toChild[0]);
        close(toParent[1]);
        m_release = toChild[1];
        char c = 'n';
        m_holding = m_pid > 0 && read(toParent[0], &c, 1) == 1 && c == 'y';
        close(toParent[0]);
    }
    ~HeldAsUser() { Release(); }
    HeldAsUser(const HeldAsUser&) = delete;
    HeldAsUser& operator=(const HeldAsUser&) = delete;

    bool Holding() const { return m_holding; }
    void Release()
    {
        if (m_pid > 0)
        {
            close(m_release);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};
} // namespace corvana::testing
