#pragma once

// A temporary folder that a test owns, set as CORVANA_ROOT for the test's
// lifetime so that every known folder and the registry store land in it.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvana::testing
{
class CTempRoot
{
public:
    CTempRoot()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvana-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("cannot make a temporary folder");
        }
        m_path = pattern;
        if (const char* previous = std::getenv("CORVANA_ROOT"))
        {
            m_previous = previous;
        }
        setenv("CORVANA_ROOT", m_path.c_str(), 1);
    }
    ~CTempRoot()
    {
        if (m_previous)
        {
            setenv("CORVANA_ROOT", m_previous->c_str(), 1);
        }
        else
        {
            unsetenv("CORVANA_ROOT");
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempRoot(const CTempRoot&) = delete;
    CTempRoot& operator=(const CTempRoot&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
};

// Fixture base: each test runs in its own temporary root.
class TempRootTest : public ::testing::Test
{
protected:
    const std::filesystem::path& Root() const { return m_root.Path(); }

private:
    CTempRoot m_root;
};
} // namespace corvana::testing
