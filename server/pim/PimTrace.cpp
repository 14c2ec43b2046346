/*
 * Sends trace lines as datagrams to a local socket named Receiver in the session's runtime folder,
 * without ever waiting for a reader. One sender, made at the first call, serves the whole process
 * under its own lock. A line that cannot be delivered is dropped, and callers may ignore the
 * result.
 */
#include "server/pim/PimTrace.h"

#include "platform/base/time.h"
#include "platform/fs/known_folders.h"
#include "platform/net/local_socket.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// While no receiver is there, a trace costs little more than a clock reading for this long.
constexpr ULONGLONG kLookAgainMs = 1000;

class CTraceSender
{
public:
    // After a failure at tick 5000, lines up to tick 5999 are dropped and the one at 6000 tries
    // again. The path is worked out at each attempt, so a receiver started later is found.
    bool Send(const char* text)
    {
        std::lock_guard guard(m_lock);
        const ULONGLONG now = platform::base::GetTickCount64();
        if (now < m_lookAgainAt)
        {
            return false;
        }
        const std::string path = ReceiverPath();
        if (m_socket < 0 || path.empty())
        {
            return Absent(now);
        }
        // A runtime folder deeper than a socket's address holds is reached too.
        const ssize_t sent = platform::net::SendToLocalSocket(
            m_socket, path, text, std::strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
        {
            return true;
        }
        // A receiver that does not keep up loses the line; one that is not
        // there is looked for again later.
        return errno == EAGAIN || errno == EWOULDBLOCK ? false : Absent(now);
    }

    ~CTraceSender()
    {
        if (m_socket >= 0)
        {
            close(m_socket);
        }
    }

private:
    static std::string ReceiverPath()
    {
        auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
        return folder ? (*folder / "Receiver").string() : std::string();
    }

    // Returns false so that Send can start the pause and give its answer in one step.
    bool Absent(ULONGLONG now)
    {
        m_lookAgainAt = now + kLookAgainMs;
        return false;
    }

    std::mutex m_lock;
    // Made once and not retried: if it fails, the value stays negative and each attempt ends in
    // Absent.
    int m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ULONGLONG m_lookAgainAt = 0;
};
} // namespace

bool SendTrace(const char* text)
{
    static CTraceSender sender;
    return text && sender.Send(text);
}
