// A logging library for the tests: it keeps every line written to it, and
// hands them to the test through FakeLedgerline_Lines. A line of the error
// id 0x5EEE fails with an exception, as a full disk might.

#include "platform/base/export.h"
#include "platform/base/format.h"
#include "platform/logging/ledgerline.h"

#include <cstdarg>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
std::vector<std::u16string> g_lines;

class CFakeLogger final : public Ledgerline::ILogger
{
public:
    explicit CFakeLogger(std::u16string tag) : m_tag(std::move(tag)) {}
    void Debug(const WCHAR*, ...) override {}
    void Info(const WCHAR*, ...) override {}
    void Warn(const WCHAR*, ...) override {}
    void Error(const WCHAR*, ...) override {}
    void Fatal(const WCHAR*, ...) override {}
    std::int32_t GetLogLevel() override { return Ledgerline::enumLedgerLogLevel_Debug; }
    void Log(std::int32_t level, const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        const std::u16string text = platform::base::FormatV(format, args);
        va_end(args);
        if (text == u"Error 0x5EEE reported")
        {
            throw std::runtime_error("the log is full");
        }
        g_lines.push_back(m_tag + u"|" + std::u16string(1, static_cast<char16_t>(u'0' + level)) +
                          u"|" + text);
    }
    LONG Release() override { return 1; }

    const std::u16string m_tag;
};
} // namespace

CORVANA_EXPORT Ledgerline::ILogger* Ledgerline_GetLogger(const WCHAR* tag)
{
    static CFakeLogger logger(tag ? tag : u"");
    return &logger;
}

CORVANA_EXPORT const std::vector<std::u16string>* FakeLedgerline_Lines()
{
    return &g_lines;
}
