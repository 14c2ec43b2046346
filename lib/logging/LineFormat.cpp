/*
 * Builds the tab-separated text of a log line and sends finished lines to standard error. Both
 * line makers take the thread id at the moment of the call, so they have to run on the thread that
 * logs.
 */
#include "lib/logging/LineFormat.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/sync/thread.h"

#include <unistd.h>

namespace Ledgerline
{
std::u16string FileLine(Level level, const WCHAR* tag, const WCHAR* text)
{
    const SYSTEMTIME now = platform::base::GetLocalTime();
    return platform::base::Format(
        u"%04d-%02d-%02d %02d:%02d:%02d.%03d\t[%d]\t%s\t%s\t%s\r\n", now.wYear, now.wMonth,
        now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
        platform::sync::GetCurrentThreadId(), LevelWord(level), tag, text);
}

std::u16string DebuggerLine(Level level, const WCHAR* tag, const WCHAR* text)
{
    return platform::base::Format(u"[%d]\t%s\t%s\t%s", platform::sync::GetCurrentThreadId(),
                                  LevelWord(level), tag, text);
}

void WriteToStandardError(std::u16string_view line)
{
    // FileLine ends in "\r\n" and a text may bring line ends of its own; they are cut so that only
    // the one added below remains: "a\r\n" goes out as "a\n".
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
    {
        line.remove_suffix(1);
    }
    std::string bytes = platform::base::Utf16ToUtf8(line);
    bytes += '\n';
    std::string_view rest(bytes);
    // write() may take only part of the bytes, so the loop goes on with the rest.
    while (!rest.empty())
    {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written <= 0)
        {
            return; // a line that cannot be written is lost
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}
} // namespace Ledgerline
