#pragma once

// Test support: the test-command interface of the simulated phone. It
// speaks the vendor requests of the interface (send command, poll, queued
// data) on the control pipe or, after their 8-byte setup, on the bulk pipe,
// and raw packets for socket sessions. A responder turns each request packet
// into the reply packet the phone queues (none: nothing is ever queued).
// Reached as the phone's side of the core's writes and reads (Write, Read:
// the pipe, the bytes, 0 or the core's result code), or as the function of
// a claimed USB interface (UsbFunction). Transfers may come from any thread.

#include "platform/base/wintypes.h"
#include "platform/device/usb_io.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvana::testing
{
class TestCommandPhone
{
public:
    using Responder = std::function<std::optional<std::vector<BYTE>>(const std::vector<BYTE>&)>;

    explicit TestCommandPhone(Responder responder) : m_responder(std::move(responder)) {}

    // The interface number the phone answers on (-1: any).
    int answerInterface = 8;
    // Polls answered with "nothing queued" before the reply shows.
    int emptyPolls = 0;
    // Raw packets (socket sessions): the reply is read back as it is.
    bool raw = false;
    std::vector<std::vector<BYTE>> requests;
    std::vector<int> interfaces;

    int Write(int pipe, const BYTE* data, DWORD* length)
    {
        std::lock_guard hold(m_lock);
        if (raw)
        {
            Take(std::vector<BYTE>(data, data + *length));
            return 0;
        }
        if (*length < 8)
        {
            return 9;
        }
        int number = Little(data + 4);
        interfaces.push_back(number);
        if (answerInterface >= 0 && number != answerInterface)
        {
            return 9;
        }
        if (pipe == 2 && data[0] == 0xC1)
        {
            m_bulkSetup.assign(data, data + 8);
            return 0;
        }
        if (data[0] != 0x41 || data[1] != 0x02)
        {
            return 9;
        }
        Take(std::vector<BYTE>(data + 8, data + *length));
        return 0;
    }

    int Read(int pipe, BYTE* data, DWORD* length)
    {
        std::lock_guard hold(m_lock);
        if (raw)
        {
            if (m_queue.empty())
            {
                *length = 0;
                return 63;
            }
            return Deliver(m_queue.front(), data, length, true);
        }
        std::vector<BYTE> setup(data, data + std::min<DWORD>(*length, 8));
        if (pipe == 2)
        {
            setup = m_bulkSetup;
        }
        if (setup.size() < 8)
        {
            return 64;
        }
        if (answerInterface >= 0 && Little(setup.data() + 4) != answerInterface)
        {
            return 63;
        }
        if (setup[1] == 0x00)
        {
            std::vector<BYTE> poll{0, 0};
            if (emptyPolls > 0)
            {
                --emptyPolls;
            }
            else
            {
                poll[1] = static_cast<BYTE>(m_queue.size());
                for (std::size_t i = 0; i < m_queue.size() && i < 3; ++i)
                {
                    poll.push_back(static_cast<BYTE>(m_queue[i].size() >> 8));
                    poll.push_back(static_cast<BYTE>(m_queue[i].size()));
                }
            }
            return Deliver(poll, data, length, false);
        }
        std::vector<BYTE> queued{static_cast<BYTE>(m_queue.size()), 0, 0, 0};
        for (const std::vector<BYTE>& reply : m_queue)
        {
            queued.push_back(static_cast<BYTE>(reply.size() >> 8));
            queued.push_back(static_cast<BYTE>(reply.size()));
            queued.insert(queued.end(), reply.begin(), reply.end());
        }
        m_queue.clear();
        return Deliver(queued, data, length, false);
    }

    // Replies the phone has queued and the core not read yet.
    std::size_t Queued()
    {
        std::lock_guard hold(m_lock);
        return m_queue.size();
    }
    // The request packets taken so far, in order.
    std::vector<std::vector<BYTE>> Requests()
    {
        std::lock_guard hold(m_lock);
        return requests;
    }

    // The same phone on a claimed USB interface: control transfers carry
    // the requests, bulk transfers what follows their setup.
    std::shared_ptr<platform::device::IUsbInterfaceIo> UsbFunction()
    {
        return std::make_shared<Function>(*this);
    }

private:
    class Function : public platform::device::IUsbInterfaceIo
    {
    public:
        explicit Function(TestCommandPhone& phone) : m_phone(phone) {}

        platform::device::UsbTransferResult Control(const platform::device::UsbSetupPacket& setup,
                                                    std::uint8_t* data, unsigned) override
        {
            using platform::device::UsbTransferStatus;
            std::vector<BYTE> block{setup.requestType,
                                    setup.request,
                                    static_cast<BYTE>(setup.value),
                                    static_cast<BYTE>(setup.value >> 8),
                                    static_cast<BYTE>(setup.index),
                                    static_cast<BYTE>(setup.index >> 8),
                                    static_cast<BYTE>(setup.length),
                                    static_cast<BYTE>(setup.length >> 8)};
            if (setup.requestType & 0x80)
            {
                block.resize(8 + setup.length);
                DWORD length = static_cast<DWORD>(block.size());
                if (m_phone.Read(4, block.data(), &length) != 0)
                {
                    return {UsbTransferStatus::TimedOut, 0};
                }
                const std::size_t moved = std::min<std::size_t>(length, setup.length);
                std::memcpy(data, block.data(), moved);
                return {UsbTransferStatus::Completed, moved};
            }
            block.insert(block.end(), data, data + setup.length);
            DWORD length = static_cast<DWORD>(block.size());
            const bool taken = m_phone.Write(4, block.data(), &length) == 0;
            return {taken ? UsbTransferStatus::Completed : UsbTransferStatus::Stalled,
                    setup.length};
        }

        platform::device::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data,
                                                 std::size_t length, unsigned) override
        {
            using platform::device::UsbTransferStatus;
            DWORD n = static_cast<DWORD>(length);
            const int result =
                endpoint & 0x80 ? m_phone.Read(2, data, &n) : m_phone.Write(2, data, &n);
            return {result == 0 ? UsbTransferStatus::Completed : UsbTransferStatus::TimedOut, n};
        }

    private:
        TestCommandPhone& m_phone;
    };

    static WORD Little(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

    void Take(const std::vector<BYTE>& packet)
    {
        requests.push_back(packet);
        if (auto reply = m_responder(packet))
        {
            m_queue.push_back(*reply);
        }
    }

    int Deliver(const std::vector<BYTE>& bytes, BYTE* data, DWORD* length, bool pop)
    {
        *length = std::min<DWORD>(*length, static_cast<DWORD>(bytes.size()));
        std::memcpy(data, bytes.data(), *length);
        if (pop)
        {
            m_queue.pop_front();
        }
        return 0;
    }

    std::recursive_mutex m_lock;
    Responder m_responder;
    std::deque<std::vector<BYTE>> m_queue;
    std::vector<BYTE> m_bulkSetup;
};

// A legacy-platform reply to a request packet: status 8 with data.
inline std::vector<BYTE> LegacyReply(const std::vector<BYTE>& request,
                                     const std::vector<BYTE>& data, int status = 8)
{
    std::vector<BYTE> reply{static_cast<BYTE>(0x80 | (request[0] & 0x0F)),
                            request[1],
                            static_cast<BYTE>(status << 4),
                            0,
                            static_cast<BYTE>(data.size() >> 8),
                            static_cast<BYTE>(data.size()),
                            0,
                            0};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}
} // namespace corvana::testing
