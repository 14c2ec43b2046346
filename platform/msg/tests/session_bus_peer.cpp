// A second process of the session for the bus tests, started by them with
// their environment (so it shares their runtime folder). It reports on its
// standard output, one line per event.
//
//   session_bus_peer post|send <name> <wParam> <lParam> [count]
//       registers the name and posts (or sends) it to HWND_BROADCAST.
//   session_bus_peer listen <end name> [name ...]
//       registers the names, makes a broadcast window and prints "ready";
//       then "<name> <wParam> <lParam>" for each registered message and
//       "message <number> <wParam>" for any other message from WM_USER up,
//       until the end name comes: "end <messages before it>", exit 0.
//   session_bus_peer foreign-send <uid> <socket> <name> <wParam> <lParam>
//   session_bus_peer foreign-listen <uid> <folder>
//       (run as root) become another user who can still reach the private
//       folder, then send one well-formed frame to the socket (exit 0 also
//       when the listener closed the connection first), or listen in
//       the folder and print "ready", then "received <bytes>" for the first
//       connection's first read.

#include "platform/base/text.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/msg/session_bus_frame.h"
#include "platform/net/local_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using namespace platform::msg;

std::u16string Wide(const char* text)
{
    return platform::base::Utf8ToUtf16(text);
}

struct Listener
{
    std::map<UINT, std::string> names;
    UINT end = 0;
    unsigned long long count = 0;
};
Listener g_listener;

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_listener.end)
    {
        std::printf("end %llu\n", g_listener.count);
        std::fflush(stdout);
        std::exit(0);
    }
    if (auto it = g_listener.names.find(message); it != g_listener.names.end())
    {
        ++g_listener.count;
        std::printf("%s %llu %lld\n", it->second.c_str(), static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
        std::fflush(stdout);
        return 0;
    }
    if (message >= WM_USER)
    {
        ++g_listener.count;
        std::printf("message %u %llu\n", message, static_cast<unsigned long long>(wParam));
        std::fflush(stdout);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Listen(int argc, char** argv)
{
    g_listener.end = RegisterWindowMessageW(Wide(argv[2]).c_str());
    for (int i = 3; i < argc; ++i)
    {
        g_listener.names[RegisterWindowMessageW(Wide(argv[i]).c_str())] = argv[i];
    }
    if (!CreateHiddenWindow(&Procedure, nullptr, nullptr, HiddenWindowKind::TopLevel))
    {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        DispatchMessageW(&msg);
    }
    return 3;
}

int Broadcast(int argc, char** argv)
{
    const bool send = std::string(argv[1]) == "send";
    const UINT message = RegisterWindowMessageW(Wide(argv[2]).c_str());
    const WPARAM wParam = std::strtoull(argv[3], nullptr, 0);
    const LPARAM lParam = std::strtoll(argv[4], nullptr, 0);
    const long count = argc > 5 ? std::strtol(argv[5], nullptr, 0) : 1;
    for (long i = 0; i < count; ++i)
    {
        if (send)
        {
            SendMessageW(HWND_BROADCAST, message, wParam, lParam);
        }
        else
        {
            PostMessageW(HWND_BROADCAST, message, wParam, lParam);
        }
    }
    std::printf("sent\n");
    return 0;
}

// Another user's process that still gets through the folder's permissions,
// so that only the peer check can stop it.
bool BecomeOtherUser(const char* uidText)
{
    const auto uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 0));
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].permitted = data[0].effective = 1u << CAP_DAC_OVERRIDE;
    return prctl(PR_SET_KEEPCAPS, 1) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0 && syscall(SYS_capset, &header, data) == 0 &&
           geteuid() == uid;
}

int ForeignSend(char** argv)
{
    if (!BecomeOtherUser(argv[2]))
    {
        return 4;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (platform::net::ConnectLocalSocket(fd, argv[3]) != 0)
    {
        return 5;
    }
    const std::string frame = detail::EncodeBusFrame(argv[4], std::strtoull(argv[5], nullptr, 0),
                                                     std::strtoll(argv[6], nullptr, 0));
    // The listener may have refused and closed the connection already.
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    {
        return errno == EPIPE || errno == ECONNRESET ? 0 : 6;
    }
    return 0;
}

int ForeignListen(char** argv)
{
    if (!BecomeOtherUser(argv[2]))
    {
        return 4;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const std::string path =
        std::string(argv[3]) + "/" + std::to_string(getpid()) + "-foreign.sock";
    if (platform::net::BindLocalSocket(fd, path) != 0 || listen(fd, 4) != 0)
    {
        return 5;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 20000) != 1)
    {
        return 6;
    }
    const int connection = accept(fd, nullptr, nullptr);
    char buffer[1024];
    const ssize_t size = recv(connection, buffer, sizeof buffer, 0);
    std::printf("received %zd\n", size);
    unlink(path.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "post" || mode == "send") && argc >= 5)
    {
        return Broadcast(argc, argv);
    }
    if (mode == "listen" && argc >= 3)
    {
        return Listen(argc, argv);
    }
    if (mode == "foreign-send" && argc == 7)
    {
        return ForeignSend(argv);
    }
    if (mode == "foreign-listen" && argc == 4)
    {
        return ForeignListen(argv);
    }
    std::fprintf(stderr, "usage: see the top of session_bus_peer.cpp\n");
    return 1;
}
