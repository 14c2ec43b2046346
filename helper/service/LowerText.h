#pragma once

// Names compared without regard to case: phone families, process names and
// routing rules are ASCII.

#include <algorithm>
#include <cctype>
#include <string>

inline std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
