#pragma once

// An output of the loggers: a place lines go to. Outputs are made when the
// logger manager starts, shared by all its loggers and deleted with it; they
// are called only under the library's lock and have none of their own.

#include "lib/logging/LogLevel.h"
#include "lib/logging/Settings.h"

#include <filesystem>

namespace Ledgerline
{
class CBaseOutput
{
public:
    virtual ~CBaseOutput() = default;

    // False drops the output.
    virtual bool Init(const CSettings& settings, const std::filesystem::path& userDataFolder) = 0;
    // A line of level Debug to Fatal.
    virtual void Write(Level level, const WCHAR* tag, const WCHAR* text) = 0;
    // A line of ILogger::Log with its level.
    virtual void Log(std::int32_t, const WCHAR* tag, const WCHAR* text)
    {
        Write(Level::Log, tag, text);
    }
    virtual const WCHAR* Name() const { return u"N/A"; }
};
} // namespace Ledgerline
