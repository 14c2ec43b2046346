// The active-session watch against logind as python3-dbusmock's template
// plays it on a private system bus: this user's session and another
// user's on seat0, switched between as a change of users does, a seat
// showing no session, and no logind at all.

#include "platform/session/active_session.h"
#include "testing/dbus_mock.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform::session
{
namespace
{
// What the watch told, in order.
class Changes
{
public:
    std::function<void(bool)> Callback()
    {
        return [this](bool bActive)
        {
            std::lock_guard hold(m_lock);
            m_seen.push_back(bActive);
            m_changed.notify_all();
        };
    }
    // The answers up to the given count, or what came within 30 s.
    std::vector<bool> Await(std::size_t count)
    {
        std::unique_lock hold(m_lock);
        m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_seen.size() >= count; });
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<bool> m_seen;
};

class Logind : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_logind.Started()); }

    // Two sessions on seat0: this user's and another user's, the given one active.
    void AddSessions(const std::string& active)
    {
        const std::string other = std::to_string(getuid() + 1);
        const std::string own = std::to_string(getuid());
        // The last one added is the seat's active one.
        const std::string first = active == "own" ? "other" : "own";
        const auto add = [&](const std::string& which)
        {
            return "mock.AddSession('" + which + "', 'seat0', dbus.UInt32(" +
                   (which == "own" ? own : other) + "), '" + which + "', " +
                   (which == active ? "True" : "False") + ")\n";
        };
        const auto result = m_logind.Python(add(first) + add(active));
        ASSERT_TRUE(result.Succeeded()) << result.output;
    }

    void Activate(const std::string& session)
    {
        const auto result = m_logind.Python(
            "seat = bus.get_object('org.freedesktop.login1', "
            "'/org/freedesktop/login1/seat/seat0')\n"
            "seat.Set('org.freedesktop.login1.Seat', 'ActiveSession', dbus.Struct(('" +
            session + "', dbus.ObjectPath('" + Path(session) +
            "')), signature='so'), dbus_interface='org.freedesktop.DBus.Properties')\n");
        ASSERT_TRUE(result.Succeeded()) << result.output;
    }

    static std::string Path(const std::string& session)
    {
        return session.empty() ? "/" : "/org/freedesktop/login1/session/" + session;
    }

    corvana::testing::ScopedRoot m_root;
    corvana::testing::DbusMock m_logind{m_root.Root() / "bus",
                                        corvana::testing::DbusMock::Bus::System, "logind",
                                        "org.freedesktop.login1", "/org/freedesktop/login1"};
};

TEST_F(Logind, EachSwitchOfTheSeatsSessionIsTold)
{
    AddSessions("other");
    Changes changes;
    ActiveSessionWatch watch("seat0", changes.Callback());
    ASSERT_TRUE(watch.Known()) << watch.Failure();
    EXPECT_FALSE(watch.IsActive());

    Activate("own");
    EXPECT_EQ(changes.Await(1), std::vector<bool>{true});
    EXPECT_TRUE(watch.IsActive());
    // The same session again is no change; the seat at its greeter is one.
    Activate("own");
    Activate("");
    EXPECT_EQ(changes.Await(2), (std::vector<bool>{true, false}));
    Activate("other");
    Activate("own");
    EXPECT_EQ(changes.Await(3), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(watch.IsActive());
}

TEST_F(Logind, ThisUsersActiveSessionIsActiveFromTheStart)
{
    AddSessions("own");
    ActiveSessionWatch watch("seat0", nullptr);
    ASSERT_TRUE(watch.Known()) << watch.Failure();
    EXPECT_TRUE(watch.IsActive());
}

TEST_F(Logind, ASeatLogindDoesNotKnowIsNotKnown)
{
    AddSessions("own");
    ActiveSessionWatch watch("seat1", nullptr);
    EXPECT_FALSE(watch.Known());
    EXPECT_FALSE(watch.IsActive());
    EXPECT_NE(watch.Failure(), "");
}

TEST(NoLogind, NeitherBusNorLogindIsNotKnown)
{
    corvana::testing::ScopedRoot root;
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (root.Root() / "none").string()).c_str(), 1);
    {
        ActiveSessionWatch watch("seat0", nullptr);
        EXPECT_FALSE(watch.Known());
        EXPECT_NE(watch.Failure().find("none"), std::string::npos) << watch.Failure();
    }
    // A bus without logind on it.
    {
        corvana::testing::DbusMock other(root.Root() / "bus",
                                         corvana::testing::DbusMock::Bus::System, "timedated",
                                         "org.freedesktop.timedate1", "/org/freedesktop/timedate1");
        ASSERT_TRUE(other.Started());
        ActiveSessionWatch watch("seat0", nullptr);
        EXPECT_FALSE(watch.Known());
        EXPECT_NE(watch.Failure(), "");
    }
    if (old)
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    }
    else
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
} // namespace
} // namespace platform::session
