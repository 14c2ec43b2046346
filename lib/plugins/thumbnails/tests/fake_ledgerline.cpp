// A logging library for the thumbnail tests: it keeps every line written
// to it at every level, and hands them to the test through
// FakeLedgerline_Lines.

#include "platform/base/export.h"
#include "platform/base/format.h"
#include "platform/logging/ledgerline.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Guards g_lines, since lines may be written on one thread while the test takes them on another.
std::mutex g_lock;
std::vector<std::u16string> g_lines;

void Keep(const WCHAR* format, va_list args)
{
    // The line is formatted at once because the arguments live only as long as the logging call.
    std::lock_guard guard(g_lock);
    g_lines.push_back(platform::base::FormatV(format, args));
}

class CRecordingLogger final : public Ledgerline::ILogger
{
public:
// Each level needs a variadic body of its own, as va_start works only in the function that has the
// "..."; Keep then gets the va_list. The level itself is not recorded.
#define RECORDING_LEVEL(name)                                                                      \
    void name(const WCHAR* format, ...) override                                                   \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        Keep(format, args);                                                                        \
        va_end(args);                                                                              \
    }
    RECORDING_LEVEL(Debug)
    RECORDING_LEVEL(Info)
    RECORDING_LEVEL(Warn)
    RECORDING_LEVEL(Error)
    RECORDING_LEVEL(Fatal)
#undef RECORDING_LEVEL
    void Log(std::int32_t, const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        Keep(format, args);
        va_end(args);
    }
    std::int32_t GetLogLevel() override
    {
        // A caller that asks for the level first is told debug, so it has no reason to hold back
        // its debug lines.
        return Ledgerline::enumLedgerLogLevel_Debug;
    }
    LONG Release() override
    {
        // The logger is a static object, so releasing it frees nothing.
        return 1;
    }
};
} // namespace

CORVANA_EXPORT Ledgerline::ILogger* Ledgerline_GetLogger(const WCHAR*)
{
    // One logger serves all names, so their lines share one record in the order written.
    static CRecordingLogger logger;
    return &logger;
}

// The lines written so far; the call empties the record.
CORVANA_EXPORT void FakeLedgerline_Take(std::vector<std::u16string>* lines)
{
    std::lock_guard guard(g_lock);
    *lines = std::exchange(g_lines, {});
}
