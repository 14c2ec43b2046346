#include "platform/fs/paths.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/msg/session_bus.h"
#include "platform/msg/session_bus_frame.h"
#include "platform/net/local_socket.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::msg
{
namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::SpawnedProgram;
using namespace std::chrono_literals;

struct Heard
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
};

// A broadcast window on a thread of its own, as a program's hidden
// listener window is, writing down the registered messages it gets.
class BroadcastWindow
{
public:
    BroadcastWindow()
    {
        std::promise<DWORD> ready;
        m_thread = std::thread(
            [this, &ready]
            {
                HWND hwnd =
                    CreateHiddenWindow(&Procedure, this, nullptr, HiddenWindowKind::TopLevel);
                ready.set_value(GetCurrentThreadId());
                MSG msg;
                while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                {
                    if (!msg.hwnd && msg.message == kQuit)
                    {
                        break;
                    }
                    DispatchMessageW(&msg);
                }
                DestroyWindow(hwnd);
            });
        m_threadId = ready.get_future().get();
    }
    ~BroadcastWindow()
    {
        PostThreadMessageW(m_threadId, kQuit, 0, 0);
        m_thread.join();
    }

    // True once the message came; false at the deadline.
    bool WaitFor(UINT message, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout,
                                  [&]
                                  {
                                      return std::any_of(m_heard.begin(), m_heard.end(),
                                                         [&](const Heard& h)
                                                         { return h.message == message; });
                                  });
    }
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_heard.size() >= count; });
    }
    std::vector<Heard> Messages()
    {
        std::lock_guard guard(m_lock);
        return m_heard;
    }

private:
    static constexpr UINT kQuit = WM_APP + 0x3FE;

    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
        {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<BroadcastWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message >= MAXINTATOM)
        {
            {
                std::lock_guard guard(self->m_lock);
                self->m_heard.push_back({message, wParam, lParam});
            }
            self->m_changed.notify_all();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::thread m_thread;
    DWORD m_threadId = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Heard> m_heard;
};

std::vector<std::string> PeerCommand(std::vector<std::string> args)
{
    args.insert(args.begin(), (fs::ExecutableFolder() / "session_bus_peer").string());
    return args;
}

// A second process listening for the names; started once it is ready.
std::unique_ptr<SpawnedProgram> StartListener(const std::vector<std::string>& names)
{
    std::vector<std::string> args = {"listen"};
    args.insert(args.end(), names.begin(), names.end());
    auto peer = std::make_unique<SpawnedProgram>(PeerCommand(args));
    EXPECT_EQ(peer->ReadLine(), "ready");
    return peer;
}

// Runs the peer to its end; its exit code.
// A peer that posts thousands of messages to a stopped listener may take
// long on a loaded machine under the sanitizers.
std::optional<int> RunPeer(const std::vector<std::string>& args)
{
    SpawnedProgram peer(PeerCommand(args));
    return peer.Wait(std::chrono::minutes(2));
}

// What the peer printed up to its "end" line (included).
std::vector<std::string> LinesToEnd(SpawnedProgram& peer)
{
    std::vector<std::string> lines;
    while (std::optional<std::string> line = peer.ReadLine())
    {
        lines.push_back(*line);
        if (line->starts_with("end "))
        {
            break;
        }
    }
    return lines;
}

// The sockets in the bus folder of processes whose id is given.
std::vector<stdfs::path> SocketsOf(pid_t pid)
{
    std::vector<stdfs::path> found;
    const std::string prefix = std::to_string(pid) + "-";
    for (const auto& entry : stdfs::directory_iterator(*SessionBusFolder()))
    {
        if (entry.path().filename().string().starts_with(prefix))
        {
            found.push_back(entry.path());
        }
    }
    return found;
}

UINT Register(const char16_t* name)
{
    return RegisterWindowMessageW(name);
}

class SessionBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Our numbers for the names differ from the peers', which register
        // them first.
        Register(u"CorvanaBusTest.Filler");
        m_arrival = Register(u"CorvanaBusTest.Arrival");
        m_end = Register(u"CorvanaBusTest.End");
    }

    corvana::testing::ScopedRoot m_root{true}; // a program folder for the peers' log settings
    BroadcastWindow m_window;
    UINT m_arrival = 0;
    UINT m_end = 0;
};

TEST_F(SessionBusTest, ABroadcastReachesAnotherProcessAsItsOwnNumberWithItsWords)
{
    struct Case
    {
        WPARAM wParam;
        LPARAM lParam;
    };
    const std::vector<Case> cases = {
        {0, 0},
        {std::numeric_limits<WPARAM>::max(), -1},
        {0x123456789ABCull, std::numeric_limits<LPARAM>::min()},
    };
    std::vector<Heard> expected;
    for (const Case& c : cases)
    {
        // The peer spells the name in another case: names match without regard to it.
        EXPECT_EQ(RunPeer({"post", "corvanabustest.ARRIVAL", std::to_string(c.wParam),
                           std::to_string(c.lParam)}),
                  0);
        expected.push_back({m_arrival, c.wParam, c.lParam});
    }
    ASSERT_TRUE(m_window.WaitForCount(cases.size()));
    EXPECT_EQ(m_window.Messages(), expected);
}

TEST_F(SessionBusTest, OnlyRegisteredMessagesCrossAndOnlyToProcessesThatRegisteredThem)
{
    auto peer = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    const UINT onlyOurs = Register(u"CorvanaBusTest.OnlyOurs");
    const ATOM stringAtom = GlobalAddAtomW(u"CorvanaBusTest.JustAnAtom");
    PostMessageW(HWND_BROADCAST, onlyOurs, 1, 1);
    PostMessageW(HWND_BROADCAST, stringAtom, 2, 2);
    PostMessageW(HWND_BROADCAST, WM_USER + 5, 3, 3);
    PostMessageW(HWND_BROADCAST, m_arrival, 4, 40);
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(LinesToEnd(*peer),
              (std::vector<std::string>{"CorvanaBusTest.Arrival 4 40", "end 1"}));
    // Our own broadcast windows get the broadcast too, each once.
    ASSERT_TRUE(m_window.WaitFor(m_end));
    EXPECT_EQ(m_window.Messages(),
              (std::vector<Heard>{
                  {onlyOurs, 1, 1}, {stringAtom, 2, 2}, {m_arrival, 4, 40}, {m_end, 0, 0}}));
    GlobalDeleteAtom(stringAtom);
}

TEST_F(SessionBusTest, SendMessageToBroadcastIsPostedToOtherProcesses)
{
    auto peer = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    SendMessageW(HWND_BROADCAST, m_arrival, 7, 8);
    // Our own window has handled it by now; the other process gets it posted.
    EXPECT_EQ(m_window.Messages(), (std::vector<Heard>{{m_arrival, 7, 8}}));
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(LinesToEnd(*peer), (std::vector<std::string>{"CorvanaBusTest.Arrival 7 8", "end 1"}));
}

// A listener that reads nothing (a stopped process) fills its share of the
// sender's buffer; from then on its messages are dropped, the sender goes
// on at once and every other listener still gets everything.
TEST_F(SessionBusTest, AStoppedListenerNeverHoldsUpTheSenderOrTheOtherListeners)
{
    auto stopped = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    auto healthy = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    stopped->Signal(SIGSTOP);
    constexpr int kBatches = 80;
    constexpr int kBatch = 50;
    for (int batch = 0; batch < kBatches; ++batch)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            PostMessageW(HWND_BROADCAST, m_arrival, static_cast<WPARAM>(batch * kBatch + i), 0);
        }
        for (int i = 0; i < kBatch; ++i)
        {
            ASSERT_EQ(healthy->ReadLine(),
                      "CorvanaBusTest.Arrival " + std::to_string(batch * kBatch + i) + " 0");
        }
    }
    stopped->Signal(SIGCONT);
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(healthy->ReadLine(), "end " + std::to_string(kBatches * kBatch));

    // The stopped one has what fitted, in order, then what was sent once
    // it caught up: the end may take a few tries.
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           (lines.empty() || !lines.back().starts_with("end ")))
    {
        PostMessageW(HWND_BROADCAST, m_end, 0, 0);
        while (std::optional<std::string> line = stopped->ReadLine(200ms))
        {
            lines.push_back(*line);
            if (line->starts_with("end "))
            {
                break;
            }
        }
    }
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(lines.back().starts_with("end "));
    const std::size_t got = lines.size() - 1;
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, static_cast<std::size_t>(kBatches * kBatch));
    for (std::size_t i = 0; i < got; ++i)
    {
        EXPECT_EQ(lines[i], "CorvanaBusTest.Arrival " + std::to_string(i) + " 0");
    }
}

// A sender logs, once, that a listener does not keep up, not once per
// message it drops.
TEST_F(SessionBusTest, DroppingIsLoggedOnceForARunOfDrops)
{
    const stdfs::path log = m_root.Root() / "logs" / "bus.log";
    std::ofstream(m_root.ProgramFolder() / "Ledgerline.ini")
        << "[Global]\nState=On\nOutput=File\n[File]\nPath=" << log.string()
        << "\n[Module]\nMessageBus=Info\n";
    auto stopped = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    stopped->Signal(SIGSTOP);
    EXPECT_EQ(RunPeer({"post", "CorvanaBusTest.Arrival", "1", "2", "3000"}), 0);
    stopped->Signal(SIGCONT);

    std::ifstream in(log, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    std::size_t drops = 0;
    for (std::size_t at = 0; (at = text.find(u"does not keep up", at)) != std::u16string::npos;
         ++at)
    {
        ++drops;
    }
    EXPECT_EQ(drops, 1u) << "log: " << bytes.size() << " bytes";
}

TEST_F(SessionBusTest, ADeadListenersSocketIsRemovedAndTheOthersStillHear)
{
    pid_t deadPid = 0;
    {
        auto dead = StartListener({"CorvanaBusTest.End"});
        deadPid = dead->Pid();
        dead->Signal(SIGKILL);
        EXPECT_EQ(dead->Wait(), std::nullopt);
    }
    ASSERT_EQ(SocketsOf(deadPid).size(), 1u); // it had no chance to remove it
    auto alive = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    PostMessageW(HWND_BROADCAST, m_arrival, 5, 6);
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(LinesToEnd(*alive),
              (std::vector<std::string>{"CorvanaBusTest.Arrival 5 6", "end 1"}));
    EXPECT_TRUE(SocketsOf(deadPid).empty());
}

// A runtime folder deeper than a socket's address holds still carries the
// bus (the folder cache's fallback below a long home).
TEST_F(SessionBusTest, ABroadcastCrossesARuntimeFolderTooDeepForASocketAddress)
{
    const stdfs::path deep = m_root.Root() / std::string(120, 'd');
    stdfs::create_directories(deep);
    const corvana::testing::ScopedRoot root(true, deep);
    ASSERT_GT(SessionBusFolder()->native().size(), 108u);
    auto peer = StartListener({"CorvanaBusTest.End", "CorvanaBusTest.Arrival"});
    ASSERT_EQ(SocketsOf(peer->Pid()).size(), 1u);
    PostMessageW(HWND_BROADCAST, m_arrival, 7, 8);
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(LinesToEnd(*peer), (std::vector<std::string>{"CorvanaBusTest.Arrival 7 8", "end 1"}));
}

TEST_F(SessionBusTest, AListenerRemovesItsSocketWhenItEnds)
{
    auto peer = StartListener({"CorvanaBusTest.End"});
    ASSERT_EQ(SocketsOf(peer->Pid()).size(), 1u);
    PostMessageW(HWND_BROADCAST, m_end, 0, 0);
    EXPECT_EQ(LinesToEnd(*peer), std::vector<std::string>{"end 0"});
    EXPECT_EQ(peer->Wait(), 0);
    EXPECT_TRUE(SocketsOf(peer->Pid()).empty());
}

TEST_F(SessionBusTest, TheBusFolderIsThisUsersPrivateFolderOrNone)
{
    const std::optional<stdfs::path> folder = SessionBusFolder();
    ASSERT_TRUE(folder);
    struct stat info
    {
    };
    ASSERT_EQ(lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(SocketsOf(getpid()).size(), 1u);

    ASSERT_EQ(chmod(folder->c_str(), 0755), 0);
    EXPECT_EQ(SessionBusFolder(), std::nullopt);
    chmod(folder->c_str(), 0700);
}

// Frames that are not whole, well-formed frames are dropped one by one; the
// connection that carried them still delivers what follows.
TEST_F(SessionBusTest, MalformedFramesAreDroppedAndTheConnectionGoesOn)
{
    const std::vector<stdfs::path> own = SocketsOf(getpid());
    ASSERT_EQ(own.size(), 1u);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(platform::net::ConnectLocalSocket(fd, own[0]), 0);

    const std::string good = detail::EncodeBusFrame("CorvanaBusTest.Arrival", 9, 10);
    std::string badMagic = good;
    badMagic[0] ^= 0x55;
    std::string longerName = good;
    longerName[4] = static_cast<char>(longerName[4] + 1);
    const std::vector<std::string> bad = {
        good.substr(0, 10),                       // cut short
        badMagic,                                 // not ours
        longerName,                               // claims more than it has
        detail::EncodeBusFrame("", 1, 1),         // no name
        detail::EncodeBusFrame("\xff\xfe", 1, 1), // no UTF-8
        detail::EncodeBusFrame(std::string(detail::kMaxBusName + 1, 'a'), 1, 1), // too big
    };
    for (const std::string& frame : bad)
    {
        ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }
    ASSERT_EQ(send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
    close(fd);
    ASSERT_TRUE(m_window.WaitFor(m_arrival));
    EXPECT_EQ(m_window.Messages(), (std::vector<Heard>{{m_arrival, 9, 10}}));
}

// Only a root test run can make a process of another user that still gets
// through the folder's permissions; then only the peer check stops it.
class ForeignPeerTest : public SessionBusTest
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
        {
            GTEST_SKIP() << "needs root to act as another user";
        }
        SessionBusTest::SetUp();
    }
    static constexpr const char* kNobody = "65534";
};

TEST_F(ForeignPeerTest, FramesFromAnotherUserAreRefused)
{
    const std::vector<stdfs::path> own = SocketsOf(getpid());
    ASSERT_EQ(own.size(), 1u);
    Register(u"CorvanaBusTest.Foreign"); // so that it would be posted, were it let in
    EXPECT_EQ(
        RunPeer({"foreign-send", kNobody, own[0].string(), "CorvanaBusTest.Foreign", "1", "2"}), 0);
    // A later peer of our own is accepted after it.
    EXPECT_EQ(RunPeer({"post", "CorvanaBusTest.Arrival", "3", "4"}), 0);
    ASSERT_TRUE(m_window.WaitFor(m_arrival));
    EXPECT_EQ(m_window.Messages(), (std::vector<Heard>{{m_arrival, 3, 4}}));
}

TEST_F(ForeignPeerTest, AListenerOfAnotherUserGetsNothing)
{
    SpawnedProgram peer(PeerCommand({"foreign-listen", kNobody, SessionBusFolder()->string()}));
    ASSERT_EQ(peer.ReadLine(), "ready");
    PostMessageW(HWND_BROADCAST, m_arrival, 1, 2);
    EXPECT_EQ(peer.ReadLine(), "received 0"); // connected, checked, closed unwritten
    EXPECT_EQ(peer.Wait(), 0);
}
} // namespace
} // namespace platform::msg
