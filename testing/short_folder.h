#pragma once

// A folder for what must fit a fixed length wherever the test's tree lies
// (TMPDIR may be deep): a socket's path (107 bytes in its address, which
// dbus-daemon and the other programs a test starts need whole), or a path
// the code under test reads into a buffer of a size its design fixes. It is
// the folder asked for when that one's path is no longer than the longest
// given, else a folder of its own in /tmp, mode 0755 (other users' programs
// of a test may reach it, as the test's tree), removed with the object and
// with the scoped roots when the program runs out of its time.

#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace corvana::testing
{
class ShortFolder
{
public:
    ShortFolder(const std::filesystem::path& wanted, std::size_t longest)
    {
        if (wanted.string().size() <= longest)
        {
            m_path = wanted;
            std::filesystem::create_directories(m_path);
            return;
        }
        std::string pattern = "/tmp/corvana-short-XXXXXX";
        if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0755) != 0)
        {
            throw std::runtime_error("cannot create a short folder in /tmp");
        }
        m_path = pattern;
        m_own = true;
        m_pLive = ShowLiveTree(m_path);
    }

    ~ShortFolder()
    {
        if (m_own)
        {
            HideLiveTree(m_pLive);
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }

    ShortFolder(const ShortFolder&) = delete;
    ShortFolder& operator=(const ShortFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_own = false;
    LiveRoot* m_pLive = nullptr;
};
} // namespace corvana::testing
