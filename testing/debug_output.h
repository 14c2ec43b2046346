#pragma once

// Everything written to standard error, where the debugger output of the
// platform goes (OutputDebugString), while the object lives: the stream is
// sent to a file and given back by Stop or the destructor, also when the
// case fails half-way.

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvana::testing
{
class CapturedDebugOutput
{
public:
    // `file` lies in the case's root.
    explicit CapturedDebugOutput(std::filesystem::path file) : m_file(std::move(file))
    {
        std::fflush(stderr);
        const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            return;
        }
        m_saved = fcntl(2, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0)
        {
            dup2(fd, 2);
        }
        close(fd);
    }
    ~CapturedDebugOutput() { Stop(); }
    CapturedDebugOutput(const CapturedDebugOutput&) = delete;
    CapturedDebugOutput& operator=(const CapturedDebugOutput&) = delete;

    // Gives standard error back; what was written to it meanwhile.
    std::string Stop()
    {
        if (m_saved >= 0)
        {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_file;
    int m_saved = -1;
};
} // namespace corvana::testing
