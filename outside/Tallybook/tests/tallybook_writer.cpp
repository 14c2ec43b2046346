// A process that writes log lines the way a test names and ends the way it
// names, so that the tests can see what Tallybook keeps across a process's
// start and end: tallybook_writer <database> <mode>
//   early: two lines before InitLog, one after, then UninitLog.
//   exit:  InitLog and 500 lines, then returns from main at once.
//   fork:  InitLog and a line; a forked child writes a line and closes the
//          log as its end does, which must return; then one more line and
//          UninitLog.
// The exit code is 0 when every step went as it should.

#include "outside/Tallybook/Tallybook.h"
#include "platform/base/text.h"

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
bool Init(const std::u16string& database)
{
    return InitLog(u"username", u"marigold", database.c_str()) != FALSE;
}

// Whether the child ended well within the deadline.
bool Ends(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
        {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        return 2;
    }
    const std::u16string database = platform::base::Utf8ToUtf16(argv[1]);
    const std::string mode = argv[2];
    if (mode == "early")
    {
        const bool kept = WriteLog(0, u"early 1", 0, 3) && WriteLog(0, u"early 2", 0, 3);
        const bool written = Init(database) && WriteLog(0, u"after", 0, 3);
        UninitLog();
        return kept && written ? 0 : 1;
    }
    if (mode == "exit")
    {
        if (!Init(database))
        {
            return 1;
        }
        for (int i = 0; i < 500; ++i)
        {
            if (!WriteLog(i, u"queued at the end", 0, 3))
            {
                return 1;
            }
        }
        return 0;
    }
    if (mode == "fork")
    {
        if (!Init(database) || !WriteLog(0, u"parent before", 0, 3))
        {
            return 1;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            // What the end of the process runs; _exit then spares the
            // sanitizer's leak check, which a forked child cannot run.
            const bool written = WriteLog(0, u"child", 0, 3);
            UninitLog();
            _exit(written ? 0 : 1);
        }
        const bool childEnded = child > 0 && Ends(child);
        const bool written = WriteLog(0, u"parent after", 0, 3);
        UninitLog();
        return childEnded && written ? 0 : 1;
    }
    return 2;
}
