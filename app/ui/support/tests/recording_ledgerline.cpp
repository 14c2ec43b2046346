// A logging library for the loader's tests: it keeps every line written to
// it, with its level, and hands them to the test through
// RecordingLedgerline_Lines.

#include "platform/base/export.h"
#include "platform/base/format.h"
#include "platform/logging/ledgerline.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace
{
// Nothing here empties the list, so a test has to note its size first and read from there on.
std::vector<std::u16string> g_lines;

// Stores an entry such as "Info|text". The text is formatted at once, since the argument list is
// valid only during the logging call.
void Keep(const char16_t* level, const WCHAR* format, va_list args)
{
    g_lines.push_back(std::u16string(level) + u"|" + platform::base::FormatV(format, args));
}

class CRecordingLogger final : public Ledgerline::ILogger
{
public:
// The method's name doubles as the level tag: for Info the pasted literal is u"Info".
#define CORVANA_RECORDING_LEVEL(name)                                                              \
    void name(const WCHAR* format, ...) override                                                   \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        Keep(u## #name, format, args);                                                             \
        va_end(args);                                                                              \
    }
    CORVANA_RECORDING_LEVEL(Debug)
    CORVANA_RECORDING_LEVEL(Info)
    CORVANA_RECORDING_LEVEL(Warn)
    CORVANA_RECORDING_LEVEL(Error)
    CORVANA_RECORDING_LEVEL(Fatal)
#undef CORVANA_RECORDING_LEVEL
    std::int32_t GetLogLevel() override
    {
        return Ledgerline::enumLedgerLogLevel_Debug;
    }
    // The numeric level is dropped, and these entries carry the tag "Log" instead.
    void Log(std::int32_t, const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        Keep(u"Log", format, args);
        va_end(args);
    }
    // The logger is a static object, so there is nothing to delete here.
    LONG Release() override
    {
        return 1;
    }
};
} // namespace

// Whatever name is asked for, the answer is the same logger, built on the first call.
CORVANA_EXPORT Ledgerline::ILogger* Ledgerline_GetLogger(const WCHAR*)
{
    static CRecordingLogger logger;
    return &logger;
}

// Hands out the live list, not a copy, so later lines show up through the same pointer. It is
// valid while this library stays loaded.
CORVANA_EXPORT const std::vector<std::u16string>* RecordingLedgerline_Lines()
{
    return &g_lines;
}
