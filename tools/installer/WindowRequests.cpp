/*
 * Finds the sessions in which programs from the program folder run and has each one told to hide
 * or show the product's windows. AskProductWindows reduces the running programs to distinct
 * sessions, and Ask forks once for each, becomes that session's user and executes this same
 * program with two properties and an action name. That second run ends in
 * BroadcastProductWindowsRequest, which reads the properties back and posts the message. The exit
 * status is the only answer that returns, so the words Ask builds and the names the action reads
 * must stay in step.
 */
#include "tools/installer/WindowRequests.h"

#include "app/ui/windows/ProductWindows.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"
#include "tools/installer/InstallerSession.h"
#include "tools/installer/RunningPrograms.h"
#include "tools/installer/SystemActions.h"

#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <set>
#include <tuple>
#include <unistd.h>

namespace
{
// Whatever a request takes, it never holds the installation.
constexpr std::chrono::seconds kRequestBound{10};

// What decides where a program's session bus lies (platform/fs's runtime
// folder).
constexpr const char* kPlaces[] = {"CORVANA_ROOT", "HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};

struct Session
{
    uid_t uid;
    gid_t gid;
    std::vector<std::pair<std::string, std::string>> places;
    std::string user;

    // The user name is left out, so it never separates two sessions. The tuple holds references
    // and must not outlive the session.
    auto Key() const { return std::tie(uid, gid, places); }
    bool operator<(const Session& other) const { return Key() < other.Key(); }
};

Session SessionOf(const RunningProgram& program)
{
    Session session{program.uid, program.gid, {}, program.user};
    for (const std::string& variable : program.environment)
    {
        for (const std::string place : kPlaces)
        {
            // The "=" belongs to the match: "HOME=/home/alice" gives HOME and "/home/alice", while
            // "HOMEPAGE=x" gives nothing.
            if (variable.starts_with(place + "="))
            {
                session.places.emplace_back(place, variable.substr(place.size() + 1));
            }
        }
    }
    return session;
}

// This program run again as the session's user, with its places alone.
bool Ask(const Session& session, const std::u16string& product, bool hide)
{
    const std::string self = platform::fs::ExecutablePath().string();
    std::vector<std::string> words{self, "PRODUCT_NAME=" + platform::base::Utf16ToUtf8(product),
                                   std::string("PRODUCT_WINDOWS=") + (hide ? "hide" : "show"),
                                   "BroadcastProductWindowsRequest"};
    std::vector<std::string> variables;
    for (const auto& [name, value] : session.places)
    {
        variables.push_back(name + "=" + value);
    }
    // The pointers lead into words and variables, which must not change until execve. Building
    // both arrays before the fork spares the child any allocation.
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
    {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        // Its answer is no line of this program's output.
        const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nothing >= 0)
        {
            dup2(nothing, STDOUT_FILENO);
        }
        // Groups go first and the user id last, because after setuid the process may no longer
        // change the others. If a step fails, execve is skipped, so the program never runs under
        // the wrong identity.
        if (session.uid == geteuid() ||
            (setgroups(0, nullptr) == 0 && setgid(session.gid) == 0 && setuid(session.uid) == 0))
        {
            execve(argv[0], argv.data(), envp.data());
        }
        // Reached only when the switch or execve failed; _exit keeps the child from running the
        // parent's exit handlers or flushing its copied buffers.
        _exit(127);
    }
    return child > 0 && WaitForChild(child, kRequestBound) == 0;
}
} // namespace

std::vector<std::string> AskProductWindows(const std::u16string& product, bool hide)
{
    std::set<Session> sessions;
    for (const RunningProgram& program : FindRunningPrograms(platform::fs::ProgramFolder()))
    {
        sessions.insert(SessionOf(program));
    }
    std::vector<std::string> asked;
    for (const Session& session : sessions)
    {
        if (Ask(session, product, hide))
        {
            asked.push_back(session.user);
        }
        else
        {
            // One session's failure is only traced, and the remaining sessions are still asked.
            Trace("the programs of " + session.user + " could not be asked");
        }
    }
    return asked;
}

UINT BroadcastProductWindowsRequest(MSIHANDLE handle)
{
    std::string product;
    std::string windows;
    if (GetMsiProperty(handle, "PRODUCT_NAME", &product) != 0 ||
        GetMsiProperty(handle, "PRODUCT_WINDOWS", &windows) != 0 ||
        (windows != "hide" && windows != "show"))
    {
        return kActionFailure;
    }
    const std::u16string request =
        ProductWindowsRequest(platform::base::Utf8ToUtf16(product), windows == "hide");
    const UINT message = platform::msg::RegisterWindowMessageW(request.c_str());
    return message != 0 && platform::msg::PostMessageW(HWND_BROADCAST, message, 0, 0)
               ? kActionSuccess
               : kActionFailure;
}
