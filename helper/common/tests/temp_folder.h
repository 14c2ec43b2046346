/*
 * Makes a uniquely named directory with mkdtemp and removes it in the destructor; copying is
 * disabled so that two objects never own one folder.
 */
#pragma once

// A fresh folder per test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "helper-common-XXXXXX").string();
        // mkdtemp fills in the X's in the buffer itself; on failure m_path stays empty.
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            m_path = pattern;
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
