// The tray agent's speed and size: the time from a phone-connected frame of
// the service's link server to the launcher being called (against the same
// frame read back over a bare loopback connection), with the agent's
// settings file on the real disk and on tmpfs; and the agent program's
// resident memory while idle with its icon shown in an XEmbed tray on a
// display of its own.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/CorvaConnectServer.h"
#include "helper/service/tests/agent_peer.h"
#include "platform/fs/paths.h"
#include "platform/msg/queue.h"
#include "platform/sync/wait.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/message_pump.h"
#include "testing/xvfb_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same 74 bytes through a bare loopback connection: write, read back.
class BareLink
{
public:
    // A socketpair gives two stream sockets that are already connected, so the measured time holds
    // no connecting or accepting. What is written to m_a comes out of m_b.
    BareLink()
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        m_a = pair[0];
        m_b = pair[1];
    }
    ~BareLink()
    {
        close(m_a);
        close(m_b);
    }
    // Building the frame stays outside the measured time; only the send and the reading back
    // count. The first six bytes stand where a frame header would be and stay zero, as nobody
    // parses them here.
    double RoundTrip()
    {
        const PhoneConnectedInfo info = agenttest::Phone(E_MODEM, TSY_DVK_TYPE);
        char frame[6 + sizeof info] = {};
        std::memcpy(frame + 6, &info, sizeof info);
        const auto start = Clock::now();
        send(m_a, frame, sizeof frame, 0);
        std::size_t got = 0;
        char in[sizeof frame];
        // A stream socket may hand over fewer bytes than asked for, so the loop reads until the
        // whole frame is in.
        while (got < sizeof frame)
        {
            got += static_cast<std::size_t>(recv(m_b, in + got, sizeof in - got, 0));
        }
        return Seconds(start);
    }

private:
    int m_a = -1;
    int m_b = -1;
};

// Each measured round is one full connection of the phone: connected frame, launcher called,
// disconnected frame, icon hidden. Launchers and shell are declared before the agent, which holds
// pointers to them, and the agent before its end is destroyed ahead of the server.
void FrameToLauncher(benchmark::State& state, std::filesystem::path folder)
{
    folder /= "agent-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The program folder is set before the server and agent exist, so that the settings file
    // written further down lies on the disk being measured.
    setenv("CORVANA_PROGRAM_DIR", folder.c_str(), 1);
    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    launchers.bInstalled = true;
    const std::string link = servicetest::FreeLinkPath();
    CCorvaConnectServer server(0x7FFFFFF0, link);
    if (!server.Start())
    {
        state.SkipWithError("no link server");
        return;
    }
    CCorvaConnectAgent agent(AgentOptions{link, &launchers, &shell});
    agent.Start();
    // The agent must have finished its handshake before the first round, or that round would also
    // time the connecting.
    corvana::testing::PumpMessagesUntil(
        [&] { return agent.StateMachine().GetCurrentState() == StateServiceEnabled; });
    // The key is the default one of agenttest::Phone, so the agent finds this choice for the
    // phone. Choice 1 with E_MODEM, TSY_DVK_TYPE and an installed program leads to one start of
    // "TSY", which ends the measured wait.
    WriteLaunchApp("SERIAL42", 1);
    BareLink bare;
    const PhoneConnectedInfo info = agenttest::Phone(E_MODEM, TSY_DVK_TYPE);
    auto subject = [&]
    {
        const std::size_t before = launchers.Starts().size();
        const auto start = Clock::now();
        static_cast<void>(server.SendPhoneConnected(info));
        // The program's own loop: it sleeps until the frame's message comes.
        MSG msg;
        while (launchers.Starts().size() == before &&
               platform::msg::GetMessageW(&msg, nullptr, 0, 0) > 0)
        {
            platform::msg::DispatchMessageW(&msg);
        }
        // The time is taken before the phone is sent away, so the cleanup of the round is not part
        // of the result.
        const double seconds = Seconds(start);
        // The count is read before the disconnected frame goes out; read afterwards, it could
        // already include the hide that is waited for, and the wait would run to its limit.
        // Waiting for the hide matters because a launch happens once per connection: the next
        // round needs a new one.
        const int hides = shell.Read(&agenttest::RecordingShell::nHides);
        static_cast<void>(server.SendPhoneDisconnected(PhoneDisconnectedInfo{}));
        corvana::testing::PumpMessagesUntil(
            [&] { return shell.Read(&agenttest::RecordingShell::nHides) > hides; });
        return seconds;
    };
    corvana::testing::RunAgainstAnchor(state, subject, [&] { return bare.RoundTrip(); });
    unsetenv("CORVANA_PROGRAM_DIR");
    std::filesystem::remove_all(folder);
}

// A field of /proc/<pid>/<file> in KiB ("VmRSS", "RssAnon", "RssFile" of
// status; "Pss" of smaps_rollup: the shared libraries' pages divided among
// the processes that map them).
long StatusKiB(pid_t pid, const std::string& field, const char* file = "status")
{
    // The colon belongs to the match: "Pss" must not take a line such as "Pss_Anon:". For "VmRSS:
    // 5120 kB" the rest after the colon goes to stol, which skips the blanks, stops at the unit
    // and gives 5120. A process that has ended, or a missing field, gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field + ":", 0) == 0)
        {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// The program as the user's session runs it, on the user's own link.
void IdleResidentMemory(benchmark::State& state)
{
    // Memory is read once from a real agent process, not timed. Server, display, tray and agent
    // are started in this order, since the agent needs the first three to connect and show its
    // icon.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "agent-bench-rss";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("CORVANA_PROGRAM_DIR", folder.c_str(), 1);
    CCorvaConnectServer server(0x7FFFFFF0);
    const bool bServing = server.Start();
    const corvana::testing::XvfbServer xvfb("800x600x24");
    const bool bDisplay = xvfb.Running();
    const std::string display = "DISPLAY=" + xvfb.Display();
    const pid_t trayer = corvana::testing::StartQuietProgram(
        {"trayer", "--edge", "top", "--widthtype", "request"}, {display});
    // The tray gets half a second to come up on the new display before the agent looks for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string program = (platform::fs::ExecutableFolder() / "CorvaHelperAgent").string();
    // The xcb platform puts the agent on the display made here, and the bus address leads nowhere,
    // so the agent cannot reach the session bus of the user running the benchmark.
    const pid_t agent = corvana::testing::StartQuietProgram(
        {program},
        {display, "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    long kib = 0;
    if (bServing && bDisplay && agent > 0)
    {
        // Waits for the agent's handshake in up to 100 steps of 100 ms, about 10 seconds, and ends
        // at the first success.
        for (int i = 0; i < 100 && platform::sync::WaitForSingleObject(server.GetHandshakeEvent(),
                                                                       100) != WAIT_OBJECT_0;
             ++i)
        {
        }
        // A diagnostic connection makes the agent show its icon but starts no program, so the
        // agent is idle again after the three seconds of waiting.
        PhoneConnectedInfo info = agenttest::Phone(E_DIAG, TSY_DVK_TYPE);
        static_cast<void>(server.SendPhoneConnected(info));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        kib = StatusKiB(agent, "VmRSS");
        state.counters["anon_MiB"] = static_cast<double>(StatusKiB(agent, "RssAnon")) / 1024.0;
        state.counters["file_MiB"] = static_cast<double>(StatusKiB(agent, "RssFile")) / 1024.0;
        state.counters["pss_MiB"] =
            static_cast<double>(StatusKiB(agent, "Pss", "smaps_rollup")) / 1024.0;
    }
    // The loop must run for the library to report anything; the one second it sets is a filler,
    // and the results are in the counters.
    for (auto _ : state)
    {
        state.SetIterationTime(1);
    }
    state.counters["resident_MiB"] = static_cast<double>(kib) / 1024.0;
    // Zero remains when the server, display or agent failed to start, or when the agent had ended
    // by the time its status was read.
    if (kib == 0)
    {
        state.SkipWithError("the agent did not come up (the user's link in use, or no display)");
    }
    for (const pid_t pid : {agent, trayer})
    {
        corvana::testing::StopProgram(pid);
    }
    unsetenv("CORVANA_PROGRAM_DIR");
    std::filesystem::remove_all(folder);
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. FrameToLauncher gets one entry per folder, with a fixed 200 rounds.
[[maybe_unused]] const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("FrameToLauncher/" + folder.label).c_str(), FrameToLauncher,
                                     folder.path)
            ->UseManualTime()
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("IdleResidentMemory", IdleResidentMemory)
        ->UseManualTime()
        ->Iterations(1);
    return true;
}();
} // namespace
