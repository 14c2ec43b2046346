#pragma once

// The mount that holds a path, read from a mount table in the form of
// /proc/self/mountinfo; shared by the drive-type and name-case questions.
// Internal to the platform layer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs
{
struct Mount
{
    std::string point;
    std::string type;
    std::string device; // "major:minor"
};

// The innermost mount whose point holds the (absolute, canonical) path;
// of two mounts on one point the later, which hides the earlier.
std::optional<Mount> FindMount(const std::filesystem::path& path, std::string_view mountinfo);
std::optional<Mount> FindMount(const std::filesystem::path& path, const std::vector<Mount>& mounts);
// The mounts of the table in its order; malformed lines are skipped.
std::vector<Mount> ParseMounts(std::string_view mountinfo);
} // namespace platform::fs
