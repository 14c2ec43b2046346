#pragma once

// Test isolation: gives a test its own temporary CORVANA_ROOT (so every
// known folder, the registry store and the runtime folder lie below it) and,
// when asked, its own program folder (CORVANA_PROGRAM_DIR) for the INI files
// that live beside the program. Both variables are restored and the tree is
// deleted when the object goes. Create it in SetUp or at the start of a
// test, before the test starts threads.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace corvana::testing
{
class ScopedRoot
{
public:
    explicit ScopedRoot(bool ownProgramFolder = false)
        : ScopedRoot(ownProgramFolder, std::filesystem::temp_directory_path())
    {
    }

    // The tree in a folder of the caller's choice (one other users can
    // reach, for a test of several users).
    ScopedRoot(bool ownProgramFolder, const std::filesystem::path& parent)
    {
        std::string pattern = (parent / "corvana-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            throw std::runtime_error("cannot create a temporary CORVANA_ROOT");
        }
        m_root = pattern;
        Set("CORVANA_ROOT", m_root.string(), m_oldRoot);
        if (ownProgramFolder)
        {
            std::filesystem::create_directories(ProgramFolder());
            Set("CORVANA_PROGRAM_DIR", ProgramFolder().string(), m_oldProgram);
            m_ownsProgram = true;
        }
    }

    ~ScopedRoot()
    {
        Restore("CORVANA_ROOT", m_oldRoot);
        if (m_ownsProgram)
        {
            Restore("CORVANA_PROGRAM_DIR", m_oldProgram);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    // The test's program folder (meaningful when the object owns one).
    std::filesystem::path ProgramFolder() const { return m_root / "program"; }

private:
    static void Set(const char* name, const std::string& value, std::optional<std::string>& old)
    {
        if (const char* current = getenv(name))
        {
            old = current;
        }
        setenv(name, value.c_str(), 1);
    }

    static void Restore(const char* name, const std::optional<std::string>& old)
    {
        if (old)
        {
            setenv(name, old->c_str(), 1);
        }
        else
        {
            unsetenv(name);
        }
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_oldRoot;
    std::optional<std::string> m_oldProgram;
    bool m_ownsProgram = false;
};
} // namespace corvana::testing
