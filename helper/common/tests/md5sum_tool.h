#pragma once

// The digest of a file as the system's md5sum tool gives it: the check that
// knows nothing of our code. Empty when the tool did not run.

#include "testing/child_process.h"

#include <filesystem>
#include <string>

inline std::string Md5sumTool(const std::filesystem::path& path)
{
    const corvana::testing::ProgramOutput run =
        corvana::testing::RunForOutput({"md5sum", path.string()});
    return run.Succeeded() && run.output.size() >= 32 ? run.output.substr(0, 32) : std::string();
}
