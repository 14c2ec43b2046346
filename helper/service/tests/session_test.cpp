// Two users' services at once, as two desktop sessions on one seat have
// them: logind (python3-dbusmock's template on a private system bus) holds
// a session of each user on seat0, one of them active, and the phone is
// plugged in where both services see it (each user's service runs in a
// process of that user, with the simulated phone of its own). The udev
// rule gives the phone to the active session's user alone, so only that
// user's service acts on it (its agent hears of the phone); the other one
// does once its session becomes the active one, and the first lets the
// phone go then. The users' services are forked from the test program, so
// the case runs in a program of its own that has used no D-Bus before.

#include "helper/service/AgentFrames.h"
#include "helper/service/ServiceSettings.h"
#include "helper/service/tests/agent_peer.h"
#include "helper/service/tests/service_with_phone.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "testing/dbus_mock.h"
#include "testing/net/net_scripts.h"
#include "testing/other_users.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using corvana::testing::kFirstUser;
using corvana::testing::kSecondUser;
using Clock = std::chrono::steady_clock;

constexpr auto kSessionPatience = std::chrono::seconds(60);
constexpr const char* kHeldLine = "is not the active one on seat0";

// One user's service in a child process of that user, with an agent of the
// test's on its link. The child reports "connected" and "disconnected" for
// every phone frame its agent receives (the early autoplay message aside),
// and "held" once the service's log says it leaves a phone alone; it ends
// when the test says so (a byte on its control pipe: a later child holds
// the pipe's other end too, so its closing is not seen).
class UserService
{
public:
    UserService(uid_t uid, const std::filesystem::path& root)
    {
        const corvana::testing::UserChild child = corvana::testing::ForkAsUser(
            uid, [&](int control, int reports)
            { return Serve(corvana::testing::HomeOfUser(root, uid), control, reports); });
        m_pid = child.pid;
        m_control = child.toChild;
        m_reports = child.fromChild;
    }
    ~UserService() { Finish(); }
    UserService(const UserService&) = delete;
    UserService& operator=(const UserService&) = delete;

    // Whether the child reports `line` within the time, the lines before it
    // kept for Saw.
    bool Reports(const std::string& line, Clock::duration within = kSessionPatience)
    {
        const auto deadline = Clock::now() + within;
        for (;;)
        {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                const std::string next = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_seen.push_back(next);
                if (next == line)
                {
                    return true;
                }
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_reports, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
            {
                return false;
            }
            char chunk[256];
            const ssize_t size = read(m_reports, chunk, sizeof chunk);
            if (size <= 0)
            {
                return false;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(size));
        }
    }
    // Whether the child has reported `line` so far.
    bool Saw(const std::string& line) const
    {
        return std::find(m_seen.begin(), m_seen.end(), line) != m_seen.end();
    }
    // The service stops; the child's exit code (0 when all went well).
    int Finish()
    {
        if (m_pid <= 0)
        {
            return -1;
        }
        const char quit = 'q';
        static_cast<void>(write(m_control, &quit, 1));
        close(m_control);
        close(m_reports);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void Say(int fd, const char* line)
    {
        const std::string text = std::string(line) + "\n";
        static_cast<void>(write(fd, text.data(), text.size()));
    }

    static int Serve(const std::filesystem::path& home, int control, int reports)
    {
        // Every line of the service's log, the one that leaves the phone alone among them.
        if (!WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"))
        {
            return 5;
        }
        UtilityLog::Init();
        ServiceWithPhone service(home);
        const std::string link = AgentLinkPath();
        service.Start(link);
        std::unique_ptr<servicetest::Peer> agent;
        const auto deadline = Clock::now() + kSessionPatience;
        while (!(agent = std::make_unique<servicetest::Peer>(link))->Connected())
        {
            if (Clock::now() > deadline)
            {
                return 3;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        agent->Handshake();
        bool bHeld = false;
        for (;;)
        {
            pollfd p{control, POLLIN, 0};
            if (poll(&p, 1, 0) != 0)
            {
                break; // the test is done
            }
            if (const std::optional<AgentServiceFrame> frame = agent->Receive(100))
            {
                PhoneConnectedInfo info;
                if (frame->type == E_PhoneConnected && frame->payload.size() == sizeof info)
                {
                    std::memcpy(&info, frame->payload.data(), sizeof info);
                    if (!info.expressMessage)
                    {
                        Say(reports, "connected");
                    }
                }
                else if (frame->type == E_PhoneDisconnected)
                {
                    Say(reports, "disconnected");
                }
            }
            if (!bHeld &&
                platform::fs::ReadFileContent(HelperFiles::Log()).value_or("").find(kHeldLine) !=
                    std::string::npos)
            {
                bHeld = true;
                Say(reports, "held");
            }
        }
        return service.Stop() == 0 ? 0 : 4;
    }

    pid_t m_pid = -1;
    int m_control = -1;
    int m_reports = -1;
    std::string m_buffer;
    std::vector<std::string> m_seen;
};

class TwoSessions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!corvana::testing::CanActAsOtherUsers())
        {
            GTEST_SKIP() << "two users at once need a test run as root, to take their uids";
        }
        if (!corvana::testing::InOwnProcesses())
        {
            m_bRanApart = true;
            return;
        }
        ASSERT_TRUE(corvana::testing::ShareRootWith(m_root.Root(), {kFirstUser, kSecondUser}));
        m_scripts.emplace(m_root.Root() / "net-scripts");
        ServiceWithPhone::WriteSettings(m_root.ProgramFolder());
        for (const std::filesystem::path& path :
             {m_root.ProgramFolder(), m_root.ProgramFolder() / "VYX.ini",
              m_root.ProgramFolder() / "RoutingEngine.wpx"})
        {
            ASSERT_EQ(chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644), 0);
        }
        const std::filesystem::path bus = m_root.Root() / "bus";
        m_logind.emplace(bus, corvana::testing::DbusMock::Bus::System, "logind",
                         "org.freedesktop.login1", "/org/freedesktop/login1",
                         std::vector<uid_t>{kFirstUser, kSecondUser});
        ASSERT_TRUE(m_logind->Started());
        ASSERT_EQ(chmod(bus.c_str(), 0755), 0);
        // The second user's session first: the last one added is the seat's active one.
        ASSERT_TRUE(
            m_logind
                ->Python("mock.AddSession('c2', 'seat0', dbus.UInt32(" +
                         std::to_string(kSecondUser) +
                         "), 'second', False)\nmock.AddSession('c1', 'seat0', dbus.UInt32(" +
                         std::to_string(kFirstUser) + "), 'first', True)")
                .Succeeded());
    }

    void TearDown() override
    {
        if (m_bRanApart || !HasFailure())
        {
            return;
        }
        // Each user's log, for the case that fails.
        for (const uid_t uid : {kFirstUser, kSecondUser})
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(
                     corvana::testing::HomeOfUser(m_root.Root(), uid)))
            {
                if (entry.path().filename() == "CorvaHelper.log")
                {
                    std::cerr << "--- " << entry.path().string() << "\n"
                              << platform::fs::ReadFileContent(entry.path()).value_or("");
                }
            }
        }
    }

    // Makes the session the active one of seat0, as a switch of users does.
    void Activate(const std::string& session, const std::string& other)
    {
        const auto result = m_logind->Python(
            "props = 'org.freedesktop.DBus.Properties'\n"
            "def obj(path):\n"
            "    return bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1/' + "
            "path)\n"
            "obj('session/" +
            other +
            "').Set('org.freedesktop.login1.Session', 'Active', False, dbus_interface=props)\n"
            "obj('session/" +
            session +
            "').Set('org.freedesktop.login1.Session', 'Active', True, dbus_interface=props)\n"
            "obj('seat/seat0').Set('org.freedesktop.login1.Seat', 'ActiveSession', "
            "dbus.Struct(('" +
            session + "', dbus.ObjectPath('/org/freedesktop/login1/session/" + session +
            "')), signature='so'), dbus_interface=props)\n");
        EXPECT_TRUE(result.Succeeded()) << result.output;
    }

    corvana::testing::ScopedRoot m_root{true, corvana::testing::FolderOtherUsersReach()};
    // The phone's servers run as the users.
    std::optional<corvana::testing::NetScriptsForOtherUsers> m_scripts;
    std::optional<corvana::testing::DbusMock> m_logind;
    bool m_bRanApart = false; // the case ran in a program of its own
};

TEST_F(TwoSessions, OnlyTheActiveSessionsServiceActsOnThePhone)
{
    if (m_bRanApart)
    {
        return;
    }
    UserService first(kFirstUser, m_root.Root());
    UserService second(kSecondUser, m_root.Root());

    // The first user's session is the active one: their agent hears of the
    // phone, the second user's service leaves it alone.
    EXPECT_TRUE(first.Reports("connected"));
    EXPECT_TRUE(second.Reports("held"));
    EXPECT_FALSE(second.Saw("connected"));
    EXPECT_FALSE(second.Reports("connected", std::chrono::seconds(2)));

    // The second user's session becomes the active one: the phone, still
    // plugged in, is theirs now.
    Activate("c2", "c1");
    EXPECT_TRUE(second.Reports("connected"));
    EXPECT_TRUE(first.Reports("disconnected"));

    // And back.
    Activate("c1", "c2");
    EXPECT_TRUE(first.Reports("connected"));
    EXPECT_TRUE(second.Reports("disconnected"));

    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(second.Finish(), 0);
}
} // namespace
