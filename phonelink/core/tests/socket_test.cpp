/*
 * Tests the socket transport from single frames up to a whole phone on loopback TCP. A frame is a
 * four-byte header, whose last two bytes give the payload length with the high byte first,
 * followed by the payload; a first byte of 255 marks connect and disconnect. The first group of
 * tests drives a session and its endpoint by hand over a socket pair. The second runs the socket
 * manager thread and lets SocketPhone answer its descriptor requests from another thread, so those
 * tests wait for conditions instead of expecting results at once.
 */
#include "phonelink/core/CoreIni.h"
#include "phonelink/core/DeviceIdMgr.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/SocketEndpoint.h"
#include "phonelink/core/SocketFrame.h"
#include "phonelink/core/SocketSession.h"
#include "phonelink/core/VYX.h"
#include "phonelink/core/tests/manager_fixture.h"
#include "phonelink/core/tests/named_command.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/child_process.h"
#include "testing/device/test_command_phone.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;
using corvana::testing::WaitUntil;

// Two lower-case digits per byte, the form in which the encoder script's lines are compared; the
// third character of the buffer is for the terminator.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    char digits[3];
    for (BYTE b : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Gives 3, 10, 17 and so on. As 7 is odd, the values repeat only after 256 bytes, so a lost or
// shifted stretch shows up in a comparison.
Bytes Pattern(std::size_t size)
{
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        payload[i] = static_cast<BYTE>((i * 7 + 3) & 0xFF);
    }
    return payload;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error that the assertion reports, where the default would end the test program with SIGPIPE. A
// failed assertion leaves this function only.
void WriteAll(int fd, const Bytes& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size())
    {
        const ssize_t put = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        ASSERT_GT(put, 0) << std::strerror(errno);
        at += static_cast<std::size_t>(put);
    }
}

// Reads exactly `size` bytes, or fewer when nothing comes within the time.
Bytes ReadBytes(int fd, std::size_t size, int timeoutMs = 10000)
{
    Bytes bytes;
    while (bytes.size() < size)
    {
        pollfd readable{fd, POLLIN, 0};
        // The time limit applies to each wait and starts afresh after every chunk, so a slow
        // sender can stretch the whole call beyond it.
        if (::poll(&readable, 1, timeoutMs) <= 0)
        {
            break;
        }
        BYTE chunk[8192];
        // Never asks for more than is still wanted, so the start of the next frame stays in the
        // socket for the next call.
        const ssize_t got =
            ::recv(fd, chunk, std::min(sizeof chunk, size - bytes.size()), MSG_DONTWAIT);
        // Zero means that the other end has closed; the caller sees this as a short result.
        if (got <= 0)
        {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

// A socket session and its endpoint over one end of a connected pair; the
// test plays the phone at the other end.
class SocketSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace();
        Reconnect();
    }
    void TearDown() override
    {
        Drop();
        m_root.reset();
    }

    // A new session on a new connection.
    void Reconnect()
    {
        // Lets go of the previous session first, so no events or half-read frame carry over and
        // the old descriptor is not lost.
        Drop();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The test keeps this end and closes it in Drop; the other end goes to the endpoint.
        m_phone = pair[1];
        m_socket = std::make_shared<CVYXSocket>(pair[0]);
        m_session = std::make_shared<CVYXSocketSession>();
        m_session->SetSocket(m_socket);
    }
    // Can be called any number of times, as the descriptor is set back to -1 after closing;
    // Reconnect and TearDown both rely on it.
    void Drop()
    {
        m_session.reset();
        m_socket.reset();
        if (m_phone >= 0)
        {
            ::close(m_phone);
            m_phone = -1;
        }
    }

    // The payload the endpoint holds once it has received what came (a
    // payload that came in part is waited for), or nothing when it
    // signalled no data.
    std::optional<Bytes> Receive()
    {
        m_socket->OnReceive(0);
        // Keeps going only while a payload is incomplete. It ends when the data event is set, or
        // when the endpoint no longer has a deadline running; a call that leaves neither event nor
        // deadline ends the loop at once.
        while (!m_socket->m_hDataEvent.Wait(0) && m_socket->PayloadDeadline())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_socket->OnReceive(0);
        }
        // Waits a second time on an event the loop may already have found set, so it depends on a
        // successful wait not clearing the event.
        if (!m_socket->m_hDataEvent.Wait(0))
        {
            return std::nullopt;
        }
        BYTE buffer[CVYXSocket::kDataBufferSize];
        // Passed in as the room available and read back as the number of bytes delivered.
        int length = sizeof buffer;
        m_socket->GetData(buffer, &length);
        return Bytes(buffer, buffer + length);
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    int m_phone = -1;
    std::shared_ptr<CVYXSocket> m_socket;
    std::shared_ptr<CVYXSocketSession> m_session;
};

// Compares both directions with a separate encoder, so that a mistake shared by the core's own
// writing and reading code would still show. The endpoint and control columns are what the given
// pipe should turn into: pipe 4 becomes endpoint 0 with the control byte set, pipes 1 and 2 become
// endpoint 1. For 300 bytes the length field is 01 2C, as 1 * 256 + 44 = 300.
TEST_F(SocketSessionTest, FramesMatchAnEncoderWrittenApartFromTheCore)
{
    struct Case
    {
        int pipe;
        BYTE endpoint;
        BYTE control;
        std::size_t size;
    };
    const Case cases[] = {
        {1, 1, 0, 70},   // bulk: 74 bytes starting 01 00 00 46
        {4, 0, 1, 8},    // a control request's setup packet
        {2, 1, 0, 0},    // an empty bulk transfer
        {2, 1, 0, 300},  // a length with both bytes set
        {1, 1, 0, 4096}, // the largest payload
    };
    // The script gets one argument per case, such as "1:0:70", and its lines are read back in that
    // same order.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(CORVANA_SOURCE_DIR) +
                                         "/phonelink/core/tests/socket_frame.py"};
    for (const Case& c : cases)
    {
        args.push_back(std::to_string(c.endpoint) + ":" + std::to_string(c.control) + ":" +
                       std::to_string(c.size));
    }
    corvana::testing::SpawnedProgram encoder(args);
    ASSERT_TRUE(encoder.Started());
    for (const Case& c : cases)
    {
        const std::optional<std::string> expected = encoder.ReadLine();
        ASSERT_TRUE(expected) << c.size;
        const Bytes payload = Pattern(c.size);
        DWORD length = static_cast<DWORD>(c.size);
        EXPECT_TRUE(m_session->WriteData(-1, c.pipe, payload.data(), &length, 1000)) << c.size;
        EXPECT_EQ(Hex(ReadBytes(m_phone, c.size + 4)), *expected) << c.size;

        // The same frame from the phone gives back the payload.
        Bytes frame;
        // Takes two digits at a time; the at + 1 test keeps an odd digit at the end from being
        // read as a byte.
        for (std::size_t at = 0; at + 1 < expected->size(); at += 2)
        {
            frame.push_back(static_cast<BYTE>(std::stoi(expected->substr(at, 2), nullptr, 16)));
        }
        WriteAll(m_phone, frame);
        // An empty transfer delivers nothing, so no payload is expected for size 0, which is
        // different from an empty payload.
        EXPECT_EQ(Receive(), c.size ? std::optional<Bytes>(payload) : std::nullopt) << c.size;
    }
    EXPECT_EQ(encoder.Wait(), 0);
}

// One byte over the limit must fail as a whole. Sending the part that fits would leave the phone
// with a frame nobody asked for, so the test also waits 100 ms to see that nothing came.
TEST_F(SocketSessionTest, AWriteLongerThanTheBufferIsRefusedAndSendsNothing)
{
    const Bytes payload = Pattern(CVYXSocketSession::kMaxPayload + 1);
    DWORD length = static_cast<DWORD>(payload.size());
    EXPECT_FALSE(m_session->WriteData(-1, 1, payload.data(), &length, 1000));
    EXPECT_TRUE(ReadBytes(m_phone, 1, 100).empty());
}

TEST_F(SocketSessionTest, ReceivedFramesAreTakenApartWhateverThePhoneSends)
{
    struct Case
    {
        const char* what;
        // The split matters: each piece is received before the next is written, so the endpoint
        // has to remember an incomplete header between calls.
        std::vector<Bytes> pieces;    // each written, then one receive
        std::optional<Bytes> payload; // after the last receive
        bool connect;
        bool disconnect;
    };
    // 0x13 and 0x88 announce 19 * 256 + 136 = 5000 bytes, more than the 4096 that a payload may
    // have.
    Bytes oversized = {1, 0, 0x13, 0x88};
    const Bytes filler = Pattern(5000);
    oversized.insert(oversized.end(), filler.begin(), filler.end());
    // In the last case all 5000 bytes have to be taken from the stream though none is delivered;
    // if any stayed behind, the next header would be read from the middle of the old payload.
    const Case cases[] = {
        {"soft disconnect", {{255, 1, 0, 0}}, std::nullopt, false, true},
        {"connect", {{255, 0, 0, 0}}, std::nullopt, true, false},
        {"zero length is ignored", {{1, 0, 0, 0}}, std::nullopt, false, false},
        {"the frame after a zero-length one",
         {{1, 0, 0, 0}, {0, 1, 0, 2, 0xAA, 0xBB}},
         Bytes{0xAA, 0xBB},
         false,
         false},
        {"a header in two pieces", {{1, 0}, {0, 1, 0x77}}, Bytes{0x77}, false, false},
        {"a payload longer than the buffer is dropped", {oversized}, std::nullopt, false, false},
        {"the frame after a dropped one keeps its place",
         {oversized, {1, 0, 0, 1, 0x5A}},
         Bytes{0x5A},
         false,
         false},
    };
    for (const Case& c : cases)
    {
        // The connect and disconnect events are checked at the end of each case, so each one
        // starts with a new endpoint.
        Reconnect();
        std::optional<Bytes> payload;
        for (const Bytes& piece : c.pieces)
        {
            WriteAll(m_phone, piece);
            // Only the result of the last receive is kept, so a case describes what is left at its
            // end.
            payload = Receive();
        }
        EXPECT_EQ(payload, c.payload) << c.what;
        EXPECT_EQ(m_socket->m_hConnectEvent.Wait(0), c.connect) << c.what;
        EXPECT_EQ(m_socket->m_hDisconnectEvent.Wait(0), c.disconnect) << c.what;
    }
}

// The header announces 0x012C = 300 bytes and only 200 follow. Receive goes on until the deadline
// has passed, and the endpoint then hands over the 200 it has.
TEST_F(SocketSessionTest, APayloadThatArrivesInPartIsDeliveredAsFarAsItCame)
{
    Bytes frame = {1, 0, 0x01, 0x2C};
    const Bytes part = Pattern(200);
    frame.insert(frame.end(), part.begin(), part.end());
    WriteAll(m_phone, frame);
    EXPECT_EQ(Receive(), part);
}

// OnReceive has to return with the payload unfinished, since otherwise one slow phone would hold
// up its caller. The open deadline is the sign that more is expected; here 3, then 6, then all 10
// bytes have come, and only the last call delivers.
TEST_F(SocketSessionTest, APayloadThatComesInPartIsNotWaitedForInTheCall)
{
    WriteAll(m_phone, {1, 0, 0, 10, 1, 2, 3});
    const auto start = Clock::now();
    m_socket->OnReceive(0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(m_socket->m_hDataEvent.Wait(0));
    ASSERT_TRUE(m_socket->PayloadDeadline());
    // The rest, in pieces, completes it.
    WriteAll(m_phone, {4, 5, 6});
    m_socket->OnReceive(0);
    WriteAll(m_phone, {7, 8, 9, 10});
    EXPECT_EQ(Receive(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(m_socket->PayloadDeadline());
}

TEST_F(SocketSessionTest, AReadFillsNoMoreThanTheCallersBuffer)
{
    WriteAll(m_phone, {1, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    m_socket->OnReceive(0);
    // The two 0xEE bytes lie behind the four that the read may fill and must come back unchanged,
    // even though ten bytes were received.
    BYTE buffer[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    DWORD length = 4;
    EXPECT_EQ(m_session->ReadData(-1, 4, buffer, &length, 1000, 0), VYX_OK);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{1, 2, 3, 4, 0xEE, 0xEE}));
}

TEST_F(SocketSessionTest, AReadFailsWhenThePhoneDisconnectsOrDoesNotAnswer)
{
    BYTE buffer[16];
    DWORD length = sizeof buffer;
    // Nothing was sent, so this read fails by running out its 20 ms.
    EXPECT_EQ(m_session->ReadData(-1, 2, buffer, &length, 20, 0), CVYXSocketSession::kReadFailed);
    WriteAll(m_phone, {255, 1, 0, 0});
    m_socket->OnReceive(0);
    const auto start = Clock::now();
    m_session->SetConfiguring(true);
    // The disconnect is already known, so the read must fail well before its 60 seconds are over;
    // a bound of 30 seconds tells the two apart even on a slow machine.
    EXPECT_EQ(m_session->ReadData(-1, 2, buffer, &length, 60000, 0),
              CVYXSocketSession::kReadFailed);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// A session whose phone never answers, counting what is written.
class SilentSession : public CVYXSocketSession
{
public:
    int ReadData(int, int, void*, DWORD*, DWORD, int) override { return kReadFailed; }
    // Records the data in place of sending it, so no connection is needed.
    bool WriteData(int, int pipe, const void* data, DWORD* length, DWORD) override
    {
        m_writes.emplace_back(static_cast<const BYTE*>(data),
                              static_cast<const BYTE*>(data) + *length);
        EXPECT_EQ(pipe, 2);
        // The count is at least 1 here, so the default of 0 means that the phone never
        // disconnects.
        if (m_writes.size() == m_disconnectAfter)
        {
            GetSocket()->m_hDisconnectEvent.Set();
        }
        return true;
    }
    std::vector<Bytes> m_writes;
    std::size_t m_disconnectAfter = 0;
};

// The return value is the number of commands written. A phone that stays silent gets the full
// number of tries; one that disconnects during the second write gets no third.
TEST_F(SocketSessionTest, TheModeCommandEndsAfterItsTriesOrWhenThePhoneGoes)
{
    struct Case
    {
        std::size_t disconnectAfter;
        std::size_t writes;
    };
    const Case cases[] = {{0, CVYXSocket::kModeCommandTries}, {2, 2}};
    for (const Case& c : cases)
    {
        auto phone = std::make_shared<SilentSession>();
        // An endpoint without a connection is enough, since the session overrides both reading and
        // writing and uses only the endpoint's events.
        phone->SetSocket(std::make_shared<CVYXSocket>(-1));
        phone->m_disconnectAfter = c.disconnectAfter;
        EXPECT_EQ(CVYXSocket::SendModeCommand(*phone), static_cast<int>(c.writes));
        ASSERT_EQ(phone->m_writes.size(), c.writes);
        const std::string command = "AT+MODE=8\r\n";
        EXPECT_EQ(phone->m_writes[0], Bytes(command.begin(), command.end()));
    }
}

// A connection to the endpoint's port; -1 when refused.
int ConnectTo(WORD port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed socket call skips the block and is returned as it is, so both kinds of failure give
    // -1.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A phone that reaches the core over loopback TCP: it answers the
// descriptor requests from its tables and keeps every other request and
// every bulk transfer it is sent.
class SocketPhone
{
public:
    // With `commands`, the phone answers the vendor requests of its
    // test-command interface, which then has no endpoints of its own.
    SocketPhone(WORD port, std::string configuration, BYTE deviceClass = 0,
                corvana::testing::TestCommandPhone* commands = nullptr)
        : m_configuration(std::move(configuration)), m_class(deviceClass), m_commands(commands)
    {
        // Connects before the thread starts, so Connected can read its flag without a lock and Run
        // finds a settled descriptor.
        m_fd = ConnectTo(port);
        m_connected = m_fd >= 0;
        m_thread = std::thread([this] { Run(); });
    }
    // Shutting the connection down wakes Run out of a wait; the descriptor is closed only after
    // the join, so its number cannot be reused while the thread still reads from it.
    ~SocketPhone()
    {
        m_stop = true;
        Close();
        m_thread.join();
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    bool Connected() const { return m_connected; }
    void Send(const Bytes& frame)
    {
        // Shares the lock with Answer, which keeps a frame sent by the test from landing in the
        // middle of one sent by the phone's thread.
        std::lock_guard hold(m_sendLock);
        WriteAll(m_fd, frame);
    }
    void Connect() { Send({255, 0, 0, 0}); }
    void SoftDisconnect() { Send({255, 1, 0, 0}); }
    // Not within an answer being sent: the answer goes whole or not at all.
    void Close()
    {
        std::lock_guard hold(m_sendLock);
        m_closed = true;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    // When the first frame from the core came.
    std::optional<Clock::time_point> FirstRequestAt()
    {
        std::lock_guard hold(m_lock);
        return m_firstRequest;
    }
    // The requests other than descriptor reads (request, value).
    std::vector<std::pair<BYTE, BYTE>> Requests()
    {
        std::lock_guard hold(m_lock);
        return m_requests;
    }

private:
    // A USB string descriptor: total length, type 3, then two bytes per character with the low
    // byte first. "RW512" gives 2 + 2 * 5 = 12 bytes. This is right for ASCII only, and the length
    // byte allows at most 126 characters.
    Bytes String(const std::string& text)
    {
        Bytes descriptor = {static_cast<BYTE>(2 + 2 * text.size()), 3};
        for (char c : text)
        {
            descriptor.push_back(static_cast<BYTE>(c));
            descriptor.push_back(0);
        }
        return descriptor;
    }

    // Device, configuration and string descriptors by their USB type numbers. An empty result
    // means that the phone has no such descriptor, and Run then sends nothing at all.
    Bytes Descriptor(BYTE type, BYTE index)
    {
        switch (type)
        {
        case 1:
            // Multi-byte fields have the low byte first, so A6 E3 is vendor e3a6. The class byte
            // is what makes a communication-class phone, and the 2 near the end names string 2,
            // "RW512", as the product.
            return {18, 1, 0, 2, m_class, 0, 0, 64, 0xA6, 0xE3, 0x34, 0x12, 0, 1, 1, 2, 0, 1};
        case 2:
            if (m_commands)
            {
                // The third byte is the length of the whole block, 9 + 9 + 9 = 27, and has to
                // follow each change to the list. The last byte of an interface is the index of
                // its name: 4 or 5 in the table below.
                return {9, 2, 27, 0, 2, 1,    3,    0x80, 50, // configuration
                        9, 4, 0,  0, 0, 0xFF, 0xFF, 0,    4,  // test command, control only
                        9, 4, 1,  0, 0, 0xFF, 0xFF, 0,    5}; // logger
            }
            // The two endpoints make the block longer: 9 + 9 + 7 + 7 + 9 = 41.
            return {9, 2, 41,   0, 2,  1,    3,    0x80, 50, // configuration
                    9, 4, 0,    0, 2,  0xFF, 0xFF, 0,    4,  // test command
                    7, 5, 0x81, 2, 64, 0,    0,              // bulk in
                    7, 5, 0x02, 2, 64, 0,    0,              // bulk out
                    9, 4, 1,    0, 0,  0xFF, 0xFF, 0,    5}; // logger
        case 3:
        {
            static const std::map<BYTE, std::string> strings = {{1, "Corvana"},
                                                                {2, "RW512"},
                                                                {4, "Corvana Test Command"},
                                                                {5, "Corvana MCU Data Logger"}};
            // String 3 is the configuration's name, which the test chooses; an empty one goes
            // unanswered, like an unknown index.
            if (index == 3)
            {
                return m_configuration.empty() ? Bytes{} : String(m_configuration);
            }
            const auto found = strings.find(index);
            return found == strings.end() ? Bytes{} : String(found->second);
        }
        default:
            return {};
        }
    }

    // An answer from the phone's own thread; false once the connection is
    // gone (closed here or by the core), which ends the phone as a pulled
    // cable would.
    bool Answer(const Bytes& frame)
    {
        std::lock_guard hold(m_sendLock);
        std::size_t at = 0;
        while (!m_closed && at < frame.size())
        {
            // Not done through WriteAll, because a connection lost at this point is part of some
            // tests and must not count as a failure.
            const ssize_t put = ::send(m_fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
            if (put <= 0)
            {
                return false;
            }
            at += static_cast<std::size_t>(put);
        }
        return !m_closed;
    }

    // Handles one frame per pass and returns as soon as the stream breaks off inside a frame,
    // because after that the next header could no longer be located.
    void Run()
    {
        while (!m_stop)
        {
            // The short limit lets the loop look at m_stop about ten times a second while the core
            // is quiet.
            const Bytes header = ReadBytes(m_fd, 4, 100);
            if (header.size() < 4)
            {
                if (!header.empty())
                {
                    return;
                }
                continue;
            }
            // High byte first, unlike the lengths inside the USB data: 01 2C is 300.
            const std::size_t length = static_cast<std::size_t>(header[2] << 8 | header[3]);
            {
                std::lock_guard hold(m_lock);
                // Noted before the payload is read, so the time is that of the header's arrival,
                // and only for the first frame.
                if (!m_firstRequest)
                {
                    m_firstRequest = Clock::now();
                }
            }
            const Bytes payload = ReadBytes(m_fd, length);
            if (payload.size() < length)
            {
                return;
            }
            // Whatever is not a control request with a full 8-byte setup packet is noted as 0xFF
            // with 0, a mark by which the tests recognise a bulk transfer. The payload has been
            // read by then, so the stream stays in step.
            if (header[0] != 0 || payload.size() < 8)
            {
                std::lock_guard hold(m_lock);
                m_requests.emplace_back(0xFF, 0);
                continue;
            }
            if (m_commands && (payload[0] == 0x41 || payload[0] == 0xC1))
            {
                // A request of the test-command interface; one that asks
                // for an answer has it sent back.
                Bytes block = payload;
                DWORD length = static_cast<DWORD>(block.size());
                // The top bit of the first byte gives the direction: set in 0xC1, which asks for
                // data, and clear in 0x41, which brings some.
                if (payload[0] & 0x80)
                {
                    // Makes room for the 8 setup bytes and the answer asked for, whose length is
                    // in bytes 6 and 7, low byte first. A request for 64 bytes gives a block of
                    // 72.
                    block.resize(8 + (payload[6] | payload[7] << 8));
                    length = static_cast<DWORD>(block.size());
                    // An answer goes out only when Read succeeds and has something to give;
                    // otherwise the core hears nothing. A failed send ends the phone.
                    if (m_commands->Read(4, block.data(), &length) == 0 && length > 0 &&
                        !Answer(SocketFrame::Build(0, 1, block.data(), static_cast<WORD>(length))))
                    {
                        return;
                    }
                }
                else
                {
                    m_commands->Write(4, block.data(), &length);
                }
                continue;
            }
            // Request 6 reads a descriptor. The others are recorded by number and low value byte
            // and get no answer, so setting address 3 appears as 5 with 3 and choosing
            // configuration 1 as 9 with 1.
            if (payload[1] != 6)
            {
                std::lock_guard hold(m_lock);
                m_requests.emplace_back(payload[1], payload[2]);
                continue;
            }
            Bytes answer = Descriptor(payload[3], payload[2]);
            const std::size_t wanted = static_cast<std::size_t>(payload[6] | payload[7] << 8);
            // A host may ask for less than there is: of the 41 configuration bytes, a request for
            // 9 gets only the first 9.
            answer.resize(std::min(answer.size(), wanted));
            if (!answer.empty())
            {
                if (!Answer(
                        SocketFrame::Build(0, 1, answer.data(), static_cast<WORD>(answer.size()))))
                {
                    return;
                }
            }
        }
    }

    std::string m_configuration;
    BYTE m_class;
    corvana::testing::TestCommandPhone* m_commands;
    int m_fd = -1;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    // Guards the recorded requests and the time of the first one. Sending has a lock of its own,
    // so a test can look at the records while an answer is on its way.
    std::mutex m_lock;
    std::mutex m_sendLock;
    bool m_closed = false; // under m_sendLock
    std::vector<std::pair<BYTE, BYTE>> m_requests;
    std::optional<Clock::time_point> m_firstRequest;
    std::thread m_thread;
};

std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> g_messages;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered window messages have numbers from 0xC000 up, so this keeps the notifications and
    // leaves ordinary window messages to the default procedure.
    if (message >= 0xC000)
    {
        g_messages.push_back({message, {wParam, lParam}});
        return 0;
    }
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

// The session manager with the socket manager thread on a port of the
// test's choosing, and a client window that records the notifications.
class SocketEndpoints : public ManagerWithoutDiscovery
{
protected:
    // The window is registered before the manager thread starts, so no arrival can be missed. Port
    // 0 lets the system pick a free port, and the wait is needed because the thread publishes that
    // port only once it is listening.
    void SetUp() override
    {
        ManagerWithoutDiscovery::SetUp();
        g_messages.clear();
        m_window = platform::msg::CreateHiddenWindow(RecordingProc);
        CVYXMsgDispatcher::GetInstance()->AddWindow(m_window,
                                                    CVYXMsgDispatcher::enumWindowSet_Client);
        m_thread = std::thread([] { CVYXSocket::AsyncSocketMgrThread(0); });
        ASSERT_TRUE(WaitUntil([] { return CVYXSocket::ListeningPort() != 0; }));
        m_port = CVYXSocket::ListeningPort();
    }
    // The manager thread is stopped and joined first, since it uses both the window set and the
    // session manager that are taken down afterwards. The joinable test covers a SetUp that failed
    // before the thread was started.
    void TearDown() override
    {
        if (m_thread.joinable())
        {
            // StopManager is called again until it reports 0.
            WaitUntil([] { return CVYXSocket::StopManager() == 0; });
            m_thread.join();
        }
        CVYXMsgDispatcher::GetInstance()->RemoveWindow(m_window,
                                                       CVYXMsgDispatcher::enumWindowSet_Client);
        platform::msg::DestroyWindow(m_window);
        ManagerWithoutDiscovery::TearDown();
    }

    // Null for an unknown id, and also for a session of another type.
    std::shared_ptr<CVYXSocketSession> Session(WORD deviceId)
    {
        return std::dynamic_pointer_cast<CVYXSocketSession>(m_manager->GetSession(deviceId));
    }

    int InterfaceCount(WORD deviceId)
    {
        std::shared_ptr<CVYXSocketSession> session = Session(deviceId);
        // The -1 for a missing session differs from the 0 of a session without interfaces, which
        // is how a test sees that a soft disconnect leaves the session in place.
        return session ? session->GetInterfaceCount() : -1;
    }

    bool Pumped(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Earlier notifications stay in the list, so the order in which a test asks for them does
        // not matter.
        return corvana::testing::PumpMessagesUntil(
            [&]
            {
                return std::count(g_messages.begin(), g_messages.end(),
                                  std::make_pair(message, std::make_pair(wParam, lParam))) > 0;
            });
    }

    HWND m_window = nullptr;
    std::thread m_thread;
    WORD m_port = 0;
};

TEST_F(SocketEndpoints, TheEndpointListensOnTheLoopbackAddressOnly)
{
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", m_port);
    int listening = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream lines(table);
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.ends_with(port))
            {
                EXPECT_EQ(local, std::string("0100007F") + port) << table;
                ++listening;
            }
        }
    }
    EXPECT_EQ(listening, 1);
}

// Follows one device through its whole life. The session appears with the connection, its
// interfaces only after the connect frame; a soft disconnect takes the interfaces and keeps the
// session, and only the end of the connection removes the session itself.
TEST_F(SocketEndpoints, APhoneIsConfiguredReconfiguredAfterASoftDisconnectAndGoesWithItsConnection)
{
    SocketPhone phone(m_port, "Corvana Logging Configuration");
    ASSERT_TRUE(phone.Connected());
    ASSERT_TRUE(WaitUntil([&] { return Session(5000) != nullptr; }));
    phone.Connect();
    // Both interfaces of the configuration descriptor, the test command and the logger.
    ASSERT_TRUE(WaitUntil([&] { return InterfaceCount(5000) == 2; }));
    std::shared_ptr<CVYXSocketSession> session = Session(5000);
    EXPECT_EQ(session->GetSymbolicName(), CString("5000.5000"));
    EXPECT_EQ(session->GetProductString(), CString("RW512"));
    CInterface record;
    ASSERT_EQ(session->GetInterfaceByKind(2, record), VYX_OK);
    EXPECT_EQ(record.m_strName, CString("Corvana Test Command"));
    EXPECT_EQ(record.m_descriptor[2], 2); // endpoints
    const int logger = GetInterfaceKindByName("Corvana MCU Data Logger");
    ASSERT_EQ(session->GetInterfaceByKind(logger, record), VYX_OK);
    const UINT arrival = WM_VYX_DEVICE_ARRIVAL;
    const UINT removal = WM_VYX_DEVICE_REMOVAL;
    EXPECT_TRUE(Pumped(arrival, 5000, 2));
    EXPECT_TRUE(Pumped(arrival, 5000, logger));
    EXPECT_TRUE(phone.Requests().empty()); // a first connection sets no address

    phone.SoftDisconnect();
    ASSERT_TRUE(WaitUntil([&] { return InterfaceCount(5000) == 0; }));
    EXPECT_TRUE(Pumped(removal, 5000, 2));
    EXPECT_TRUE(Pumped(removal, 5000, logger));
    phone.Connect();
    ASSERT_TRUE(WaitUntil([&] { return InterfaceCount(5000) == 2; }));
    // Connecting again on the same session sets address 3 and then chooses configuration 1,
    // neither of which was sent the first time.
    const std::vector<std::pair<BYTE, BYTE>> expected = {{5, 3}, {9, 1}};
    EXPECT_TRUE(WaitUntil([&] { return phone.Requests() == expected; }));

    session.reset();
    phone.Close();
    EXPECT_TRUE(WaitUntil([&] { return m_manager->GetSession(5000) == nullptr; }));
}

TEST_F(SocketEndpoints, ACommunicationClassPhoneIsSentTheModeCommand)
{
    // Class 2 is the USB communication class, and the empty name leaves the request for the
    // configuration string unanswered. The mode command arrives as a bulk transfer, which the
    // phone records as 0xFF with 0.
    SocketPhone phone(m_port, "", 2);
    ASSERT_TRUE(phone.Connected());
    ASSERT_TRUE(WaitUntil([&] { return Session(5000) != nullptr; }));
    phone.Connect();
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            const auto requests = phone.Requests();
            return std::count(requests.begin(), requests.end(),
                              std::make_pair(BYTE{0xFF}, BYTE{0})) >= 1;
        }));
    phone.SoftDisconnect();
}

// Sixteen ids are given out, 5000 to 5015. The seventeenth phone still gets a session, under
// 0xFFFF, and after that new connections are closed.
TEST_F(SocketEndpoints, TheSeventeenthDeviceAtOnceHasNoDeviceIdAndFurtherOnesAreRefused)
{
    std::vector<std::unique_ptr<SocketPhone>> phones;
    for (int i = 0; i < 17; ++i)
    {
        phones.push_back(std::make_unique<SocketPhone>(m_port, ""));
        ASSERT_TRUE(phones.back()->Connected());
        // One at a time, so the ids are given in order.
        ASSERT_TRUE(WaitUntil([&] { return m_manager->GetSessionList().GetCount() == i + 1; }));
    }
    for (WORD id = 5000; id < 5016; ++id)
    {
        EXPECT_TRUE(Session(id)) << id;
    }
    EXPECT_TRUE(Session(0xFFFF));

    // Each device has a thread: the next connections are closed at once.
    for (int i = 0; i < 3; ++i)
    {
        // Connecting succeeds even for a device that is turned away, because the system completes
        // it before the manager sees it. The refusal shows as the end of the stream, a recv of 0.
        const int extra = ConnectTo(m_port);
        ASSERT_GE(extra, 0);
        pollfd closed{extra, POLLIN, 0};
        ASSERT_EQ(::poll(&closed, 1, 10000), 1);
        BYTE byte = 0;
        EXPECT_EQ(::recv(extra, &byte, 1, 0), 0);
        ::close(extra);
    }
    EXPECT_EQ(m_manager->GetSessionList().GetCount(), 17);
}

// Goes through the public functions from initialisation to a command's answer, with no fixture and
// with device scanning off, so the phone on the socket is the only device.
TEST(SocketCommands, ATestCommandReachesASocketPhoneAndItsAnswerComesBack)
{
    corvana::testing::ScopedRoot root(true);
    std::ofstream(root.ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
    platform::device::SetBackend(
        platform::device::SimulatedBackend::FromText("", (root.Root() / "v").string()));
    VYXInitParams params;
    params.scanFlags = VYX_SCAN_NONE;
    params.testCommandOption = 2; // the built-in tables
    ASSERT_EQ(VYXInitializeAndRegisterEx(&params), 0);
    std::thread manager([] { CVYXSocket::AsyncSocketMgrThread(0); });
    // A destructor does the cleaning up so that it also happens when an ASSERT leaves the test
    // early; a thread still joinable at that point would end the program. The manager thread has
    // to be gone before the core is uninitialised.
    struct Stop
    {
        std::thread& thread;
        ~Stop()
        {
            WaitUntil([] { return CVYXSocket::StopManager() == 0; });
            thread.join();
            EXPECT_EQ(VYXUninitialize(), VYX_OK);
            ShutdownBusApplication();
            platform::device::SetBackend(nullptr);
        }
    } stop{manager};
    ASSERT_TRUE(WaitUntil([] { return CVYXSocket::ListeningPort() != 0; }));
    {
        const std::vector<BYTE> answer{0x12, 0x34};
        // Declared before the phone, whose thread calls into it, so it is destroyed only after
        // that thread has been joined.
        corvana::testing::TestCommandPhone commands(
            [&](const std::vector<BYTE>& request)
            { return std::optional(corvana::testing::LegacyReply(request, answer)); });
        SocketPhone phone(CVYXSocket::ListeningPort(), "Corvana Logging Configuration", 0,
                          &commands);
        ASSERT_TRUE(phone.Connected());
        ASSERT_TRUE(
            WaitUntil([] { return CVYXSessionMgr::GetInstance()->GetSession(5000) != nullptr; }));
        phone.Connect();
        int handle = -1;
        ASSERT_TRUE(WaitUntil(
            [&]
            { return VYXFindInterfaceHandle(5000, "Corvana Test Command", &handle) == VYX_OK; }));
        EXPECT_NE(handle, -1);
        // The same interface is also found with underscores in place of the spaces.
        EXPECT_EQ(VYXGetInterfaceHandle(5000, "Corvana_Test_Command", &handle), VYX_OK);

        // By the time the answer is back, the phone's thread has passed the request on, so the
        // records below are filled.
        EXPECT_EQ(SendRssi(5000, handle), answer);
        ASSERT_FALSE(commands.requests.empty());
        EXPECT_EQ(commands.requests.back()[3], 0x27);
        EXPECT_EQ(commands.interfaces.back(), 8);

        // Gone with the phone's soft disconnect.
        phone.SoftDisconnect();
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                return VYXFindInterfaceHandle(5000, "Corvana Test Command", &handle) ==
                       VYX_INTERFACE_NOT_FOUND;
            }));
    }
}

TEST_F(SocketEndpoints, APhoneThatSendsItsFramesSlowlyHoldsUpNoOtherPhone)
{
    // A bare connection without a phone behind it; being first it takes id 5000, so the real phone
    // gets 5001.
    const int slow = ConnectTo(m_port);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(WaitUntil([&] { return Session(5000) != nullptr; }));
    // A header that announces a payload, and no payload.
    WriteAll(slow, {1, 0, 0, 10});
    // Gives the manager time to take in the header, so that it already expects the missing payload
    // when the second phone connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = Clock::now();
    SocketPhone phone(m_port, "Corvana Logging Configuration");
    ASSERT_TRUE(phone.Connected());
    phone.Connect();
    ASSERT_TRUE(WaitUntil([&] { return phone.FirstRequestAt().has_value(); }));
    // Milliseconds; seconds while the manager waited for the other payload.
    EXPECT_LT(*phone.FirstRequestAt() - start, std::chrono::seconds(1));
    EXPECT_TRUE(WaitUntil([&] { return InterfaceCount(5001) == 2; }));
    ::close(slow);
    phone.SoftDisconnect();
}
} // namespace
