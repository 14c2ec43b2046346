#pragma once

// Runs a short Python program for a test and gives back what it printed:
// the way tests compare the suite's encoders and parsers with Python's own
// (urllib.parse, json). The input is written to the program's standard
// input; standard error passes through.

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvana::testing
{
inline std::string RunPython(const std::string& program, const std::string& input = {})
{
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    char python[] = "python3";
    char noBytecode[] = "-B";
    char command[] = "-c";
    char* argv[] = {python, noBytecode, command, const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0)
    {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("python3 could not be started");
    }
    // The input goes in from a thread of its own, so a large answer cannot
    // block the writer.
    std::thread writer(
        [fd = toChild[1], &input]
        {
            std::size_t written = 0;
            while (written < input.size())
            {
                const ssize_t n = write(fd, input.data() + written, input.size() - written);
                if (n <= 0)
                {
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    std::string output;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(fromChild[0], buffer, sizeof buffer)) > 0)
    {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fromChild[0]);
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        throw std::runtime_error("the Python program failed");
    }
    return output;
}
} // namespace corvana::testing
