#pragma once

// Reads a database file through the sqlite3 shell, as a person checking the
// file would: the rows of one statement, one line each, fields split by "|".

#include "testing/sqlite3_tool.h"

#include <filesystem>
#include <string>

namespace tagwell::testing
{
// The shell's output, or "<failed>" when it exits with an error.
inline std::string Sqlite(const std::filesystem::path& file, const std::string& sql)
{
    return corvana::testing::Sqlite3Output(file, sql).OrFailed();
}
} // namespace tagwell::testing
