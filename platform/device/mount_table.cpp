/*
 * Turns mountinfo text into entries, hands out drive letters to mount points, and translates paths
 * between the two forms. Both translations look only at the process-wide letter table, so a path
 * gets a drive form only after Update has been given its mount point. The table's mutex guards
 * every access to the letters, and lookups return copies that stay valid after the lock is
 * released but may be outdated by a later Update.
 */
#include "platform/device/mount_table.h"

#include "platform/device/identity.h"
#include "platform/fs/live_mount_table.h"

#include <sstream>

namespace platform::device
{
namespace
{
// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Needs three octal digits after the backslash: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
        // Any other backslash is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            text.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos)
        {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

// Compares whole path components, so "/media/ab" isn't under "/media/a". A root ending in "/",
// such as "/" itself, needs no further separator. The root must not be empty, as its last
// character is read.
bool IsUnder(std::string_view path, std::string_view root)
{
    if (path.substr(0, root.size()) != root)
    {
        return false;
    }
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}
} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> out;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string id, parent, devnum, root, mountPoint, options;
        if (!(fields >> id >> parent >> devnum >> root >> mountPoint >> options))
        {
            continue;
        }
        std::string optional;
        // The number of optional fields varies from line to line, so they are skipped up to the
        // lone "-" that precedes the file system type and source.
        while (fields >> optional && optional != "-")
        {
        }
        MountEntry e;
        if (optional != "-" || !(fields >> e.fsType >> e.source))
        {
            continue;
        }
        const std::size_t colon = devnum.find(':');
        if (colon == std::string::npos)
        {
            continue;
        }
        // stoul throws on text without a number and on overflow; either drops just this line.
        try
        {
            e.major = static_cast<unsigned>(std::stoul(devnum.substr(0, colon)));
            e.minor = static_cast<unsigned>(std::stoul(devnum.substr(colon + 1)));
        }
        catch (const std::exception&)
        {
            continue;
        }
        // Unescaping waits until the line is split, or a space in a mount point would break it
        // into two fields.
        e.mountPoint = Unescape(mountPoint);
        e.source = Unescape(e.source);
        // These are the options of the mount itself, not the file system's after the source. The
        // comma keeps other words starting with "ro" from matching.
        e.readOnly = options == "ro" || options.rfind("ro,", 0) == 0;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> ReadMountInfo()
{
    const std::shared_ptr<const fs::MountTable> mounts = fs::CurrentMountTable();
    return mounts ? ParseMountInfo(mounts->text) : std::vector<MountEntry>{};
}

DriveLetterTable& DriveLetterTable::Instance()
{
    static DriveLetterTable table;
    return table;
}

// Takes the complete list, since a mount point left out loses its letter. With D on /a and E on
// /b, the list /b, /c, /d frees D, leaves E alone, gives D to /c and F to /d.
void DriveLetterTable::Update(const std::vector<std::string>& mountPoints)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_letters.begin(); it != m_letters.end();)
    {
        bool listed = false;
        for (const std::string& m : mountPoints)
        {
            listed = listed || m == it->second;
        }
        it = listed ? std::next(it) : m_letters.erase(it);
    }
    for (const std::string& m : mountPoints)
    {
        bool known = false;
        for (const auto& [letter, point] : m_letters)
        {
            known = known || point == m;
        }
        // A mount point listed twice is known the second time and gets one letter. Once all 23
        // letters are taken, further ones go without, and LetterOf returns 0 for them.
        for (char letter = 'D'; !known && letter <= 'Z'; ++letter)
        {
            if (!m_letters.count(letter))
            {
                m_letters.emplace(letter, m);
                known = true;
            }
        }
    }
}

char DriveLetterTable::LetterOf(std::string_view mountPoint) const
{
    std::lock_guard guard(m_lock);
    for (const auto& [letter, point] : m_letters)
    {
        // Matches the mount point exactly; paths below it are ToDrivePath's concern.
        if (point == mountPoint)
        {
            return letter;
        }
    }
    return 0;
}

std::optional<std::string> DriveLetterTable::MountPointOf(char letter) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_letters.find(static_cast<char>(letter & ~0x20));
    if (it == m_letters.end())
    {
        return std::nullopt;
    }
    return it->second;
}

std::map<char, std::string> DriveLetterTable::Letters() const
{
    std::lock_guard guard(m_lock);
    return m_letters;
}

std::optional<std::string> ToNativePath(std::string_view path)
{
    std::string rest;
    std::string out;
    if (const auto letter = ParseDriveLetter(path))
    {
        const auto root = DriveLetterTable::Instance().MountPointOf(*letter);
        if (!root)
        {
            return std::nullopt;
        }
        out = *root;
        rest = std::string(path.substr(2));
    }
    else
    {
        rest = std::string(path);
    }
    // Only the part after the drive is converted, so a backslash in the mount point's own name
    // survives.
    for (char& c : rest)
    {
        c = c == '\\' ? '/' : c;
    }
    if (!out.empty())
    {
        // Stripping the end and then ensuring one leading "/" avoids a double slash. For a volume
        // mounted at "/" the prefix becomes empty and "E:\Music" gives "/Music"; a bare "E:" gives
        // the mount point with a trailing "/".
        while (!out.empty() && out.back() == '/')
        {
            out.pop_back();
        }
        if (rest.empty() || rest.front() != '/')
        {
            rest.insert(rest.begin(), '/');
        }
    }
    return out + rest;
}

std::string ToDrivePath(std::string_view nativePath)
{
    // The innermost volume holds the file: a phone mounted below another
    // lettered volume is named by its own letter.
    char found = 0;
    std::size_t foundLength = 0;
    for (const auto& [letter, point] : DriveLetterTable::Instance().Letters())
    {
        if (IsUnder(nativePath, point) && (found == 0 || point.size() > foundLength))
        {
            found = letter;
            foundLength = point.size();
        }
    }
    if (found == 0)
    {
        return std::string(nativePath);
    }
    std::string rest(nativePath.substr(foundLength));
    for (char& c : rest)
    {
        c = c == '/' ? '\\' : c;
    }
    // DriveRoot already ends in a backslash, so leading ones go: with E on /media/x,
    // "/media/x/Music" leaves "\Music" and becomes "E:\Music".
    while (!rest.empty() && rest.front() == '\\')
    {
        rest.erase(rest.begin());
    }
    return DriveRoot(found) + rest;
}
} // namespace platform::device
