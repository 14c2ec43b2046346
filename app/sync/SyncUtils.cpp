/*
 * Turns values into display parts or text and moves whole files between disk and memory. The
 * functions share no state and can be called in any order. Each returns early when an output
 * pointer is null, and the file functions show failure by a null result or an untouched path.
 */
#include "app/sync/SyncUtils.h"

#include "platform/fs/temp_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

void SplitSeconds(double seconds, std::int32_t* hours, std::int32_t* minutes,
                  std::int32_t* secondsOut)
{
    if (hours == nullptr || minutes == nullptr || secondsOut == nullptr)
    {
        return;
    }
    // Rounded once, before the split: 119.5 s is 2 min 0 s, not 1 min 60 s.
    const double whole = std::ceil(std::max(seconds, 0.0));
    // The cap keeps the hours within 32 bits. A count of 3661.2 is 3662 here and gives 1 h, 1 min,
    // 2 s.
    const auto total = static_cast<std::int64_t>(std::min(whole, 2147483647.0 * 3600.0));
    *hours = static_cast<std::int32_t>(total / 3600);
    *minutes = static_cast<std::int32_t>(total % 3600 / 60);
    *secondsOut = static_cast<std::int32_t>(total % 60);
}

void Int64ToText(std::int64_t value, std::u16string* text)
{
    if (text == nullptr)
    {
        return;
    }
    const std::string digits = std::to_string(value);
    // Digits and the minus sign are ASCII, so each char widens to one UTF-16 unit.
    text->assign(digits.begin(), digits.end());
}

std::unique_ptr<std::byte[]> ReadFileToBuffer(const std::filesystem::path& path, std::size_t* size)
{
    if (size == nullptr)
    {
        return nullptr;
    }
    *size = 0;
    if (path.empty())
    {
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
    {
        return nullptr;
    }
    const std::streamoff length = in.tellg();
    // The stream was opened at its end, so the position is the length; -1 means it could not be
    // told.
    if (length <= 0)
    {
        return nullptr;
    }
    auto buffer = std::make_unique<std::byte[]>(static_cast<std::size_t>(length));
    in.seekg(0);
    // A short read fails too, and the size is then still 0.
    if (!in.read(reinterpret_cast<char*>(buffer.get()), length))
    {
        return nullptr;
    }
    *size = static_cast<std::size_t>(length);
    return buffer;
}

void WriteBufferToTempFile(const std::byte* buffer, std::ptrdiff_t size,
                           std::filesystem::path* path)
{
    if (buffer == nullptr || size <= 0 || path == nullptr)
    {
        return;
    }
    int fd = -1;
    const std::optional<std::filesystem::path> made = platform::fs::OpenTempFile({}, "", &fd);
    if (!made)
    {
        return;
    }
    std::ptrdiff_t written = 0;
    // write may take fewer bytes than asked, so each round continues after those already written.
    while (written < size)
    {
        const ssize_t n = ::write(fd, buffer + written, static_cast<std::size_t>(size - written));
        if (n <= 0)
        {
            break;
        }
        written += n;
    }
    // close can report a delayed write error, so a failed close also discards the file.
    const bool closed = ::close(fd) == 0;
    if (written != size || !closed)
    {
        std::error_code ignored;
        std::filesystem::remove(*made, ignored);
        return;
    }
    *path = *made;
}
