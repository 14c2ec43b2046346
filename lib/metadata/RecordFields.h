#pragma once

// A text into a fixed field of the callers' metadata records, cut to fit.

#include "platform/base/format.h"

#include <cstddef>
#include <string>

template <std::size_t N>
inline void Put(WCHAR (&field)[N], const std::u16string& text)
{
    platform::base::CopyToBuffer(field, N, text);
}
