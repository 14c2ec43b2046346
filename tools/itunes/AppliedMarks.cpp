/*
 * Keeps a log of the changes already made from one exchange file and answers questions about it
 * from memory. Open compares the log's first line with a fingerprint of the content, then either
 * replays the lines below it or starts a new log, and keeps a descriptor open for appending. The
 * Mark methods write and sync a line through Append before they touch the map or the set, so
 * memory holds no mark whose writing failed. One object owns the descriptor at a time.
 */
#include "tools/itunes/AppliedMarks.h"

#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
// FNV-1a over the content, with its size: which exchange file the marks belong to.
std::string Fingerprint(std::string_view content)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : content)
    {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
        // sign-extended and alter the upper bits of the hash. Empty content skips the loop and
        // gives "exchange 0 cbf29ce484222325".
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    char text[64];
    std::snprintf(text, sizeof text, "exchange %zu %016" PRIx64, content.size(), hash);
    return text;
}
} // namespace

std::filesystem::path AppliedMarksFile(const std::filesystem::path& exchangeFile)
{
    return exchangeFile.string() + ".applied";
}

std::optional<AppliedMarks> AppliedMarks::Open(const std::filesystem::path& exchangeFile,
                                               std::string_view content)
{
    const std::filesystem::path file = AppliedMarksFile(exchangeFile);
    const std::string header = Fingerprint(content);
    const std::optional<std::string> kept = platform::fs::ReadFileContent(file);
    std::istringstream lines(kept.value_or(""));
    std::string line;
    // A file that could not be read gives no line, so it counts as foreign and is written anew,
    // just like one with another fingerprint.
    const bool ours = std::getline(lines, line) && line == header;
    if (!ours && !platform::fs::WriteFileAtomically(file, header + "\n"))
    {
        return std::nullopt;
    }
    // There is no O_CREAT because the file was either just read or just written. O_NOFOLLOW makes
    // the open fail if the name is a symbolic link.
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        return std::nullopt;
    }
    AppliedMarks marks(fd);
    // Only whole lines count; a torn last one (no line end) is no mark.
    std::string rest = ours ? kept->substr(header.size() + 1) : std::string();
    std::size_t end = 0;
    while ((end = rest.find('\n')) != std::string::npos)
    {
        std::istringstream words(rest.substr(0, end));
        rest.erase(0, end + 1);
        std::string kind;
        std::size_t entry = 0;
        words >> kind >> entry;
        // "P 3 -" marks entry 3 as done without a playlist: the key is in the map with an empty
        // value. A later line for the same entry replaces the earlier one.
        if (kind == "P")
        {
            std::string id;
            words >> id;
            marks.m_playlists[entry] =
                id == "-" ? std::nullopt : ParsePersistentId(platform::base::Utf8ToUtf16(id));
        }
        else if (std::size_t track = 0; kind == "T" && words >> track)
        {
            marks.m_tracks.insert({entry, track});
        }
    }
    return marks;
}

void AppliedMarks::Remove(const std::filesystem::path& exchangeFile)
{
    std::error_code ignored;
    std::filesystem::remove(AppliedMarksFile(exchangeFile), ignored);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// the new object. Open relies on this when it returns its local object.
AppliedMarks::AppliedMarks(AppliedMarks&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_playlists(std::move(other.m_playlists)),
      m_tracks(std::move(other.m_tracks))
{
}

AppliedMarks::~AppliedMarks()
{
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

// An empty result means either no mark or a mark without a playlist; PlaylistDone tells the two
// apart.
std::optional<PersistentId> AppliedMarks::PlaylistOf(std::size_t entry) const
{
    const auto found = m_playlists.find(entry);
    return found == m_playlists.end() ? std::nullopt : found->second;
}

bool AppliedMarks::MarkPlaylist(std::size_t entry, std::optional<PersistentId> playlist)
{
    const std::string id =
        playlist ? platform::base::Utf16ToUtf8(FormatPersistentId(*playlist)) : "-";
    if (!Append("P " + std::to_string(entry) + " " + id + "\n"))
    {
        return false;
    }
    m_playlists[entry] = playlist;
    return true;
}

bool AppliedMarks::MarkTrack(std::size_t entry, std::size_t track)
{
    if (!Append("T " + std::to_string(entry) + " " + std::to_string(track) + "\n"))
    {
        return false;
    }
    m_tracks.insert({entry, track});
    return true;
}

bool AppliedMarks::Append(const std::string& line)
{
    std::size_t written = 0;
    while (written < line.size())
    {
        // write may take only part of the line, so the loop continues from what was written. An
        // interrupted call is repeated, and a result of 0 counts as failure so that the loop
        // cannot spin.
        const ssize_t n = write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return fdatasync(m_fd) == 0;
}
