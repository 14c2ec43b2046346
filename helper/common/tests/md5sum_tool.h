#pragma once

// The digest of a file as the system's md5sum tool gives it: the check that
// knows nothing of our code. Empty when the tool did not run.

#include <cstdio>
#include <filesystem>
#include <string>

inline std::string Md5sumTool(const std::filesystem::path& path)
{
    const std::string command = "md5sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return {};
    }
    char line[128] = {};
    const bool bRead = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    return bRead ? std::string(line, 32) : std::string();
}
