// Linked into every test program that draws windows (corvana_test's
// OFFSCREEN flag): Qt's offscreen platform, and a temporary CORVANA_ROOT and
// runtime folder for the whole program, set before any test starts Qt.

#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace corvana::testing
{
namespace
{
class OffscreenEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_root = std::make_unique<ScopedRoot>();
        std::filesystem::path runtime = m_root->Root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<ScopedRoot> m_root;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
} // namespace
} // namespace corvana::testing
