#pragma once

// OutputDebugString: text for a debugger. We have no debugger channel, so
// while CORVANA_DEBUG_OUTPUT is set the text goes to standard error as
// UTF-8, one line each (its own line ends taken off, one added); otherwise
// nowhere, so a program's standard error stays for what its user must see.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);
} // namespace platform::base
CORVANA_PLATFORM_API_END
