#pragma once

// The suite's other programs started from the main window: the settings
// program TSYCC and the update program Renewdesk, from the program folder,
// each given the current profile's mapped folder as its one argument (an
// argument vector, never a command line a shell reads), in a process group
// of its own, not waited for.

#include <filesystem>
#include <string>

enum class LaunchOutcome
{
    Started,
    NotInstalled,
    Failed,
};

enum enumLaunchKind : int
{
    enumLaunch_Settings = 0,
    enumLaunch_Updater = 1,
};

// The program's file name of the kind ("TSYCC", "Renewdesk").
const char* LaunchProgramName(int kind);
LaunchOutcome LaunchProgram(const std::filesystem::path& program, const std::string& argument);
