/*
 * Starts the opener directly with the target as its single argument and reports only whether it
 * started. A detached thread then waits for the child, so the caller gets no word of how the
 * opener ended.
 */
#include "platform/proc/shell_execute.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"

#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform::proc
{
std::string OpenerProgram()
{
    const char* configured = std::getenv("CORVANA_OPENER");
    // An empty CORVANA_OPENER counts as not set.
    return configured && *configured ? configured : "xdg-open";
}

INT_PTR ShellExecuteW(HANDLE, const char16_t* verb, const char16_t* file, const char16_t*,
                      const char16_t*, int)
{
    if (!file || !*file)
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    if (verb && *verb && std::u16string_view(verb) != u"open")
    {
        base::SetLastError(ERROR_NOT_SUPPORTED);
        return SE_ERR_NOASSOC;
    }
    std::string program = OpenerProgram();
    std::string target = base::Utf16ToUtf8(file);
    // argv points into the two local strings, which must stay alive and unchanged until
    // posix_spawnp returns.
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    // The opener is reaped when it ends, so it leaves no zombie behind.
    std::thread(
        [child]
        {
            int status = 0;
            waitpid(child, &status, 0);
        })
        .detach();
    // Callers may only test that this is above 32; it is no handle to the opener.
    return 42;
}
} // namespace platform::proc
