#pragma once

// Test support: the far end of a modem's serial port, a pseudo-terminal
// whose other side a test hands to the code under test as the port (its
// device file is Name()). Each command line (up to CR, or an HDLC frame up
// to its 0x7E) goes to the answer function; a non-empty reply is written
// back.

#include <atomic>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace corvana::testing
{
class FakeModem
{
public:
    using Answer = std::function<std::string(const std::string&)>;

    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;
    FakeModem()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
        {
            m_name = name;
        }
    }
    ~FakeModem()
    {
        Stop();
        ::close(m_master);
        if (m_slave >= 0)
        {
            ::close(m_slave);
        }
    }
    void Start(Answer answer)
    {
        m_answer = std::move(answer);
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }
    const std::string& Name() const { return m_name; }
    int Lines() const { return m_lines; }

private:
    void Run()
    {
        std::string line;
        while (!m_stop)
        {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            {
                continue;
            }
            char c = 0;
            if (::read(m_master, &c, 1) != 1)
            {
                continue;
            }
            if (line.empty() && (c == '\n' || c == '\0'))
            {
                continue; // what follows a CR in the last line
            }
            if (c != '\r' && c != '~')
            {
                line += c;
                continue;
            }
            line += c;
            ++m_lines;
            const std::string reply = m_answer(line);
            line.clear();
            if (!reply.empty() && ::write(m_master, reply.data(), reply.size()) < 0)
            {
                return;
            }
        }
    }

    int m_master = -1;
    // Kept open: without any open slave the master would see a hang-up
    // before the code under test opened the port.
    int m_slave = -1;
    std::string m_name;
    Answer m_answer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lines{0};
};

} // namespace corvana::testing
