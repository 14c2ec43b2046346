#pragma once

// The module's logger, of the tag "Sentrybox": bound with the first loaded
// monitor and released with the last. Without the logging library nothing
// is logged.

#include "platform/logging/ledgerline.h"

namespace Sentrybox
{
void BindLogging();
void UnbindLogging();
Ledgerline::ILogger* Logger();
bool IsDebugLogging();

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

template <class... Args>
void LogDebug(const WCHAR* format, Args... args)
{
    if (IsDebugLogging())
    {
        Logger()->Debug(format, args...);
    }
}
} // namespace Sentrybox
