#pragma once

// The text a caller's buffer holds, up to its first terminator.

#include "platform/base/text.h"

#include <string>
#include <string_view>

inline std::u16string_view TextIn(const std::u16string& buffer)
{
    return std::u16string_view(buffer.c_str(), platform::base::WideLength(buffer.c_str()));
}
