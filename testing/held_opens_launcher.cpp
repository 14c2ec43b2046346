// Starts a program under a system call filter that hands each of its opens
// to the test (testing/held_opens.h), which may hold those of a file:
//
//   held_opens_launcher <program> [<argument>...]
//
// with the test's socket on descriptor 3. The filter's descriptor goes to
// the test before the program starts; where the kernel refuses the filter
// the test is told so, and the program is not started (exit code 69).

#include "testing/held_opens.h"
#include "testing/syscall_filter.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Tells the test whether the filter is on, handing it the filter's descriptor.
bool Tell(int socket, int listener)
{
    char byte = listener >= 0 ? 'y' : 'n';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (listener >= 0)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    }
    return sendmsg(socket, &message, MSG_NOSIGNAL) == 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: held_opens_launcher <program> [<argument>...]\n");
        return 64;
    }
    using corvana::testing::syscall_filter::Rule;
    constexpr unsigned kToTheTest = SECCOMP_RET_USER_NOTIF;
    const int listener = corvana::testing::syscall_filter::InstallWithListener({
#ifdef SYS_open
        Rule{SYS_open, kToTheTest},
#endif
        Rule{SYS_openat, kToTheTest},
        Rule{SYS_openat2, kToTheTest},
    });
    const int socket = corvana::testing::HeldOpens::kLauncherSocket;
    const bool told = Tell(socket, listener);
    close(socket);
    if (listener < 0 || !told)
    {
        std::fprintf(stderr, "held_opens_launcher: the filter of opens could not be put on: %s\n",
                     std::strerror(errno));
        return 69;
    }
    close(listener);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "held_opens_launcher: %s cannot be started: %s\n", argv[1],
                 std::strerror(errno));
    return 127;
}
