#pragma once

// OutputDebugString: text for a debugger. We have no debugger channel, so
// the text goes to standard error as UTF-8, unchanged (no line end added).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);
} // namespace platform::base
CORVANA_PLATFORM_API_END
