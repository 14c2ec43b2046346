#pragma once

// The tray agent's log tag and its line shorthands over UtilityLog, of
// internal linkage so that they never meet the service's in one binary.

#include "lib/helperbase/UtilityLog.h"

constexpr const char* kAgentTag = "CORVAHELPER_AGENT";

static inline UtilityLog::Line LogInfo(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelInfo, kAgentTag, pszFunction);
}

static inline UtilityLog::Line LogErrorLine(const char* pszFunction)
{
    return UtilityLog::Line(UtilityLog::kLevelError, kAgentTag, pszFunction);
}

// An error line: its text starts with "ERROR:".
#define LogError(function) (LogErrorLine(function) << "ERROR:")
