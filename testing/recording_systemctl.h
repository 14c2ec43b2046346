#pragma once

// A systemctl of the test's own, first on PATH while the object lives: it
// writes each call's arguments as one line into its log, and fails (exit
// code 5) for the units the test names in FAIL_UNITS.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvana::testing
{
class RecordingSystemctl
{
public:
    explicit RecordingSystemctl(const std::filesystem::path& folder)
        : m_log(folder / "systemctl.log")
    {
        const std::filesystem::path bin = folder / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "systemctl")
            << "#!/bin/sh\necho \"$*\" >> \"" << m_log.string()
            << "\"\nfor unit in $FAIL_UNITS; do case \"$*\" in *$unit*) exit 5;; esac; done\n"
               "exit 0\n";
        std::filesystem::permissions(bin / "systemctl", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        setenv("PATH", (bin.string() + ":" + m_path).c_str(), 1);
    }
    ~RecordingSystemctl()
    {
        setenv("PATH", m_path.c_str(), 1);
        unsetenv("FAIL_UNITS");
    }
    RecordingSystemctl(const RecordingSystemctl&) = delete;
    RecordingSystemctl& operator=(const RecordingSystemctl&) = delete;

    const std::filesystem::path& Log() const { return m_log; }
    // The calls so far, one a line.
    std::string Calls() const
    {
        std::ifstream in(m_log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_log;
    std::string m_path;
};
} // namespace corvana::testing
