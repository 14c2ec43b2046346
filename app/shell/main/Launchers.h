#pragma once

// The suite's other programs started from the main window: the settings
// program TSYCC and the update program Renewdesk from the program folder,
// web addresses and the help file handed to the desktop's opener.
//
// Guarantees: a program gets its arguments as an argument vector
// (posix_spawn), never a command line a shell reads, so a folder name with
// quotes, spaces or semicolons arrives as the one argument it is. It runs
// in a process group of its own and is not waited for (it is reaped when
// it ends); one that is not installed is reported at once. Only http and
// https addresses reach the opener.

#include <filesystem>
#include <string>
#include <vector>

class CResModule;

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
// `environment` adds entries ("NAME=value") to what the program inherits,
// replacing an inherited one of the same name.
[[nodiscard]] LaunchOutcome StartProgram(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& environment = {});
// A program of the suite given one argument (the mapped folder).
[[nodiscard]] LaunchOutcome LaunchProgram(const std::filesystem::path& program,
                                          const std::string& argument);

// Whether the address is one the main window opens: http or https with
// something after the scheme.
bool IsWebAddress(const std::u16string& address);
// Hands a web address to the opener; false for any other text and when
// the opener cannot be started.
[[nodiscard]] bool OpenWebAddress(const std::u16string& address);

enum class HelpOutcome
{
    Opened,
    Missing,
    Failed,
};

// Hands the help file of the user-interface language (the English one when
// that language has none) to the opener, maximised; Missing when neither is
// installed, and nothing is started then.
[[nodiscard]] HelpOutcome OpenHelpFile(CResModule* resources, std::u16string* path = nullptr);
