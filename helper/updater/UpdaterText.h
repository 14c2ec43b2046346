#pragma once

// Small helpers the updater's steps share.

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string Lower(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Removes a file if it is there, whether or not that succeeds.
inline void Remove(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
