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
// - ProgramCopy: what a program run as another user runs, copied into a
//   folder of its own below FolderOtherUsersReach: the program, the shared
//   objects of its folder it links (and theirs), and the files and folders
//   beside it the caller names (libraries it loads by name, resources). A
//   test runs the copy, so it never depends on the modes of the folders
//   above the checkout (a clone below a home of mode 0700); the copy goes
//   when the object goes, or with the scoped roots when the program runs
//   out of its time. CopyProgramInto makes such a copy in a folder the
//   test chose (where the code under test looks for the program).

#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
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

// The shared objects below `folder` the program loads at its start, as
// paths relative to it (ldd: the loader's own answer).
inline std::vector<std::filesystem::path> LinkedBelow(const std::filesystem::path& program,
                                                      const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> below;
    std::istringstream lines(RunForOutput({"ldd", program.string()}).output);
    const std::string prefix = folder.string() + "/";
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t arrow = line.find(" => ");
        const std::size_t start = arrow == std::string::npos ? arrow : arrow + 4;
        if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
        {
            const std::size_t end = line.find(" (", start);
            below.push_back(line.substr(start + prefix.size(), end - start - prefix.size()));
        }
    }
    return below;
}

// The program, the shared objects of its folder it links and the files
// beside it the caller names, copied into `folder` (found there through the
// program's $ORIGIN); the copy's path.
inline std::filesystem::path CopyProgramInto(const std::filesystem::path& program,
                                             const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& beside = {})
{
    const std::filesystem::path from = program.parent_path();
    std::vector<std::filesystem::path> files = {program.filename()};
    for (const std::filesystem::path& library : LinkedBelow(program, from))
    {
        files.push_back(library);
    }
    files.insert(files.end(), beside.begin(), beside.end());
    for (const std::filesystem::path& file : files)
    {
        std::filesystem::create_directories((folder / file).parent_path());
        std::filesystem::copy(from / file, folder / file,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    return folder / program.filename();
}

class ProgramCopy
{
public:
    explicit ProgramCopy(const std::filesystem::path& program,
                         const std::vector<std::filesystem::path>& beside = {})
    {
        std::string pattern = (FolderOtherUsersReach() / "corvana-program-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            throw std::runtime_error("cannot make a folder for a program of another user");
        }
        m_folder = pattern;
        m_pLive = ShowLiveTree(m_folder);
        m_program = CopyProgramInto(program, m_folder, beside);
        OpenToEveryone(m_folder);
    }
    ~ProgramCopy()
    {
        HideLiveTree(m_pLive);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& Program() const { return m_program; }
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    // Readable by every user, folders and programs enterable and runnable.
    static void OpenToEveryone(const std::filesystem::path& folder)
    {
        using std::filesystem::perms;
        const auto open = [](const std::filesystem::path& path, bool enter)
        {
            std::filesystem::permissions(
                path,
                perms::others_read | perms::group_read |
                    (enter ? perms::others_exec | perms::group_exec : perms::none),
                std::filesystem::perm_options::add);
        };
        open(folder, true);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            const bool runnable = (entry.status().permissions() & perms::owner_exec) != perms::none;
            open(entry.path(), entry.is_directory() || runnable);
        }
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_program;
    LiveRoot* m_pLive = nullptr;
};

inline std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> command)
{
    const std::string id = std::to_string(uid);
    std::vector<std::string> line = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                     "--"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}
// A child of the test that becomes the user and runs `body` with its ends
// of two pipes (from the test, to the test), then exits with what `body`
// returns: 2 when it cannot become the user, 6 when `body` throws (what a
// child throws never reaches the test framework's copy in it). The pid is
// -1 when no child could be made.
struct UserChild
{
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
inline UserChild ForkAsUser(uid_t uid, const std::function<int(int input, int output)>& body)
{
    int toChild[2];
    int toParent[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(toParent, O_CLOEXEC) != 0)
    {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(toChild[1]);
        close(toParent[0]);
        if (!BecomeUser(uid))
        {
            _exit(2);
        }
        try
        {
            _exit(body(toChild[0], toParent[1]));
        }
        catch (const std::exception& error)
        {
            std::cerr << "the child of user " << uid << ": " << error.what() << "\n";
            _exit(6);
        }
    }
    close(toChild[0]);
    close(toParent[1]);
    return {pid, toChild[1], toParent[0]};
}

class HeldAsUser
{
public:
    HeldAsUser(uid_t uid, const std::function<bool()>& hold,
               const std::function<void()>& release = {})
    {
        const UserChild child = ForkAsUser(uid,
                                           [&](int input, int output)
                                           {
                                               char c = hold() ? 'y' : 'n';
                                               static_cast<void>(write(output, &c, 1));
                                               static_cast<void>(read(input, &c, 1));
                                               if (release)
                                               {
                                                   release();
                                               }
                                               return 0;
                                           });
        m_pid = child.pid;
        m_release = child.toChild;
        char c = 'n';
        m_holding = m_pid > 0 && read(child.fromChild, &c, 1) == 1 && c == 'y';
        close(child.fromChild);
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
