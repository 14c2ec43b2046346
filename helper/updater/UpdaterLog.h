#pragma once

// The updater's log tag and its line shorthands over UtilityLog.

#include "lib/helperbase/UtilityLog.h"

constexpr const char* kUpdaterTag = "CORVAHELPER";

inline UtilityLog::Line LogInfo(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelInfo, kUpdaterTag, pszFunction);
}

inline UtilityLog::Line LogErrorLine(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelError, kUpdaterTag, pszFunction);
}

// An error line: its text starts with "ERROR:".
#define LogError(function) (LogErrorLine(function) << "ERROR:")
