#pragma once

// The library's logger, of the tag "Deskward", shared by every monitor of
// the process: bound when the first monitor is created and released with
// the last one. Without the logging library nothing is logged and the
// monitors work the same.

#include "platform/logging/ledgerline.h"

namespace Deskward
{
// One more or one less monitor; under a lock, as monitors may come and go
// on several threads.
void BindLogging();
void UnbindLogging();

// Null while there is no logger.
Ledgerline::ILogger* Logger();
// Detailed lines are formatted only at the debug level.
bool IsDebugLogging();

template <class... Args>
void LogDebug(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = Logger())
    {
        logger->Debug(format, args...);
    }
}

template <class... Args>
void LogInfo(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = Logger())
    {
        logger->Info(format, args...);
    }
}

template <class... Args>
void LogError(const WCHAR* format, Args... args)
{
    if (Ledgerline::ILogger* logger = Logger())
    {
        logger->Error(format, args...);
    }
}
} // namespace Deskward
