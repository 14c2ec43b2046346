// Agents one after another at the service's end of the agent link: each
// connects, sends its handshake and waits for the service's answer, as the
// tray agent does (and as every user's agent does after a log-in or a
// service restart), 20 and 200 of them in a row. Reported per handshake.
// The anchor is the floor: the same connections and bytes against a bare
// server that answers each handshake at once. The service's settling pause
// after each handshake must hold up neither the next accept nor its read.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/tests/agent_peer.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
// The service's run loop is not part of this: what it would post goes nowhere.
constexpr DWORD kNoRunLoop = 0x7FFFFFF0;

// Accepts one connection after another, reads a handshake frame and
// answers it with the service's.
class BareServer
{
public:
    explicit BareServer(const std::string& path)
    {
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        path.copy(at.sun_path, sizeof at.sun_path - 1);
        bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(m_listen, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~BareServer()
    {
        m_bStop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }

private:
    void Serve()
    {
        const std::vector<char> answer = FrameCodec::Encode(
            {E_ServiceHandShake,
             std::vector<BYTE>(kServiceToken, kServiceToken + sizeof kServiceToken)});
        while (!m_bStop)
        {
            const int peer = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
            {
                continue;
            }
            char handshake[FrameCodec::kHeaderSize + sizeof kAgentToken];
            std::size_t got = 0;
            while (got < sizeof handshake)
            {
                const ssize_t n = recv(peer, handshake + got, sizeof handshake - got, 0);
                if (n <= 0)
                {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            (void)!send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(peer);
        }
    }

    int m_listen = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Seconds per handshake of `agents` agents in a row; 0 when one went unanswered.
double AgentsInARow(const std::string& path, int agents)
{
    const auto start = Clock::now();
    for (int i = 0; i < agents; ++i)
    {
        servicetest::Peer agent(path);
        agent.Handshake();
        const auto answer = agent.Receive(10000);
        if (!answer || answer->type != E_ServiceHandShake)
        {
            return 0;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / agents;
}

void Handshakes(benchmark::State& state, int agents)
{
    corvana::testing::ScopedRoot root(true);
    const std::string served = servicetest::FreeLinkPath();
    const std::string bare = servicetest::FreeLinkPath();
    CCorvaConnectServer server(kNoRunLoop, served);
    if (!server.Start())
    {
        state.SkipWithError("no link server");
        return;
    }
    BareServer floor(bare);
    bool bUnanswered = false;
    auto timed = [&](const std::string& path)
    {
        const double seconds = AgentsInARow(path, agents);
        bUnanswered = bUnanswered || seconds == 0;
        return seconds;
    };
    corvana::testing::RunAgainstAnchor(
        state, [&] { return timed(served); }, [&] { return timed(bare); });
    state.counters["agents"] = agents;
    state.counters["all_min_s"] = state.counters["min_ms"] * agents / 1e3;
    if (bUnanswered)
    {
        state.SkipWithError("an agent went unanswered");
    }
}

[[maybe_unused]] const bool g_registered = []
{
    for (const int agents : {20, 200})
    {
        benchmark::RegisterBenchmark(("AgentHandshakes/" + std::to_string(agents)).c_str(),
                                     [agents](benchmark::State& state)
                                     { Handshakes(state, agents); })
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
