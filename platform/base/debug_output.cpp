#include "platform/base/debug_output.h"

#include "platform/base/text.h"

#include <cstdio>
#include <string>

namespace platform::base
{
void OutputDebugStringA(const char* text)
{
    if (text)
    {
        std::fputs(text, stderr);
    }
}

void OutputDebugStringW(const WCHAR* text)
{
    if (text)
    {
        OutputDebugStringA(Utf16ToUtf8(text).c_str());
    }
}
} // namespace platform::base
