#include "platform/logging/export_guard.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/logging/ledgerline_client.h"

#include <string>

namespace platform::logging
{
void ReportEscapedException(const char* exportName, const char* what) noexcept
{
    try
    {
        const std::string line = base::Format("%s: failed on an exception (%s)\n", exportName,
                                              what != nullptr ? what : "not a std::exception");
        base::OutputDebugStringA(line.c_str());
        // One logger for the process; a missing logging library leaves it null.
        static Ledgerline::ILogger* const logger = Ledgerline::OpenLogger(u"Exports");
        if (logger != nullptr)
        {
            const std::u16string text = base::Utf8ToUtf16(line.substr(0, line.size() - 1));
            logger->Error(u"%s", text.c_str());
        }
    }
    catch (...)
    {
        // Out of memory while reporting: the failure result still goes back.
    }
}
} // namespace platform::logging
