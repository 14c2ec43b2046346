#pragma once

// A helper program's line shorthands over UtilityLog under its own tag:
// LogInfo(function), LogErrorLine(function) and LogError(function), whose
// text starts with "ERROR:". Of internal linkage, so that two programs'
// shorthands never meet in one binary (the tests link several).

#include "lib/helperbase/UtilityLog.h"

#define HELPER_TAGGED_LOG(tag)                                                                     \
    [[maybe_unused]] static inline UtilityLog::Line LogInfo(const char* pszFunction)               \
    {                                                                                              \
        return UtilityLog::Line(UtilityLog::kLevelInfo, tag, pszFunction);                         \
    }                                                                                              \
    [[maybe_unused]] static inline UtilityLog::Line LogErrorLine(const char* pszFunction)          \
    {                                                                                              \
        return UtilityLog::Line(UtilityLog::kLevelError, tag, pszFunction);                        \
    }

#define LogError(function) (LogErrorLine(function) << "ERROR:")
