#pragma once

// A scripted OBEX phone at the far end of a socket pair. The fake core's
// VYXWriteData and VYXReadData carry the client's bytes over the pair; the
// peer's thread reads each request packet whole (by its length field),
// keeps it and answers with the next step of its script, then hangs up if
// the step says so. Once the script is done, any further request is kept
// and answered by hanging up. Client reads wait for data up to the client's
// own time-out or the test's cap, whichever is shorter, and deliver at most
// `readPiece` bytes, so replies arrive in pieces when a test asks for it.

#include "phonelink/protocols/tests/fake_core.h"

#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vyxtest
{
struct ObexStep
{
    std::vector<BYTE> reply; // sent once the request is read; empty: no answer
    bool hangUp = false;
};

class ObexPeer
{
public:
    ObexPeer(FakeCore& core, std::vector<ObexStep> script) : m_script(std::move(script))
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds) != 0)
        {
            throw std::runtime_error("socketpair failed");
        }
        core.writeData = [this](WORD, int, int pipe, const void* data, DWORD* length, DWORD)
        { return ClientWrite(pipe, static_cast<const BYTE*>(data), length); };
        core.readData = [this](WORD, int, int pipe, void* data, DWORD* length, DWORD timeoutMs)
        { return ClientRead(pipe, static_cast<BYTE*>(data), length, timeoutMs); };
        m_thread = std::thread([this] { Serve(); });
    }
    ~ObexPeer() { Finish(); }
    ObexPeer(const ObexPeer&) = delete;
    ObexPeer& operator=(const ObexPeer&) = delete;

    // Hangs up the client's side and waits for the peer to end.
    void Finish()
    {
        if (m_thread.joinable())
        {
            shutdown(m_fds[0], SHUT_RDWR);
            m_thread.join();
            close(m_fds[0]);
            close(m_fds[1]);
        }
    }
    // The requests the peer received (call after Finish).
    const std::vector<std::vector<BYTE>>& Requests() const { return m_requests; }

    DWORD readCapMs = 5000;
    DWORD readPiece = 1u << 16;
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    DWORD shortWrite = 0; // write only this many bytes of a request (0: all)

private:
    int ClientWrite(int pipe, const BYTE* data, DWORD* length)
    {
        ++writes;
        if (pipe != 2)
        {
            return 9;
        }
        DWORD wanted = shortWrite ? std::min(shortWrite, *length) : *length;
        if (!SendAll(m_fds[0], data, wanted))
        {
            return 9;
        }
        *length = wanted;
        return 0;
    }

    int ClientRead(int pipe, BYTE* data, DWORD* length, DWORD timeoutMs)
    {
        ++reads;
        DWORD wanted = std::min(*length, readPiece);
        *length = 0;
        if (pipe != 2)
        {
            return 64;
        }
        pollfd waiting{m_fds[0], POLLIN, 0};
        int ready = poll(&waiting, 1, static_cast<int>(std::min(timeoutMs, readCapMs)));
        if (ready == 0)
        {
            return 63;
        }
        ssize_t got = ready > 0 ? recv(m_fds[0], data, wanted, 0) : -1;
        if (got <= 0)
        {
            return 64;
        }
        *length = static_cast<DWORD>(got);
        return 0;
    }

    static bool SendAll(int fd, const BYTE* data, std::size_t length)
    {
        while (length > 0)
        {
            ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
            if (sent <= 0)
            {
                return false;
            }
            data += sent;
            length -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    bool ReadExactly(BYTE* data, std::size_t length)
    {
        while (length > 0)
        {
            pollfd waiting{m_fds[1], POLLIN, 0};
            // Generous: the client is on the test's own thread.
            if (poll(&waiting, 1, 30000) <= 0)
            {
                return false;
            }
            ssize_t got = recv(m_fds[1], data, length, 0);
            if (got <= 0)
            {
                return false;
            }
            data += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool ReadRequest()
    {
        std::vector<BYTE> request(3);
        if (!ReadExactly(request.data(), 3))
        {
            return false;
        }
        std::size_t total = (request[1] << 8) | request[2];
        request.resize(std::max<std::size_t>(total, 3));
        if (total > 3 && !ReadExactly(request.data() + 3, total - 3))
        {
            return false;
        }
        m_requests.push_back(std::move(request));
        return true;
    }

    void Serve()
    {
        bool open = true;
        for (const ObexStep& step : m_script)
        {
            open =
                ReadRequest() &&
                (step.reply.empty() || SendAll(m_fds[1], step.reply.data(), step.reply.size())) &&
                !step.hangUp;
            if (!open)
            {
                break;
            }
        }
        if (open)
        {
            ReadRequest();
        }
        shutdown(m_fds[1], SHUT_RDWR);
    }

    std::vector<ObexStep> m_script;
    std::vector<std::vector<BYTE>> m_requests;
    int m_fds[2] = {-1, -1};
    std::thread m_thread;
};
} // namespace vyxtest
