// The agent started against the helper service's own end of the link (its
// agent link server on a link socket of the test), with the service's
// frames for each connection kind and phone family: what starts, through
// recording launchers; the phone leaving while the option picker is open;
// frames the agent refuses; a service of another user.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/AgentShell.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/CorvaConnectServer.h"
#include "helper/service/tests/agent_peer.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "platform/net/local_socket.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "testing/message_pump.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; posix_spawn below passes it on as the child's
// environment.
extern char** environ;

namespace
{
using agenttest::Phone;
using corvana::testing::PumpMessagesUntil;
using Machine = CCorvaConnectAgentStateMachine;

// The service's run loop is not part of these cases: what its link server
// posts there is dropped (and freed) by the server itself.
constexpr DWORD kNoRunLoop = 0x7FFFFFF0;

// Runs the real server and the real agent in one process over a socket of their own. The test's
// thread has to pump messages for the agent to make progress, so the cases wait with
// PumpMessagesUntil and do not simply sleep until something has happened.
class AgentOverLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_link = servicetest::FreeLinkPath();
        m_server = std::make_unique<CCorvaConnectServer>(kNoRunLoop, m_link);
        ASSERT_TRUE(m_server->Start());
        m_agent = std::make_unique<CCorvaConnectAgent>(AgentOptions{m_link, &launchers, &shell});
        ASSERT_TRUE(m_agent->Start());
        // Waits for the handshake to be over, so each case may send phone frames at once.
        ASSERT_TRUE(PumpMessagesUntil([&] { return State() == StateServiceEnabled; }));
    }
    // The agent goes first, while its server is still there, and both go before the launchers and
    // the shell that the agent points to.
    void TearDown() override
    {
        m_agent.reset();
        m_server.reset();
    }

    int State() { return m_agent->StateMachine().GetCurrentState(); }

    // One connection of the phone: connected, then gone once the agent has
    // decided (frames are handled in order).
    void ConnectAndLeave(const PhoneConnectedInfo& info)
    {
        // Read before the frames are sent, so the hide of this connection is surely counted on
        // top. With 3 hides so far, the wait ends at 4.
        const int nHides = shell.Read(&agenttest::RecordingShell::nHides);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with its own checks.
        ASSERT_TRUE(m_server->SendPhoneConnected(info));
        ASSERT_TRUE(m_server->SendPhoneDisconnected(PhoneDisconnectedInfo{}));
        // The hide comes with the disconnected frame, which is handled after the connected one.
        // Once it is seen, the decision about what to start has been made, so an empty list really
        // means that nothing starts.
        ASSERT_TRUE(PumpMessagesUntil(
            [&] { return shell.Read(&agenttest::RecordingShell::nHides) > nHides; }));
        EXPECT_EQ(State(), StatePhoneIsDisconnected);
    }

    corvana::testing::ScopedRoot m_root{true};
    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    std::string m_link;
    std::unique_ptr<CCorvaConnectServer> m_server;
    std::unique_ptr<CCorvaConnectAgent> m_agent;
};

// One line of the launch table: what the phone and the settings say, then the exact starts
// expected. The last two fields are 0 unless a row names them.
struct LaunchRow
{
    std::int32_t kind;
    std::int32_t type;
    int nStoredChoice;
    bool bInstalled;
    std::vector<std::string> starts;
    BYTE mainProgramRunning = 0;
    BYTE skipCarrierLaunch = 0;
};

TEST_F(AgentOverLink, WhatStartsByKindFamilyAndStoredChoice)
{
    // The address is the one Phone() puts into each record. In the row with E_TC, TSY_DVK_TYPE and
    // choice 2, the agent must take the address from the frame and make this single start.
    const std::string dvk = "DVK 127.0.0.1";
    const LaunchRow rows[] = {
        // The test-command interface of a full phone goes to the dispatcher.
        {E_TC, TSY_DVK_TYPE, 1, true, {"TSY"}},
        {E_TC, TSY_DVK_TYPE, 0, true, {"TSY"}},
        {E_TC, TSY_DVK_TYPE, 2, true, {dvk}},
        {E_TC, TSY_DVK_TYPE, 3, true, {}},
        {E_TC, TSY_DVK_TYPE, 0, false, {"TSY"}}, // no portal: only the missing program is logged
        {E_TC, TSY_DVK_TYPE, 1, true, {}, 1},    // one of the maker's programs runs
        {E_TC, QUILLON_TYPE, 0, true, {"TSY"}},
        {E_TC, QUILLON_TYPE, 2, true, {}},
        {E_TC, KRV_TYPE, 0, true, {}},
        {E_MODEM, QK_PC_DIALER_TYPE, 0, true, {"DIALER"}},
        {E_MODEM, QK_PC_DIALER_TYPE, 6, true, {"DIALER"}},
        {E_MODEM, QK_PC_DIALER_TYPE, 1, true, {}},
        {E_MODEM, KRV_TYPE, 0, true, {"KRV"}},
        {E_MODEM, KRV_TYPE, 4, true, {"KRV"}},
        {E_MODEM, KRV_TYPE, 1, true, {"TSY"}},
        {E_MODEM, TSY_DVK_TYPE, 1, true, {"TSY"}},
        {E_MODEM, TSY_DVK_TYPE, 2, true, {}},
        {E_MODEM, TSY_DVK_TYPE, 1, true, {}, 1},
        {E_DIAG, TSY_DVK_TYPE, 1, true, {}},
        {E_DIAG, KRV_TYPE, 0, true, {}},
        {E_MTP, KRV_TYPE, 4, true, {"KRV"}},
        {E_MTP, KRV_TYPE, 1, true, {}},
        {E_MTP, QUILLON_TYPE, 0, true, {"TSY"}},
        {E_MTP, MTP_TYPE, 0, true, {}},
        {E_MASS_STORAGE, KRV_TYPE, 0, true, {"KRV"}},
        {E_MASS_STORAGE, KRV_TYPE, 0, true, {}, 0, 1},
        {E_MASS_STORAGE, KRV_TYPE, 1, true, {"TSY"}},
        {E_MASS_STORAGE, QK_PC_DIALER_TYPE, 6, true, {"DIALER"}},
        {E_MASS_STORAGE, XK_TSY, 0, true, {"TSY"}},
        {E_MASS_STORAGE, XK_TSY, 3, true, {}},
        {E_MASS_STORAGE, TSY_DVK_TYPE, 1, true, {}},
        {E_TC_ICS, TSY_DVK_TYPE, 1, true, {}},
    };
    // All rows share one agent and one phone key, so each row first clears the recorded starts and
    // overwrites the stored choice. Each one is a complete connection, which keeps a launch of one
    // row from blocking the next.
    for (const LaunchRow& row : rows)
    {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " type " + std::to_string(row.type) +
                     " choice " + std::to_string(row.nStoredChoice) + " installed " +
                     std::to_string(row.bInstalled));
        launchers.Clear();
        launchers.bInstalled = row.bInstalled;
        // Stored before the frame is sent, because the agent may look it up as soon as the phone
        // is there.
        WriteLaunchApp("SERIAL42", row.nStoredChoice);
        PhoneConnectedInfo info = Phone(row.kind, row.type);
        info.mainProgramRunning = row.mainProgramRunning;
        info.skipCarrierLaunch = row.skipCarrierLaunch;
        ConnectAndLeave(info);
        // Compares the whole list, so an extra or repeated start fails the row as well as a
        // missing one.
        EXPECT_EQ(launchers.Starts(), row.starts);
    }
}

// Three connected frames arrive with no disconnected frame between them, as when one phone shows
// several interfaces. By the table above, the first and the third would each start TSY alone, and
// so would the second; together they give one start.
TEST_F(AgentOverLink, EachLaunchHappensOncePerConnection)
{
    launchers.bInstalled = true;
    WriteLaunchApp("SERIAL42", 0);
    ASSERT_TRUE(m_server->SendPhoneConnected(Phone(E_MODEM, TSY_DVK_TYPE)));
    ASSERT_TRUE(m_server->SendPhoneConnected(Phone(E_MASS_STORAGE, XK_TSY)));
    ConnectAndLeave(Phone(E_TC, TSY_DVK_TYPE));
    EXPECT_EQ(launchers.Starts(), std::vector<std::string>{"TSY"});
    EXPECT_FALSE(shell.Read(&agenttest::RecordingShell::bIconShown));

    // A new connection starts it again.
    ConnectAndLeave(Phone(E_MODEM, TSY_DVK_TYPE));
    EXPECT_EQ(launchers.Starts(), (std::vector<std::string>{"TSY", "TSY"}));
}

// The program counts as missing, because launchers.bInstalled is false unless set. The stored 1
// must then be replaced in the settings, not just ignored for this connection.
TEST_F(AgentOverLink, StoredChoiceOfAMissingProgramBecomesZeroAndTheMenuFollowsThePhone)
{
    WriteLaunchApp("SERIAL42", 1);
    PhoneConnectedInfo info = Phone(E_DIAG, TSY_DVK_TYPE);
    info.portalSupported = 1;
    info.reminderSupported = 1;
    ASSERT_TRUE(m_server->SendPhoneConnected(info));
    ASSERT_TRUE(PumpMessagesUntil([&] { return State() == StatePhoneConnected; }));
    // Waited for separately, so the case does not depend on whether the choice is rewritten before
    // or after the state changes.
    ASSERT_TRUE(PumpMessagesUntil([&] { return ReadLaunchApp("SERIAL42") == 0; }));
    EXPECT_TRUE(shell.Read(&agenttest::RecordingShell::bIconShown));
    // Both flags of the record are set, and the menu must show exactly the two matching entries
    // and no other.
    EXPECT_EQ(m_agent->GetTrayData().dwMenuLaunch, MENU_FLAG_DVK_ENABLED | MENU_FLAG_TOV_ENABLED);
}

// The installed program and this kind and family would start TSY in the table with choice 0; with
// the express notice and the Autoplay mark set, nothing starts and no icon appears.
TEST_F(AgentOverLink, ExpressNoticeAndHiddenIcon)
{
    PhoneConnectedInfo express = Phone(E_MASS_STORAGE, XK_TSY);
    express.expressMessage = 1;
    express.suppressAutoplay = 1;
    launchers.bInstalled = true;
    ASSERT_TRUE(m_server->SendPhoneConnected(express));
    // This mark is the sign that the first frame has been handled. Without the wait, the checks
    // for no start and no icon could pass before the agent had done anything.
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_agent->m_bShallSuppressAutoWin.load(); }));
    EXPECT_TRUE(launchers.Starts().empty());
    EXPECT_FALSE(shell.Read(&agenttest::RecordingShell::bIconShown));

    PhoneConnectedInfo hidden = Phone(E_DIAG, TSY_DVK_TYPE);
    hidden.hideIcon = 1;
    // The first phone was never sent away, so the disconnected frame of this call also ends that
    // connection.
    ConnectAndLeave(hidden);
    EXPECT_FALSE(shell.Read(&agenttest::RecordingShell::bIconShown));
    // Building the disconnected message clears the Autoplay mark.
    EXPECT_FALSE(m_agent->m_bShallSuppressAutoWin.load());
}

// The shell answers the warning with 0. That answer must neither start the portal nor be
// remembered as a wish not to be asked again.
TEST_F(AgentOverLink, PortalWarningForAMassStoragePhoneWhoseChoiceIsThePortal)
{
    WriteLaunchApp("SERIAL42", 2);
    ConnectAndLeave(Phone(E_MASS_STORAGE, XK_TSY));
    EXPECT_EQ(shell.Read(&agenttest::RecordingShell::nWarnings), 1);
    EXPECT_FALSE(GetDVKDoNotAskAgain());
    EXPECT_TRUE(launchers.Starts().empty());
}

TEST_F(AgentOverLink, PhoneLeavesWhileTheOptionPickerIsOpen)
{
    // The simulated phone's portal, with a page that leaves.
    corvana::testing::PhoneServices services(corvana::testing::PhoneServices::kPortal);
    corvana::testing::LoopbackHttpServer& portal = services.Portal();
    Json::Value rules(Json::arrayValue);
    Json::Value page;
    page["prefix"] = "/";
    page["body"] = "<html><body><a href=\"XK_EXIT\">Leave</a></body></html>";
    rules.append(page);
    portal.Script(rules);
    WriteLaunchApp("SERIAL42", 0);
    // No program is installed, the stored choice is 0 and the phone offers a portal, which
    // together lead to the picker. In the table, the same phone without a portal has no picker to
    // wait for.
    PhoneConnectedInfo info = Phone(E_TC, TSY_DVK_TYPE);
    info.portalSupported = 1;
    ASSERT_TRUE(m_server->SendPhoneConnected(info));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return shell.Read(&agenttest::RecordingShell::bPickerOpen); }));
    EXPECT_NE(
        shell.Read(&agenttest::RecordingShell::pickerUrl).find("/personalportal/tsyinstall?c=0&l="),
        std::string::npos);

    ASSERT_TRUE(m_server->SendPhoneDisconnected(PhoneDisconnectedInfo{}));
    // The recorded result is -1 until a picker has returned, so 0 shows both that the picker ended
    // and that the phone's leaving ended it.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return shell.Read(&agenttest::RecordingShell::nPickerResult) == 0; }));
    // The offer is joined before the checks, so nothing it does after the picker returns can come
    // later and go unseen.
    m_agent->StateMachine().Launcher().JoinOffer();
    EXPECT_TRUE(launchers.Starts().empty());
    EXPECT_EQ(ReadLaunchApp("SERIAL42"), 0);
    EXPECT_FALSE(GetTSYDoNotAskAgain());
}

// What reaches the link's socket besides the agent: a second service
// making sure no server answers there, and peers that send nothing,
// garbage or a wrong handshake. The agent keeps its link through each: the
// phone frames that follow reach it, and it never has to connect again.
TEST_F(AgentOverLink, AProbeOrAStrangerOnTheLinkLeavesTheAgentItsLink)
{
    // Waiting here also takes the signal of the agent's first handshake. If the event is signalled
    // again at the end of the test, the agent must have connected a second time.
    ASSERT_EQ(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 5000),
              WAIT_OBJECT_0);
    // What each stranger says; none is a second service's check.
    struct Row
    {
        const char* what;
        std::function<void(servicetest::Peer&)> say;
    };
    const Row rows[] = {
        {"a second service", nullptr},
        {"silence", [](servicetest::Peer&) {}},
        {"garbage",
         [](servicetest::Peer& peer) {
             // Long enough to be read as a frame header: the first four bytes give the type and
             // the next two, '/' and '\r', the length 0x0D2F, so 3375 bytes would have to follow
             // where only one does.
             peer.SendRaw({'G', 'E', 'T', ' ', '/', '\r', '\n'});
         }},
        {"a short token", [](servicetest::Peer& peer) { peer.Handshake(sizeof kAgentToken - 1); }},
    };
    // The strangers stay connected until the end of the test, so the agent has to keep its link
    // beside all those that came before.
    std::vector<std::unique_ptr<servicetest::Peer>> strangers;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.say)
        {
            strangers.push_back(std::make_unique<servicetest::Peer>(m_link));
            ASSERT_TRUE(strangers.back()->Connected());
            row.say(*strangers.back());
        }
        else
        {
            // The address must be found in use even though the socket here is new. errno is
            // checked before close, which could change it.
            const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(platform::net::BindLocalSocket(probe, m_link), -1);
            EXPECT_EQ(errno, EADDRINUSE);
            close(probe);
        }
        // The server has taken the connection, and read what came, by now.
        platform::sync::Sleep(300);
        // A full connection after each visitor proves that frames still reach the agent; the check
        // after the loop proves that they do so over the first link.
        ConnectAndLeave(Phone(E_DIAG, TSY_DVK_TYPE));
    }
    // Any result but WAIT_OBJECT_0 will do, normally a timeout after one second: no new handshake
    // has come since the first was taken.
    EXPECT_NE(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 1000),
              WAIT_OBJECT_0)
        << "the agent had to connect again";
}

// A frame from the service is enough to end the agent; the case itself never stops it.
TEST_F(AgentOverLink, ServiceExitEndsTheAgent)
{
    ASSERT_TRUE(m_server->SendServiceExit());
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_agent->IsShutDown(); }));
    EXPECT_EQ(State(), StateShuttingDown);
}

// Without a tray (Qt's offscreen platform offers none) the agent still
// handles the service's frames and starts what the phone asks for.
TEST(AgentWithoutTray, HandlesFramesAndLogsWhyTheIconIsMissing)
{
    // Uses the real shell in place of the recording one, so the path that looks for a tray is run
    // as well.
    corvana::testing::ScopedRoot root(true);
    agenttest::RecordingLaunchers launchers;
    launchers.bInstalled = true;
    ProgramStarter starter;
    AgentShell shell(starter);
    const std::string link = servicetest::FreeLinkPath();
    CCorvaConnectServer server(kNoRunLoop, link);
    ASSERT_TRUE(server.Start());
    CCorvaConnectAgent agent(AgentOptions{link, &launchers, &shell});
    // Shell and agent need each other: the agent takes the shell when it is built, and the shell
    // gets the agent here, before Start lets frames come in.
    shell.SetAgent(&agent);
    ASSERT_TRUE(agent.Start());
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return agent.StateMachine().GetCurrentState() == StateServiceEnabled; }));
    WriteLaunchApp("SERIAL42", 1);
    ASSERT_TRUE(server.SendPhoneConnected(Phone(E_MODEM, TSY_DVK_TYPE)));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !launchers.Starts().empty(); }));
    EXPECT_EQ(launchers.Starts(), std::vector<std::string>{"TSY"});
    // A log that is missing gives an empty text, which then fails the check below with a readable
    // message.
    const std::string log = platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
    EXPECT_NE(log.find("the desktop offers no tray"), std::string::npos) << log;
}

// A peer that answers the handshake and then sends what the case gives.
class ServicePeer
{
public:
    ServicePeer() : m_path(servicetest::FreeLinkPath())
    {
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        platform::net::BindLocalSocket(m_listen, m_path);
        listen(m_listen, 4);
    }
    ~ServicePeer()
    {
        close(m_peer);
        close(m_listen);
    }
    const std::string& Path() const { return m_path; }
    bool Accept()
    {
        // Waits up to 10 seconds for the agent to connect, so a missing agent fails the case and
        // does not hang it.
        pollfd wait{m_listen, POLLIN, 0};
        if (poll(&wait, 1, 10000) != 1)
        {
            return false;
        }
        // Drops the connection of the previous round; in the first round there is none and the
        // call has no effect.
        close(m_peer);
        m_peer = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        BYTE handshake[6 + sizeof kAgentToken];
        std::size_t got = 0;
        // The header of six bytes and the token may come in pieces. Reading all of them before
        // answering leaves nothing of the handshake behind, which ClosedByAgent would otherwise
        // take for new data.
        while (got < sizeof handshake)
        {
            const ssize_t n = recv(m_peer, handshake + got, sizeof handshake - got, 0);
            if (n <= 0)
            {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        Send(E_ServiceHandShake,
             std::vector<BYTE>(kServiceToken, kServiceToken + sizeof kServiceToken));
        return true;
    }
    void Send(std::int32_t type, const std::vector<BYTE>& payload)
    {
        // The header is the type in four bytes and the payload length in two, lowest byte first: a
        // length of 300 goes out as 0x2C, 0x01. A payload must therefore stay below 65536 bytes.
        std::vector<BYTE> bytes{
            static_cast<BYTE>(type),           static_cast<BYTE>(type >> 8),
            static_cast<BYTE>(type >> 16),     static_cast<BYTE>(type >> 24),
            static_cast<BYTE>(payload.size()), static_cast<BYTE>(payload.size() >> 8)};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        // MSG_NOSIGNAL turns a connection already closed by the agent into a failed send, where
        // otherwise SIGPIPE would end the test program.
        send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Whether the agent closed its end within the time.
    bool ClosedByAgent()
    {
        // A closed end makes the socket readable with recv returning 0. Data from the agent, an
        // error or 10 seconds of silence all give false.
        pollfd wait{m_peer, POLLIN, 0};
        BYTE byte = 0;
        return poll(&wait, 1, 10000) == 1 && recv(m_peer, &byte, 1, 0) == 0;
    }

private:
    std::string m_path;
    int m_listen = -1;
    int m_peer = -1;
};

TEST(AgentFrames, WrongPayloadLengthsCloseTheConnectionWithoutReachingTheMachine)
{
    corvana::testing::ScopedRoot root(true);
    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    launchers.bInstalled = true;
    ServicePeer peer;
    CCorvaConnectAgent agent(AgentOptions{peer.Path(), &launchers, &shell});
    ASSERT_TRUE(agent.Start());
    // The phone record is tried one byte too short and one byte too long, so the agent has to
    // check for the exact length and not just for enough bytes.
    const std::pair<std::int32_t, std::size_t> wrong[] = {
        {E_PhoneConnected, sizeof(PhoneConnectedInfo) - 1},
        {E_PhoneConnected, sizeof(PhoneConnectedInfo) + 1},
        {E_PhoneDisconnected, 7},
        {E_ICSMessage, 3},
    };
    for (const auto& [type, length] : wrong)
    {
        SCOPED_TRACE(type);
        // The agent connects anew after each refused frame, so every row has a connection of its
        // own.
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(PumpMessagesUntil(
            [&] { return agent.StateMachine().GetCurrentState() == StateServiceEnabled; }));
        // The payload starts as zeros and gets as much of a valid record as fits: the short one
        // loses its last byte, the long one ends in an extra zero. Apart from its length, the
        // record is one that would start a program.
        std::vector<BYTE> payload(length);
        if (type == E_PhoneConnected)
        {
            const PhoneConnectedInfo info = Phone(E_MODEM, TSY_DVK_TYPE);
            std::memcpy(payload.data(), &info, std::min(length, sizeof info));
        }
        peer.Send(type, payload);
        std::atomic<bool> bClosed{false};
        // ClosedByAgent blocks, while the agent needs this thread to pump its messages, so the
        // wait runs on a thread of its own. It is joined before the result is checked and before
        // the peer is used again.
        std::thread watch([&] { bClosed = peer.ClosedByAgent(); });
        PumpMessagesUntil([&] { return bClosed.load(); }, std::chrono::seconds(10));
        watch.join();
        EXPECT_TRUE(bClosed);
        // The refused frame must not have moved the machine on to a connected phone.
        EXPECT_EQ(agent.StateMachine().GetCurrentState(), StateServiceEnabled);
    }
    EXPECT_TRUE(launchers.Starts().empty());
}

// The agent does not take a service whose end of the link belongs to
// another user, and goes on looking for its own: a listener that made its
// socket and then became user nobody answers any handshake rightly.
TEST(AgentFrames, ServiceOfAnotherUserIsRefused)
{
    // Only root can give a process another user's identity, so the case is skipped for everyone
    // else.
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    corvana::testing::ScopedRoot root(true);
    const std::string path = servicetest::FreeLinkPath();
    // Bound from its folder: a deep runtime folder's path does not fit an address.
    const std::string script = "import os,socket,struct\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "os.chdir('" +
                               std::filesystem::path(path).parent_path().string() +
                               "')\n"
                               "s.bind('" +
                               std::filesystem::path(path).filename().string() +
                               "')\n"
                               "os.setgid(65534);os.setuid(65534);s.listen(4)\n"
                               "print('ready',flush=True)\n"
                               "t=b'" +
                               std::string(kServiceToken) +
                               "\\x00'\n"
                               "while True:\n"
                               "  c,_=s.accept();c.settimeout(15)\n"
                               "  try:\n"
                               "    c.recv(45)\n"
                               "    c.sendall(struct.pack('<iH',1026,len(t))+t)\n"
                               "  except Exception: pass\n";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the writing end of the pipe, which carries its "ready".
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the writing end closed, a child that dies early makes the read below
    // return 0 and fail; with it open, the read would wait forever.
    close(out[1]);
    char ready[6] = {};
    // The word is printed after listen, so from here on the agent finds a socket that accepts
    // connections.
    ASSERT_GT(read(out[0], ready, 5), 0);
    close(out[0]);

    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    {
        // The inner block ends the agent while the listener still runs, so the agent is refusing a
        // live service during its whole life.
        CCorvaConnectAgent agent(AgentOptions{path, &launchers, &shell});
        ASSERT_TRUE(agent.Start());
        // Rounds fail one after another; none gets to the state machine.
        corvana::testing::DrainMessages();
        // Two seconds leave time for attempts to be made. What they posted is then handled, so a
        // wrongly accepted service would show in the state.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        corvana::testing::DrainMessages();
        EXPECT_EQ(agent.StateMachine().GetCurrentState(), StateInit);
    }
    kill(child, SIGTERM);
    // Collects the ended child, so that it does not remain as a zombie.
    waitpid(child, nullptr, 0);
}

TEST(AgentFrames, RoundsAfterFailedOnesWaitLongerUpToALimit)
{
    // The pause doubles from 2000 ms with each failed round: the fourth gives 16000, and the fifth
    // would give 32000 but is held at 30000. A count of 100 must not overflow on the way to the
    // limit, and 0 counts like the first round.
    const std::pair<int, long> pauses[] = {{1, 2000},  {2, 4000},  {3, 8000},    {4, 16000},
                                           {5, 30000}, {6, 30000}, {100, 30000}, {0, 2000}};
    for (const auto& [rounds, ms] : pauses)
    {
        EXPECT_EQ(CCorvaConnectClient::RetryPause(rounds).count(), ms) << rounds;
    }
}

// An agent that starts before its service (or whose service went away)
// keeps looking for it, and finds it once it is there.
TEST(AgentFrames, TheAgentKeepsLookingForItsService)
{
    corvana::testing::ScopedRoot root(true);
    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    const std::string link = servicetest::FreeLinkPath();
    CCorvaConnectAgent agent(AgentOptions{link, &launchers, &shell});
    // Start succeeds although nobody listens yet; the looking goes on in the background.
    ASSERT_TRUE(agent.Start());
    // A whole round of attempts fails before the service is there, and the
    // next round begins.
    constexpr const char* kAttemptFailed = "connect failed with error code";
    // Counts the failed attempts by their lines in the log, the one place where this case can see
    // them. A log not yet written counts as none.
    const auto failedAttempts = [&]
    {
        const std::string log = platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
        std::size_t count = 0;
        for (std::size_t at = log.find(kAttemptFailed); at != std::string::npos;
             at = log.find(kAttemptFailed, at + 1))
        {
            ++count;
        }
        return count;
    };
    // Polls the log while messages are pumped. The long limit leaves room for the pauses between
    // rounds.
    ASSERT_TRUE(PumpMessagesUntil([&] { return failedAttempts() >= 6; }, std::chrono::seconds(60)));
    EXPECT_EQ(agent.StateMachine().GetCurrentState(), StateInit);
    CCorvaConnectServer server(kNoRunLoop, link);
    ASSERT_TRUE(server.Start());
    // The agent may be in the middle of a pause when the server appears. A pause lasts 30 seconds
    // at most, so a minute is enough for the next round to begin.
    EXPECT_TRUE(PumpMessagesUntil(
        [&] { return agent.StateMachine().GetCurrentState() == StateServiceEnabled; },
        std::chrono::seconds(60)));
}
} // namespace
