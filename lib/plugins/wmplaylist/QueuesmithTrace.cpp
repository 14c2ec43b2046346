/*
 * Formats one printf-style line behind the calling thread's id and hands it to the debug output.
 */
#include "lib/plugins/wmplaylist/QueuesmithTrace.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/sync/thread.h"

#include <cstdarg>
#include <vector>

void TraceMessage(const WCHAR* format, ...)
{
    constexpr std::size_t kLineUnits = 5000;
    std::vector<WCHAR> line(kLineUnits);
    const int prefix = platform::base::FormatToBuffer(line.data(), kLineUnits, u"{%04u} ",
                                                      platform::sync::GetCurrentThreadId());
    va_list args;
    va_start(args, format);
    // For thread 12 the prefix "{0012} " takes 7 units, so the message gets the 4993 left.
    platform::base::FormatToBufferV(line.data() + prefix, kLineUnits - prefix, format, args);
    va_end(args);
    platform::base::OutputDebugStringW(line.data());
}
