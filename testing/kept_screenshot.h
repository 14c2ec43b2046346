#pragma once

// Screenshots a test keeps in the build tree for a person to look at. One
// build's tests may run twice at once (the plain root's check beside the
// main run), so a test takes its picture below its own root, reads that,
// and puts a copy in the build tree whole, by a rename.

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace corvana::testing
{
inline void KeepScreenshot(const std::filesystem::path& taken, const std::filesystem::path& kept)
{
    const std::filesystem::path temporary =
        kept.string() + "." + std::to_string(getpid()) + ".part";
    std::error_code error;
    std::filesystem::copy_file(taken, temporary, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (!error)
    {
        std::filesystem::rename(temporary, kept, error);
    }
    if (error)
    {
        std::filesystem::remove(temporary, error);
    }
}
} // namespace corvana::testing
