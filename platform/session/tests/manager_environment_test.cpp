// The user's service manager's environment, read from python3-dbusmock's
// systemd template on a private user bus: what the manager started with,
// then what a desktop imported since; and nothing where no manager is.

#include "platform/session/manager_environment.h"
#include "testing/dbus_mock.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <gtest/gtest.h>

namespace platform::session
{
namespace
{

// Reads twice from one manager with a change in between, so an answer cached from the first read
// would fail the DISPLAY check.
TEST(UserManager, ItsEnvironmentIsReadAgainAfterTheDesktopImportedItsDisplay)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::DbusMock manager(root.Root() / "bus",
                                       corvana::testing::DbusMock::Bus::Session, "systemd",
                                       "org.freedesktop.systemd1", "/org/freedesktop/systemd1");
    ASSERT_TRUE(manager.Started());
    // The property has to exist before set can write it; the signature gives the empty array its
    // element type.
    ASSERT_TRUE(manager
                    .Python("mock.AddProperty('org.freedesktop.systemd1.Manager', 'Environment', "
                            "dbus.Array([], signature='s'))")
                    .Succeeded());
    // The entries are pasted into a Python list, so each one must be a quoted literal, separated
    // by commas.
    const auto set = [&](const std::string& entries)
    {
        const auto result = manager.Python(
            "bus.get_object('org.freedesktop.systemd1', '/org/freedesktop/systemd1').Set("
            "'org.freedesktop.systemd1.Manager', 'Environment', dbus.Array([" +
            entries + "], signature='s'), dbus_interface='org.freedesktop.DBus.Properties')\n");
        // A failure here leaves only the lambda, and the test goes on.
        ASSERT_TRUE(result.Succeeded()) << result.output;
    };
    set("'HOME=/home/u', 'LANG=C.UTF-8'");
    EXPECT_EQ(UserManagerEnvironment(), (std::vector<std::string>{"HOME=/home/u", "LANG=C.UTF-8"}));
    set("'HOME=/home/u', 'LANG=C.UTF-8', 'DISPLAY=:3', 'XAUTHORITY=/run/user/1/xauth'");
    const auto environment = UserManagerEnvironment();
    ASSERT_TRUE(environment);
    // Entries keep the order they were set in: HOME is 0, LANG 1, DISPLAY 2.
    EXPECT_EQ(environment->at(2), "DISPLAY=:3");
}

TEST(UserManager, NoManagerGivesNothing)
{
    corvana::testing::ScopedRoot root;
    // Names a socket that does not exist, so connecting fails and the next address is tried.
    const corvana::testing::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                                               "unix:path=" + (root.Root() / "no-bus").string());
    // Keeps the real runtime folder out, where a running manager could answer.
    const corvana::testing::ScopedVariable runtime("XDG_RUNTIME_DIR", root.Root().string());
    // No value at all, as distinct from a manager whose list is empty.
    EXPECT_EQ(UserManagerEnvironment(), std::nullopt);
}
} // namespace
} // namespace platform::session
