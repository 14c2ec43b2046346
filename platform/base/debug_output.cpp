#include "platform/base/debug_output.h"

#include "platform/base/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::base
{
void OutputDebugStringA(const char* text)
{
    if (!text || !*text || std::getenv("CORVANA_DEBUG_OUTPUT") == nullptr)
    {
        return;
    }
    // One line each, with one line end whatever the text brought.
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void OutputDebugStringW(const WCHAR* text)
{
    if (text)
    {
        OutputDebugStringA(Utf16ToUtf8(text).c_str());
    }
}
} // namespace platform::base
