/*
 * Parses mount table text into entries and picks the one that holds a given path. Each line is cut
 * at white space first and its mount point unescaped after, so a space inside a name can't split
 * the fields. The search compares whole path components and keeps no state between calls; a caller
 * that already has the parsed entries skips the parsing through the vector overload.
 */
#include "platform/fs/mount_table.h"

#include <algorithm>
#include <sstream>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

// Undoes mountinfo's octal escapes (" " is "\040").
std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // An escape is a backslash and three octal digits, so three characters must follow;
        // anything else is copied as it stands. "\040" is 4 * 8 = 32, a space.
        if (text[i] == '\\' && i + 3 < text.size())
        {
            std::string_view digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; }))
            {
                out.push_back(static_cast<char>(std::stoi(std::string(digits), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// One line: id parent major:minor root mountpoint options [optional...] - type source superoptions
std::optional<Mount> ParseLine(const std::string& line)
{
    std::istringstream in(line);
    std::string id, parent, device, root, point, options, field;
    if (!(in >> id >> parent >> device >> root >> point >> options))
    {
        return std::nullopt;
    }
    // The number of optional fields varies and may be zero, so only the lone "-" tells where the
    // type comes.
    while (in >> field && field != "-")
    {
    }
    std::string type;
    if (field != "-" || !(in >> type))
    {
        return std::nullopt;
    }
    return Mount{Unescape(point), type, device};
}

bool IsBelow(const stdfs::path& path, const stdfs::path& point)
{
    auto p = path.begin();
    for (auto q = point.begin(); q != point.end(); ++q, ++p)
    {
        if (q->empty())
        {
            continue; // a trailing separator
        }
        // Compared by component, not by character: /mnt/ab is not below /mnt/a.
        if (p == path.end() || *p != *q)
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<Mount> ParseMounts(std::string_view mountinfo)
{
    std::vector<Mount> mounts;
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line))
    {
        if (auto mount = ParseLine(line))
        {
            mounts.push_back(std::move(*mount));
        }
    }
    return mounts;
}

std::optional<Mount> FindMount(const stdfs::path& path, const std::vector<Mount>& mounts)
{
    const Mount* best = nullptr;
    // Each point that passes is the path itself or one of its parents, so the longer text is the
    // deeper mount: for /mnt/a/x, "/mnt/a" (6) beats "/mnt" (4) and "/" (1).
    for (const Mount& mount : mounts)
    {
        // Later mounts over the same point hide earlier ones.
        if (IsBelow(path, mount.point) &&
            (best == nullptr || mount.point.size() >= best->point.size()))
        {
            best = &mount;
        }
    }
    return best != nullptr ? std::optional<Mount>(*best) : std::nullopt;
}

std::optional<Mount> FindMount(const stdfs::path& path, std::string_view mountinfo)
{
    return FindMount(path, ParseMounts(mountinfo));
}
} // namespace platform::fs
