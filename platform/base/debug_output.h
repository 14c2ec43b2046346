#pragma once

// OutputDebugString: text for a debugger. We have no debugger channel, so
// the text goes to standard error as UTF-8, unchanged (no line end added).

#include "platform/base/wintypes.h"

namespace platform::base
{
void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);
} // namespace platform::base
