#pragma once

// A "file://" URI of a local path as XSPF playlists carry it, built apart
// from the product's own encoder so tests can check one against the other:
// unreserved characters and "/" stay, every other byte is percent-encoded.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvana::testing
{
inline std::string FileUri(const std::filesystem::path& path)
{
    std::string uri = "file://";
    for (unsigned char c : path.string())
    {
        if (std::isalnum(c) ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos)
        {
            uri += static_cast<char>(c);
        }
        else
        {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
    }
    return uri;
}
} // namespace corvana::testing
