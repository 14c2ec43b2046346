/*
 * Starts a program found through PATH with this process's environment and blocks until it ends.
 */
#include "app/shell/simulated/Tool.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int RunTool(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        // The pointers reach into words, this function's own copy, so they stay valid through the
        // spawn.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        std::fprintf(stderr, "TSY-simulated: %s is not installed\n", argv[0]);
        return 127;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
