#pragma once

// The logging library's interface as its callers see it. Callers load
// "Ledgerline.so" from the program folder, bind the exports below by name and
// keep the logger they get; a missing library or a null logger means no
// logging (platform/logging/ledgerline_client.h does the loading). A logger
// stays safe to call after Ledgerline_Uninit: it then writes nothing.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace Ledgerline
{
enum LedgerLogLevel : std::int32_t
{
    enumLedgerLogLevel_Debug = 0,
    enumLedgerLogLevel_Info = 1,
    enumLedgerLogLevel_Warn = 2,
    enumLedgerLogLevel_Error = 3,
    enumLedgerLogLevel_Fatal = 4,
    enumLedgerLogLevel_Off = 5,
};

// Formats are wide printf formats with Windows semantics ("%s" is wide text).
class ILogger
{
public:
    virtual void Debug(const WCHAR* format, ...) = 0;
    virtual void Info(const WCHAR* format, ...) = 0;
    virtual void Warn(const WCHAR* format, ...) = 0;
    virtual void Error(const WCHAR* format, ...) = 0;
    virtual void Fatal(const WCHAR* format, ...) = 0;
    virtual std::int32_t GetLogLevel() = 0;
    virtual void Log(std::int32_t level, const WCHAR* format, ...) = 0;
    virtual LONG Release() = 0;
    virtual ~ILogger() = default;
};
} // namespace Ledgerline

// Signatures of the exports, for callers that bind them by name. Every
// export accepts a null logger and then does nothing (GetLogLevel gives 5).
// The text exports write their text as it stands: a "%" in it is no format.
using PFN_Ledgerline_Init = HRESULT (*)(BOOL serviceMode);
using PFN_Ledgerline_Uninit = void (*)();
using PFN_Ledgerline_GetLogger = Ledgerline::ILogger* (*)(const WCHAR* tag);
using PFN_Ledgerline_GetLoggerEx = Ledgerline::ILogger* (*)(const WCHAR* tag);
using PFN_Ledgerline_ReleaseLogger = void (*)(Ledgerline::ILogger* logger);
using PFN_Ledgerline_Text = void (*)(Ledgerline::ILogger* logger, const WCHAR* text);
using PFN_Ledgerline_Debug = PFN_Ledgerline_Text;
using PFN_Ledgerline_Info = PFN_Ledgerline_Text;
using PFN_Ledgerline_Warn = PFN_Ledgerline_Text;
using PFN_Ledgerline_Error = PFN_Ledgerline_Text;
using PFN_Ledgerline_Fatal = PFN_Ledgerline_Text;
using PFN_Ledgerline_Log = void (*)(Ledgerline::ILogger* logger, std::int32_t level,
                                    const WCHAR* text);
using PFN_Ledgerline_GetLogLevel = std::int32_t (*)(Ledgerline::ILogger* logger);
CORVANA_PLATFORM_API_END
