#pragma once

// A program's opens of a file, held by the test until it lets them go, so
// that a test holds a reader in the middle of its job (a library read, a
// copy) instead of hoping the machine is slow enough to meet it there.
//
// The program starts through the launcher (testing/held_opens_launcher.cpp),
// which puts a system call filter on it that hands each of its opens (and
// those of the programs it starts) to this object. Every open goes on at
// once, but an open of a file of the held name waits while the hold lasts.
// Not held: a file reached without an open of its name (a descriptor the
// program had before the hold). Cost: each open of the program is a round
// trip through the test's thread. The object must outlive the programs
// started through it: once it is gone, their opens fail (ENOSYS). Needs a
// kernel of 5.5 or later (Debian 12 has 6.1).

#include "testing/wait_until.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvana::testing
{
class HeldOpens
{
public:
    // The descriptor the launcher finds its socket on.
    static constexpr int kLauncherSocket = 3;

    HeldOpens()
    {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
        {
            m_ours = ends[0];
            // Never the launcher's own number: a start's copy onto it
            // would keep it closed at the program's start.
            m_theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, kLauncherSocket + 1);
            close(ends[1]);
        }
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        seccomp_notif_sizes sizes{};
        if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) == 0)
        {
            m_notifSize = std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
            m_respSize =
                std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp));
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~HeldOpens()
    {
        m_stop = true;
        Wake();
        m_thread.join();
        for (int listener : m_listeners)
        {
            close(listener);
        }
        for (int fd : {m_ours, m_theirs, m_wake})
        {
            if (fd >= 0)
            {
                close(fd);
            }
        }
    }
    HeldOpens(const HeldOpens&) = delete;
    HeldOpens& operator=(const HeldOpens&) = delete;

    // The launcher's path, to go before the program's words.
    static std::string Launcher()
    {
        return std::string(CORVANA_TEST_MODULE_DIR) + "/held_opens_launcher";
    }
    // The socket the launcher of the next start must find as kLauncherSocket.
    int LauncherSocket() const { return m_theirs; }

    // After a start through the launcher: its filter taken in; false when
    // the launcher could not put it on (it then ends without the program).
    bool TakeFilter(std::chrono::milliseconds limit = kPatience)
    {
        pollfd ready{m_ours, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(limit.count())) != 1)
        {
            return false;
        }
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(m_ours, &message, MSG_CMSG_CLOEXEC) != 1 || byte != 'y')
        {
            return false;
        }
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
        {
            return false;
        }
        int listener = -1;
        std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
        {
            std::lock_guard guard(m_lock);
            m_listeners.push_back(listener);
        }
        Wake();
        return true;
    }

    // From now on an open of a file of that name (its last part) waits.
    void Hold(const std::string& fileName)
    {
        std::lock_guard guard(m_lock);
        m_held = fileName;
    }
    // Whether an open of the held file waits, waiting for one up to the limit.
    bool WaitUntilHeld(std::chrono::milliseconds limit = kPatience) const
    {
        return WaitUntil(
            [&]
            {
                std::lock_guard guard(m_lock);
                return !m_waiting.empty();
            },
            limit);
    }
    // The opens held go on, and the file's opens are no longer held.
    void Release()
    {
        {
            std::lock_guard guard(m_lock);
            m_held.clear();
            m_released = true;
        }
        Wake();
    }

private:
    struct Waiting
    {
        int listener;
        __u64 id;
    };

    void Wake() const
    {
        const std::uint64_t one = 1;
        static_cast<void>(write(m_wake, &one, sizeof one));
    }

    // Hands each open on, keeping back those of the held file.
    void Serve()
    {
        std::vector<char> request(m_notifSize);
        while (!m_stop)
        {
            std::vector<pollfd> watched{{m_wake, POLLIN, 0}};
            {
                std::lock_guard guard(m_lock);
                for (int listener : m_listeners)
                {
                    watched.push_back({listener, POLLIN, 0});
                }
            }
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            {
                return;
            }
            if (watched[0].revents & POLLIN)
            {
                std::uint64_t count = 0;
                static_cast<void>(read(m_wake, &count, sizeof count));
                LetGoIfReleased();
            }
            for (std::size_t i = 1; i < watched.size(); ++i)
            {
                if (watched[i].revents & POLLIN)
                {
                    Take(watched[i].fd, request);
                }
                else if (watched[i].revents & (POLLHUP | POLLERR))
                {
                    // Every process of that start has ended.
                    Forget(watched[i].fd);
                }
            }
        }
    }

    void Take(int listener, std::vector<char>& request)
    {
        std::fill(request.begin(), request.end(), 0);
        auto* notice = reinterpret_cast<seccomp_notif*>(request.data());
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, notice) != 0)
        {
            return; // the caller went (a signal) before it was read
        }
        const bool plainOpen =
#ifdef SYS_open
            notice->data.nr == SYS_open;
#else
            false;
#endif
        const std::string path =
            PathIn(notice->pid, plainOpen ? notice->data.args[0] : notice->data.args[1]);
        std::lock_guard guard(m_lock);
        const std::string leaf = path.substr(path.find_last_of('/') + 1);
        if (!m_held.empty() && leaf == m_held &&
            ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &notice->id) == 0)
        {
            m_waiting.push_back({listener, notice->id});
            return;
        }
        GoOn(listener, notice->id);
    }

    void LetGoIfReleased()
    {
        std::lock_guard guard(m_lock);
        if (!std::exchange(m_released, false))
        {
            return;
        }
        for (const Waiting& waiting : m_waiting)
        {
            GoOn(waiting.listener, waiting.id);
        }
        m_waiting.clear();
    }

    void Forget(int listener)
    {
        std::lock_guard guard(m_lock);
        std::erase_if(m_waiting, [&](const Waiting& w) { return w.listener == listener; });
        std::erase(m_listeners, listener);
        close(listener);
    }

    // The call goes on as the program made it; an answer to a caller that
    // went meanwhile is refused, which is no matter.
    void GoOn(int listener, __u64 id) const
    {
        std::vector<char> answer(m_respSize, 0);
        auto* response = reinterpret_cast<seccomp_notif_resp*>(answer.data());
        response->id = id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        static_cast<void>(ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response));
    }

    // The text at the address in the process, up to its end or a page.
    static std::string PathIn(pid_t pid, __u64 address)
    {
        const int memory =
            open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0)
        {
            return {};
        }
        // Read up to the page's end first: the next page may not be mapped.
        constexpr std::size_t kPage = 4096;
        std::string text;
        char part[kPage];
        for (__u64 at = address; text.size() < 2 * kPage;)
        {
            const std::size_t size = kPage - at % kPage;
            const ssize_t got = pread(memory, part, size, static_cast<off_t>(at));
            if (got <= 0)
            {
                break;
            }
            const std::size_t end = std::find(part, part + got, '\0') - part;
            text.append(part, end);
            if (end < static_cast<std::size_t>(got))
            {
                break;
            }
            at += static_cast<__u64>(got);
        }
        close(memory);
        return text;
    }

    int m_ours = -1;
    int m_theirs = -1;
    int m_wake = -1;
    std::size_t m_notifSize = sizeof(seccomp_notif);
    std::size_t m_respSize = sizeof(seccomp_notif_resp);
    mutable std::mutex m_lock;
    std::vector<int> m_listeners;
    std::vector<Waiting> m_waiting;
    std::string m_held;
    bool m_released = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
} // namespace corvana::testing
