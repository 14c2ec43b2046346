#pragma once

// The text of a registry or profile call's argument, whichever of the two
// character widths the call was made with; no argument is an empty text.

#include "platform/base/text.h"

#include <string>

namespace platform::config::detail
{
inline std::u16string Widen(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}
inline std::u16string Widen(const char* text)
{
    return text ? base::Utf8ToUtf16(text) : std::u16string();
}
} // namespace platform::config::detail
