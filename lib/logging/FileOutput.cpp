/*
 * Appends log lines to one file that several programs may share. Init takes the path and size
 * limit from the settings and moves an overfull file aside; Write then locks the file for each
 * line and appends it as UTF-16. With an empty path, lines are accepted and dropped. The size is
 * checked only in Init, so the file can outgrow its limit while the program runs.
 */
#include "lib/logging/FileOutput.h"

#include "lib/logging/LineFormat.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/sync/file_lock.h"

#include <bit>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace Ledgerline
{
namespace
{
constexpr const WCHAR* kDefaultFile = u"Corvana/Corvana Tessaly/Log/TSY.log";

bool AppendAll(const std::filesystem::path& file, const void* data, std::size_t size)
{
    const int fd = platform::fs::OpenFileForWriting(file, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
    {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    // A write may take fewer bytes than asked, so the rest is offered again from where it stopped;
    // a result of 0 or less ends the loop with false.
    while (size > 0 && ok)
    {
        const ssize_t written = ::write(fd, bytes, size);
        ok = written > 0;
        if (ok)
        {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    ::close(fd);
    return ok;
}
} // namespace

std::uint64_t CFileOutput::ParseMaxFileSize(std::u16string_view value)
{
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max() / 1024;
    std::uint64_t kilobytes = 0;
    // Reading stops at the first character that is no digit: "512KB" gives 512 * 1024 = 524288,
    // and a text without a leading digit gives 0, which turns rotation off. Too large a number
    // sticks at kLimit, so the final multiplication cannot overflow.
    for (WCHAR c : value)
    {
        if (c < u'0' || c > u'9')
        {
            break;
        }
        kilobytes = kilobytes > (kLimit - 9) / 10 ? kLimit : kilobytes * 10 + (c - u'0');
    }
    return kilobytes * 1024;
}

bool CFileOutput::Init(const CSettings& settings, const std::filesystem::path&)
{
    const WCHAR* section = m_bServiceMode ? u"Service" : u"File";
    m_ulMaxFileSize = ParseMaxFileSize(settings.Read(section, u"MaxFileSize"));
    const std::u16string path = settings.Read(section, u"Path");
    if (!path.empty())
    {
        m_path = platform::fs::PathFromWide(path);
    }
    else if (!m_bServiceMode)
    {
        const auto appData = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
        if (appData)
        {
            m_path = *appData / platform::fs::PathFromWide(kDefaultFile);
        }
    }
    if (!m_path.empty())
    {
        platform::fs::EnsureFolderTree(m_path.parent_path());
        RotateWhenFull();
    }
    return true;
}

void CFileOutput::RotateWhenFull() const
{
    if (m_ulMaxFileSize == 0)
    {
        return;
    }
    // Under the file's lock, so two programs starting at once rotate once.
    platform::sync::CFileLock lock(m_path, platform::sync::CFileLock::Mode::Exclusive);
    std::error_code ec;
    // A file of exactly the limit stays. A failing file_size returns the largest value, which
    // would look overfull, so ec is tested after it.
    if (!std::filesystem::is_regular_file(m_path, ec) ||
        std::filesystem::file_size(m_path, ec) <= m_ulMaxFileSize || ec)
    {
        return;
    }
    // One older file is kept: TSY.log becomes TSY.log.1 in place of the previous one, and the next
    // line written creates the file anew.
    std::filesystem::path older = m_path;
    older += ".1";
    std::filesystem::remove(older, ec);
    std::filesystem::rename(m_path, older, ec);
}

void CFileOutput::Write(Level level, const WCHAR* tag, const WCHAR* text)
{
    if (m_path.empty())
    {
        return;
    }
    const std::u16string line = FileLine(level, tag, text);
    platform::sync::CFileLock lock(m_path, platform::sync::CFileLock::Mode::Exclusive);
    if (lock.IsHeld())
    {
        static_assert(std::endian::native == std::endian::little,
                      "the log file is UTF-16 little endian");
        AppendAll(m_path, line.data(), line.size() * sizeof(char16_t));
    }
}
} // namespace Ledgerline
