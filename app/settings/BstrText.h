#pragma once

// A BSTR of the media library's records as a string (empty for null).

#include "platform/com/bstr.h"

#include <string>

inline std::u16string Text(BSTR text)
{
    return std::u16string(platform::com::BstrView(text));
}
