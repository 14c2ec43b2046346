#pragma once

// Starting the programs of the helper service. The service runs as the
// logged-in user (a systemd user service), so a program for the user is a
// plain start with an argument vector, never through a shell. A program
// that needs full rights is started through pkexec, and only by the
// absolute path of an installed program file. None of them waits for the
// program; its exit is collected in the background.

#include "platform/base/wintypes.h"

#include <string>
#include <vector>

class CProcess
{
public:
    // The agent gets the environment of the user's session ("NAME=value"
    // entries), which the service's own may lack (SessionDisplay.h).
    [[nodiscard]] static bool StartAgentProcess(const std::string& strProgram,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& environment);
    [[nodiscard]] static bool StartElevatedProcess(const std::string& strProgram,
                                                   const std::vector<std::string>& args);
    [[nodiscard]] static bool StartNormalProcess(const std::string& strProgram,
                                                 const std::vector<std::string>& args);

    // The process's id, or 0 when it could not be started; the service's
    // own environment unless one is given.
    static DWORD Spawn(const std::vector<std::string>& argv,
                       const std::vector<std::string>* pEnvironment = nullptr);
};

// Whether a process of the user this one runs as runs the program of the
// given name (any letter case) or, with bPrefix, one whose name begins with
// it; its id goes to *pdwProcessId.
bool IsProcessRunning(const std::string& strName, DWORD* pdwProcessId, bool bPrefix);
