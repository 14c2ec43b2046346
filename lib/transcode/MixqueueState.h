#pragma once

// What all sessions of the process share, under one lock: the logger of
// the tag "Mixqueue" and its users, the number of sessions, the data folder
// the first session named, and the speed statistics with their file
// "Media/MultiMedia.ini". The first session binds the logger and reads the
// file; the last one releases the logger and writes the file back. Measured
// speeds stay in memory until the process ends.

#include "platform/base/wintypes.h"
#include "platform/logging/ledgerline.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mixqueue
{
constexpr ULONG kDefaultPictureSpeed = 20971520; // bytes of source per second
constexpr ULONG kDefaultAudioSpeed = 60000;      // milliseconds of media per second
constexpr ULONG kDefaultVideoSpeed = 2000;

// Counts one logger user, binding the logger when none is bound.
void AddLoggerUser();
// Counts one down; the last user releases the logger.
void DropLoggerUser();
// The bound logger or null. Callers log through the helpers below.
Ledgerline::ILogger* Logger();
bool LogsDebug();

// A session starts: the first one of the process keeps the data folder (when
// given) and reads the speed file.
void AddSessionUser(const WCHAR* dataFolder);
// A session ends: the last one writes the speed file.
void DropSessionUser();

ULONG GetSpeedOf(std::int32_t kind);
// Folds one measurement into the speeds (see the .cpp for the rules).
void UpdateSpeedStatistics(std::int32_t sourceKind, std::int64_t sourceSize, double duration,
                           double progress, std::uint64_t milliseconds);

// Where the speed file lies now; nothing when its path would be cut.
std::optional<std::filesystem::path> SpeedFilePath();

// "DUdazoVodiv.ini" [Transcoder] of the program folder, read afresh.
struct ItemSettings
{
    std::uint32_t timeoutMs;
    std::uint64_t spaceLimitBytes;
};
ItemSettings ReadItemSettings();

// Forgets the data folder and the measured speeds, as in a new process.
void ResetForTests();
} // namespace mixqueue
