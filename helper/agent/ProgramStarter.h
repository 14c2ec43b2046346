#pragma once

// How the agent starts programs: each with an argument vector, never
// through a shell. Opening a document or address goes to the desktop's
// opener (xdg-open); an elevated start is pkexec of an installed program
// only: a path outside the temp folder and the user's home whose file and
// folders only root may change (a sticky folder such as /tmp counts when
// the entry below it is root's). Tests replace Spawn to record the starts.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ProgramStarter
{
public:
    virtual ~ProgramStarter() = default;

    // The process id, 0 when it could not be started. The child is reaped
    // on a thread of its own; the call does not wait for it.
    virtual unsigned long Spawn(const std::vector<std::string>& argv);
    // xdg-open of the address or file (platform ShellExecute "open").
    [[nodiscard]] virtual bool Open(const std::string& target);

    [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& args);
    // pkexec of the program; false (logged) when the path is no installed program.
    [[nodiscard]] bool StartElevated(const std::string& program,
                                     const std::vector<std::string>& args);

    static bool IsInstalledProgramPath(const std::filesystem::path& program, std::string* pWhy);
};

// The output of a short command (gsettings), nullopt when it failed.
std::optional<std::string> RunAndCapture(const std::vector<std::string>& argv);
