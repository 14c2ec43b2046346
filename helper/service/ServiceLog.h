#pragma once

// The helper service's log tag and its line shorthands over UtilityLog.

#include "helper/common/UtilityLog.h"

constexpr const char* kServiceTag = "CORVAHELPER_SERVICE";

inline UtilityLog::Line LogInfo(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelInfo, kServiceTag, pszFunction);
}

inline UtilityLog::Line LogErrorLine(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelError, kServiceTag, pszFunction);
}

// An error line: its text starts with "ERROR:".
#define LogError(function) (LogErrorLine(function) << "ERROR:")
