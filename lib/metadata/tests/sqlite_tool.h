#pragma once

// Reads a database file through the sqlite3 shell, as a person checking the
// file would: the rows of one statement, one line each, fields split by "|".

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tagwell::testing
{
inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The shell's output, or "<failed>" when it exits with an error.
inline std::string Sqlite(const std::filesystem::path& file, const std::string& sql)
{
    const std::string command = std::string(TAGWELL_SQLITE3_TOOL) + " -batch " +
                                ShellQuote(file.string()) + " " + ShellQuote(sql) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return "<failed>";
    }
    std::string output;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    {
        output.append(buffer.data(), n);
    }
    return pclose(pipe) == 0 ? output : "<failed>" + output;
}
} // namespace tagwell::testing
