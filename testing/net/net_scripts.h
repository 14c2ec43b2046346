#pragma once

// Where the simulated phone's Python servers (this folder's .py files) are
// read from: the source tree, or the folder CORVANA_TEST_NET_SCRIPTS names.
// A test whose servers run as another user copies them where that user can
// read them (NetScriptsForOtherUsers), so it never depends on the modes of
// the folders above the checkout.

#include "testing/scoped_variable.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvana::testing
{
constexpr const char* kNetScriptsVariable = "CORVANA_TEST_NET_SCRIPTS";

inline std::string NetScript(const std::string& name)
{
    const char* folder = std::getenv(kNetScriptsVariable);
    return (folder ? std::string(folder) : std::string(CORVANA_SOURCE_DIR) + "/testing/net") + "/" +
           name;
}

// The scripts copied into `folder` (readable by every user) and named there
// for this process and its children while the object lives.
class NetScriptsForOtherUsers
{
public:
    explicit NetScriptsForOtherUsers(const std::filesystem::path& folder)
        : m_named(kNetScriptsVariable, Copy(folder))
    {
    }

private:
    static std::string Copy(const std::filesystem::path& folder)
    {
        using std::filesystem::perms;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, perms::owner_all | perms::group_read |
                                                 perms::group_exec | perms::others_read |
                                                 perms::others_exec);
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(CORVANA_SOURCE_DIR) + "/testing/net"))
        {
            if (entry.path().extension() == ".py")
            {
                const std::filesystem::path copy = folder / entry.path().filename();
                std::filesystem::copy_file(entry.path(), copy,
                                           std::filesystem::copy_options::overwrite_existing);
                std::filesystem::permissions(copy, perms::owner_read | perms::owner_write |
                                                       perms::group_read | perms::others_read);
            }
        }
        return folder.string();
    }

    ScopedVariable m_named;
};
} // namespace corvana::testing
