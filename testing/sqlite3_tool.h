#pragma once

// A database file read through the sqlite3 shell, as a person checking the
// file would: the check that knows nothing of our code. The tool's path is
// CORVANA_SQLITE3_TOOL, defined for every test and benchmark.

#include "testing/child_process.h"

#include <filesystem>
#include <string>

namespace corvana::testing
{
// The shell's output of one statement (or dot command), its errors merged
// in; the rows one line each, fields split by "|".
inline ProgramOutput Sqlite3Output(const std::filesystem::path& file, const std::string& sql)
{
    return RunForOutput({CORVANA_SQLITE3_TOOL, "-batch", file.string(), sql},
                        ProgramInput(ProgramErrors::kMerged));
}

// The shell's output, or "<failed>" when it exits with an error.
inline std::string Sqlite(const std::filesystem::path& file, const std::string& sql)
{
    return Sqlite3Output(file, sql).OrFailed();
}
} // namespace corvana::testing
