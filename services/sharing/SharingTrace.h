#pragma once

// A printf-style line on the debugger channel, as the sharing service's
// traces have always gone.

#include "platform/base/debug_output.h"

#include <cstdio>

template <class... Args>
void Trace(const char* format, Args... args)
{
    char line[2048];
    std::snprintf(line, sizeof(line), format, args...);
    platform::base::OutputDebugStringA(line);
}
