#pragma once

// The levels a line is written at, and their words in the lines. Log is the
// level-less line of ILogger::Log as the file output writes it.

#include "platform/logging/ledgerline.h"

#include <string_view>

namespace Ledgerline
{
enum class Level
{
    Debug,
    Info,
    Warn,
    Error,
    Fatal,
    Log,
};

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "LOG".
const WCHAR* LevelWord(Level level);
// Whether a logger at the given LedgerLogLevel writes a line of this level.
bool Admits(std::int32_t loggerLevel, Level level);
// The LedgerLogLevel named in [Module] ("Debug" ... "Fatal", any case);
// off for anything else.
std::int32_t LevelFromName(std::u16string_view name);
} // namespace Ledgerline
