#pragma once

// TSYCC, the settings program: one modal settings window over the current
// profile, then the end. Exit code 0 after the window closed; 1 when the
// program ends at once (another instance runs, no mutex, no resources).

#include <string>
#include <vector>

// The arguments after the program name.
int RunSettingsProgram(const std::vector<std::u16string>& args);
