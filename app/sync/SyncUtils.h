#pragma once

// Small helpers the sync framework, the contacts sync and the sync window
// share. Lines of the sync framework go to the "SyncMgt" logger of the
// settings layer (GetSyncMgtLogger); a missing logging library drops them.

#include "app/settings/SyncMgtLogger.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

template <class... Args>
void SyncMgtInfo(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Info(format, args...);
    }
}

// A count of seconds as hours, minutes and seconds for the remaining-time
// display. The count is first rounded up to whole seconds, so the parts
// never show 60 seconds or 60 minutes. Nothing when an output is missing.
void SplitSeconds(double seconds, std::int32_t* hours, std::int32_t* minutes,
                  std::int32_t* secondsOut);

// The value in decimal.
void Int64ToText(std::int64_t value, std::u16string* text);

// The whole file; null (size 0) for a missing path or size, a file that
// cannot be read, or an empty file.
std::unique_ptr<std::byte[]> ReadFileToBuffer(const std::filesystem::path& path, std::size_t* size);

// Writes the buffer to a new file in the temporary folder and gives back its
// path (the caller deletes it); nothing for an empty buffer, and the path
// stays as it was when no file can be made or written whole.
void WriteBufferToTempFile(const std::byte* buffer, std::ptrdiff_t size,
                           std::filesystem::path* path);
