#pragma once

// A printf-style line on the debugger channel, as the sharing service's
// traces have always gone.

#include "platform/base/debug_output.h"

#include <cstdarg>
#include <cstdio>

// Variadic rather than a template, so the compiler checks each format
// against its arguments.
[[gnu::format(printf, 1, 2)]] inline void Trace(const char* format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    platform::base::OutputDebugStringA(line);
}
