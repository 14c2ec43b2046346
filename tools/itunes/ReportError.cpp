/*
 * Builds the whole line in one stack buffer, the thread prefix first and the message after it, so
 * that it reaches the debugger output in one call. A disabled trace returns before formatting
 * anything.
 */
#include "tools/itunes/ReportError.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/sync/thread.h"

#include <cstdarg>

void ReportError(BOOL enabled, const char* format, ...)
{
    if (!enabled)
    {
        return;
    }
    char line[5000];
    int used = platform::base::FormatToBuffer(line, sizeof line, "{%04u} ",
                                              platform::sync::GetCurrentThreadId());
    if (used < 0)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    platform::base::FormatToBufferV(line + used, sizeof line - used, format, args);
    va_end(args);
    platform::base::OutputDebugStringA(line);
}
