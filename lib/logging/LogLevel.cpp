/*
 * Turns levels into words, filters lines by level and reads level names from settings, with the
 * position in one table serving as the level's number.
 */
#include "lib/logging/LogLevel.h"

#include "platform/base/case.h"

#include <array>

namespace Ledgerline
{
namespace
{
struct LevelInfo
{
    const WCHAR* word;
    const WCHAR* name;
};

// Entries must stand in the order of Level. LOG has no name, so "Log" in the settings gives off,
// not 5.
constexpr std::array<LevelInfo, 6> kLevels = {{{u"DEBUG", u"Debug"},
                                               {u"INFO", u"Info"},
                                               {u"WARN", u"Warn"},
                                               {u"ERROR", u"Error"},
                                               {u"FATAL", u"Fatal"},
                                               {u"LOG", nullptr}}};
} // namespace

const WCHAR* LevelWord(Level level)
{
    return kLevels[static_cast<std::size_t>(level)].word;
}

bool Admits(std::int32_t loggerLevel, Level level)
{
    // A logger at Warn (2) admits Error (3) and refuses Info (1).
    return static_cast<std::int32_t>(level) >= loggerLevel;
}

std::int32_t LevelFromName(std::u16string_view name)
{
    for (std::size_t i = 0; i < kLevels.size(); ++i)
    {
        if (kLevels[i].name != nullptr && platform::base::EqualsAsciiNoCase(name, kLevels[i].name))
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return enumLedgerLogLevel_Off;
}
} // namespace Ledgerline
