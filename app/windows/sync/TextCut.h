#pragma once

// A text cut to the length a field of the sync windows shows.

#include <cstddef>
#include <string>

inline std::u16string Cut(std::u16string text, std::size_t limit)
{
    if (text.size() > limit)
    {
        text.resize(limit);
    }
    return text;
}
