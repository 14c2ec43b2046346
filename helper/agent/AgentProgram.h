#pragma once

// The program's entry: "-install" writes the agent's XDG autostart entry
// (so it starts with the user's session, besides being started by the
// helper service), "-remove" deletes it, no argument runs the agent.

#include <filesystem>
#include <string>
#include <vector>

std::filesystem::path AutostartEntryPath();
[[nodiscard]] bool InstallAutostartEntry(const std::filesystem::path& program);
[[nodiscard]] bool RemoveAutostartEntry();
int AgentMain(const std::vector<std::string>& args);
