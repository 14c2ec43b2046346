#pragma once

// Keeprun started in the foreground by a test: its program folder (the
// test's own) holds the INI file and links to the built shared objects, so
// that the host loads the modules the way it does when installed.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace sentrybox_test
{
inline std::filesystem::path BinFolder()
{
    const char* folder = std::getenv("CORVANA_BIN_DIR");
    return folder ? std::filesystem::path(folder) : std::filesystem::path(".");
}

// Every shared object of the build, linked into the program folder.
inline void LinkSharedObjects(const std::filesystem::path& programFolder)
{
    for (const auto& item : std::filesystem::directory_iterator(BinFolder()))
    {
        const std::string name = item.path().filename().string();
        if (item.path().extension() == ".so" && !std::filesystem::exists(programFolder / name))
        {
            std::filesystem::create_symlink(item.path(), programFolder / name);
        }
    }
}

inline void WriteIni(const std::filesystem::path& programFolder, const std::string& text)
{
    std::ofstream(programFolder / "Keeprun.ini") << text;
}

inline std::unique_ptr<corvana::testing::SpawnedProgram> StartHost()
{
    return std::make_unique<corvana::testing::SpawnedProgram>(
        std::vector<std::string>{(BinFolder() / "Keeprun").string()});
}

// How long the host may take over a step of the tree's changes, and how
// often a test looks: a look reads the whole database, and one writes a file.
constexpr std::chrono::seconds kHostPatience{120};
constexpr std::chrono::milliseconds kLookEvery{200};
} // namespace sentrybox_test
