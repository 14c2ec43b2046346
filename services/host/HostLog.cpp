/*
 * Appends time-stamped messages to a log file that several processes may share. HostLog builds the
 * whole line in memory, turns it into bytes and writes it under an exclusive file lock. The file
 * is opened and closed for each message, so nothing is kept between calls.
 */
#include "services/host/HostLog.h"

#include "platform/base/text.h"
#include "platform/fs/user_files.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace Keeprun
{
std::filesystem::path HostLogPath()
{
    const auto folder = platform::fs::GetUserFolder(platform::fs::UserFolder::State);
    // With no state folder the path is empty, open fails and the message is dropped.
    return folder ? *folder / "DeviceMonitorServer.log" : std::filesystem::path();
}

void HostLog(std::u16string_view message)
{
    if (message.empty())
    {
        return;
    }
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const hh_mm_ss time(floor<milliseconds>(now - day));
    char prefix[64];
    // Fields are not zero-padded: 09:05:03 and 7 ms gives "9:5:3::7----".
    std::snprintf(prefix, sizeof(prefix), "%d:%d:%d::%ld----",
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<long>(time.subseconds().count()));
    std::u16string line = platform::base::Utf8ToUtf16(prefix);
    line.append(message);
    line.append(u"\r\n");
    std::string bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t unit : line)
    {
        // Low byte first: u'A' (0x0041) is stored as 41 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    const int file = open(HostLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
    {
        return;
    }
    // No sharing: one writer at a time, also across processes.
    flock(file, LOCK_EX);
    std::size_t written = 0;
    // write may take only part of the bytes; the loop goes on from there.
    while (written < bytes.size())
    {
        const ssize_t n = write(file, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
        {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    close(file);
}
} // namespace Keeprun
