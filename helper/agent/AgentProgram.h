#pragma once

// The program's entry: "-install" writes the agent's XDG autostart entry
// (so it starts with the user's session, besides being started by the
// helper service), "-remove" deletes it, no argument runs the agent.

#include <filesystem>
#include <string>
#include <sysexits.h>
#include <vector>

// The exit code of an agent started where there is no display (or none it
// can open): it says why on standard error and in its log.
constexpr int kNoDisplayExitCode = EX_UNAVAILABLE;

std::filesystem::path AutostartEntryPath();
[[nodiscard]] bool InstallAutostartEntry(const std::filesystem::path& program);
[[nodiscard]] bool RemoveAutostartEntry();
int AgentMain(const std::vector<std::string>& args);
