#pragma once

// The caller's side of the logging library in one place: loads
// "Ledgerline.so" from the program folder once per process (it stays loaded,
// so loggers never outlive their code) and hands out loggers by tag. A
// missing library gives null loggers, which callers treat as "no logging".
// It lives in the platform layer because every layer logs: the outside
// stand-ins as much as the suite's own libraries and programs.

#include "platform/base/export.h"
#include "platform/logging/ledgerline.h"

CORVANA_PLATFORM_API_BEGIN

namespace Ledgerline
{
// The tag's logger (Ledgerline_GetLogger), or null when the library or the
// export is missing. Release it with ReleaseLogger or ILogger::Release.
ILogger* OpenLogger(const WCHAR* tag);
void ReleaseLogger(ILogger* logger);
// Shuts the library down (Ledgerline_Uninit) when it was loaded; loggers
// still held then write nothing.
void CloseLogging();
} // namespace Ledgerline
CORVANA_PLATFORM_API_END
