/*
 * Runs test commands against one device. Init chooses packet protocol and technology from the
 * session, loads the table and builds the transport, and only a complete run marks the object
 * initialised; until then commands return 6014. SendCommand encodes a named command through the
 * table, writes it, polls, fetches the queued reply and decodes it. SendRawCommand takes the same
 * path with the caller's bytes and no table. Both hold m_lock from start to end, so a second
 * command waits until the first is done.
 */
#include "phonelink/protocols/BusInterface.h"

#include "phonelink/protocols/CoreLink.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
constexpr int kPacketCapacity = 5000;
constexpr const char* kTestInterface = "Corvana Test Command";

void Sleep10ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

using Clock = std::chrono::steady_clock;
} // namespace

CBusInterface::CBusInterface() : m_history{"Start Command History \r\n\r\n\r\n"} {}

CBusInterface::~CBusInterface()
{
    std::lock_guard hold(m_lock);
    m_pTransport.reset();
    m_pTableUser.reset();
}

bool CBusInterface::IsInitialized()
{
    std::lock_guard hold(m_lock);
    return m_bInitialized != 0;
}

std::vector<std::string> CBusInterface::GetCommandHistory()
{
    std::lock_guard hold(m_lock);
    return m_history;
}

std::string CBusInterface::GetTableName()
{
    std::lock_guard hold(m_lock);
    return m_strTableName;
}

CError CBusInterface::Init(CVYXSession* session, const std::string& tableName, bool external)
{
    std::lock_guard hold(m_lock);
    if (!session)
    {
        return Failure(6014, "Invalid session pointer");
    }
    // The old table and transport go first, so if a later step fails no command can run on the
    // earlier set-up.
    if (m_bInitialized)
    {
        m_pTableUser.reset();
        m_pTransport.reset();
        m_bInitialized = 0;
    }
    m_pTableUser = std::make_unique<C_TC_UTIL>();
    CError result = SelectPacketProtocol(session);
    if (result.IsSuccess())
    {
        result = SelectTechnology(session);
    }
    if (result.IsSuccess())
    {
        // The load needs the protocol id and technology chosen above, so those steps come first.
        // The name is kept even if the load fails.
        m_strTableName = tableName;
        result = m_pTableUser->LoadTable(tableName, session->GetWRBProtocol(), m_nPacketProtocolId,
                                         m_nTechnology, external);
    }
    if (result.IsSuccess())
    {
        // Comes after the load because a serial transport is built with the protocol that the
        // table user reports.
        result = CreateTransport(session);
    }
    m_bInitialized = result.IsSuccess() ? 1 : 0;
    return result;
}

// Asks three sources in turn: the TCMD_FORMAT setting, byte 7 of the interface descriptor, then
// the session's WRB protocol. The first usable value decides. The interface must exist even when
// the setting would decide, since its lookup comes first.
CError CBusInterface::SelectPacketProtocol(CVYXSession* session)
{
    int handle = session->FindInterfaceHandleByName(kTestInterface);
    if (handle == -1)
    {
        return Failure(6020, "WRB not found");
    }
    int defaultFormat = -1;
    int format = -1;
    ReadIniInt("TCMD_FORMAT", session->GetProductIdText(), &defaultFormat, &format);
    if (format == 0 || format == 1)
    {
        m_nPacketProtocolId = format == 0 ? 3 : 5;
        return CError();
    }
    BYTE descriptor[9] = {};
    bool read = session->GetInterfaceDescriptor(handle, descriptor);
    if (read)
    {
        // 0 and 0xFF both select protocol 3, and 1 selects 5; another value, say 2, leaves the
        // choice to the switch below.
        if (descriptor[7] == 0 || descriptor[7] == 0xFF)
        {
            m_nPacketProtocolId = 3;
            return CError();
        }
        if (descriptor[7] == 1)
        {
            m_nPacketProtocolId = 5;
            return CError();
        }
    }
    switch (session->GetWRBProtocol())
    {
    case 0:
    case 5:
        m_nPacketProtocolId = 3;
        break;
    case 1:
    case 2:
    case 3:
        m_nPacketProtocolId = 0;
        break;
    case 4:
    case 9:
        m_nPacketProtocolId = 5;
        break;
    case 6:
        m_nPacketProtocolId = 6;
        break;
    case 8:
        // Without a descriptor the legacy packets are the safe choice.
        m_nPacketProtocolId = read && descriptor[4] >= 1 ? 5 : 3;
        break;
    default:
        return Failure(6020, "Phone protocol is invalid");
    }
    return CError();
}

CError CBusInterface::SelectTechnology(CVYXSession* session)
{
    switch (session->GetWRBProtocol())
    {
    case 2:
        m_nTechnology = 3;
        break;
    case 3:
        m_nTechnology = 1;
        break;
    case 6:
        m_nTechnology = 2;
        break;
    case 0:
    case 1:
    case 4:
    case 5:
    case 8:
    case 9:
        m_nTechnology = 0;
        break;
    // Needed although SelectPacketProtocol has a similar check: a setting or descriptor can settle
    // that choice without looking at the WRB protocol, and a value such as 7 is then refused here.
    default:
        return Failure(6020, "Phone protocol is invalid");
    }
    return CError();
}

CError CBusInterface::CreateTransport(CVYXSession* session)
{
    // Session type 4 takes this transport whatever packet protocol was chosen.
    if (session->GetSessionType() == 4)
    {
        m_pTransport = std::make_unique<CVYXVANTTransport>(4);
        return CError();
    }
    switch (m_nPacketProtocolId)
    {
    case 0:
    case 6:
        m_pTransport =
            std::make_unique<CVYXSerialTransport>(m_nTechnology, m_pTableUser->GetProtocol());
        return CError();
    case 3:
        m_pTransport = std::make_unique<CVYXUSBTransport>();
        return CError();
    case 5:
        m_pTransport = std::make_unique<CVYXVANTTransport>(session->GetSessionType());
        return CError();
    default:
        return Failure(6020, "Phone protocol is invalid");
    }
}

// Returns pipe 2 when the interface reports at least one endpoint, otherwise 4. A missing link or
// a failed query counts as no endpoints. The pipe later decides which transport buffer the reply
// is read from.
int CBusInterface::Pipe(WORD deviceId, bool* withEndpoints)
{
    int count = 0;
    IVYXCoreLink* link = GetCoreLink();
    if (!link || link->GetNumberofEndpoints(deviceId, kTestInterface, &count) != 0)
    {
        count = 0;
    }
    *withEndpoints = count >= 1;
    return *withEndpoints ? 2 : 4;
}

CError CBusInterface::WritePacket(WORD deviceId, int handle, int pipe, const BYTE* packet,
                                  int length, WORD interfaceNumber)
{
    // Goes in as the wanted length and comes back as the count written; 40 of 64 bytes without an
    // error becomes 6006.
    int written = length;
    CError error = m_pTransport->Write(deviceId, handle, pipe, packet, &written, interfaceNumber);
    // A write the phone link refused carries only its system error; it must
    // not pass for a success above.
    if (error.IsSuccess() && (error.HasSystemError() || written != length))
    {
        error.SetError(6006, "Packet byte mismatch failure");
    }
    return error;
}

// With a capacity of 4 and a length of 10, length becomes 4 and the record gets 6021, or 6023 if
// it held 3018. A capacity that is null or not positive sets a positive length to 0 and leaves the
// record alone.
void CBusInterface::ClampReply(const int* capacity, int* length, CError& error)
{
    if (!capacity || *capacity <= 0)
    {
        if (*length > 0)
        {
            *length = 0;
        }
        return;
    }
    if (*capacity < *length)
    {
        *length = *capacity;
        if (error.GetCode() == "3018")
        {
            error.SetError(6023,
                           "returned error string data exceed the capacity of response array");
        }
        else
        {
            error.SetError(6021, "returned data exceed the capacity of response array");
        }
    }
}

CError CBusInterface::SendCommand(WORD deviceId, int handle, const std::string& commandName,
                                  const BYTE* supportData, int supportDataLength,
                                  CStringArray& replies, WORD interfaceNumber, DWORD timeoutSeconds)
{
    std::lock_guard hold(m_lock);
    CError record;
    try
    {
        if (!m_bInitialized)
        {
            return Failure(6014, "Interface not initialized");
        }
        std::vector<BYTE> packet(kPacketCapacity, 0);
        int packetLength = kPacketCapacity;
        record = m_pTableUser->EncodeCommand(commandName, supportData, supportDataLength,
                                             packet.data(), kPacketCapacity, &packetLength);
        DWORD timeoutMs = 0;
        // The marker asks for the timeout the table user reports after encoding, in seconds: 15
        // gives 15000 ms, while 0 or less gives 8000.
        if (timeoutSeconds == kTableTimeout)
        {
            int table = m_pTableUser->GetLastTimeout();
            timeoutMs = table <= 0 ? 8000 : static_cast<DWORD>(table) * 1000;
        }
        else
        {
            timeoutMs = timeoutSeconds * 1000;
        }
        // A timeout of 0 keeps the one set by an earlier command, or the initial 8000 ms. The
        // value is stored before the encoding result is checked, so a command that fails to encode
        // still changes it.
        if (timeoutMs != 0)
        {
            m_dwCommandTimeoutMs = timeoutMs;
        }
        if (!record.IsSuccess())
        {
            return record;
        }
        bool withEndpoints = false;
        int pipe = Pipe(deviceId, &withEndpoints);
        record = WritePacket(deviceId, handle, pipe, packet.data(), packetLength, interfaceNumber);
        if (!record.IsSuccess())
        {
            return record;
        }
        std::fill(packet.begin(), packet.end(), 0);

        // The whole wait may last about four times the command timeout, 32 seconds for 8000 ms,
        // while each poll is given the single timeout. 4ull makes the product 64 bits wide, where
        // a DWORD could overflow.
        auto budget = std::chrono::milliseconds(4ull * m_dwCommandTimeoutMs);
        auto start = Clock::now();
        int status = 0;
        // Of the status values only 1 and 2 end the wait early. Another positive status is polled
        // again, yet still counts as a queued reply if the budget runs out on it.
        while (record.IsSuccess() && status != 1 && status != 2 && Clock::now() - start < budget)
        {
            record = CError();
            if (withEndpoints)
            {
                Sleep10ms();
            }
            record = m_pTransport->Poll(deviceId, handle, pipe, &status, interfaceNumber,
                                        m_dwCommandTimeoutMs);
        }
        if (record.IsSuccess() && status > 0)
        {
            if (!m_pTransport
                     ->ReadQueued(deviceId, handle, pipe, interfaceNumber, m_dwCommandTimeoutMs)
                     .IsSuccess())
            {
                return Failure(6015, "Queued data request unsuccessful");
            }
            int length =
                pipe == 4 ? m_pTransport->GetReplyLength(1) : m_pTransport->GetStreamLength();
            const BYTE* data =
                pipe == 4 ? m_pTransport->GetReplyData(1) : m_pTransport->GetStreamData();
            std::vector<BYTE> reply;
            // The reply is copied and cut to 5000 bytes; an empty one still goes to DecodeReply,
            // which settles the outcome.
            if (data && length > 0)
            {
                reply.assign(data, data + std::min(length, kPacketCapacity));
            }
            return m_pTableUser->DecodeReply(reply, replies);
        }
        // The last poll's system error picks the code: 63 gives 6022, and a budget spent without
        // that error gives 6016.
        return record.GetSystemError() == 63 ? Failure(6022, "Poll timeout")
                                             : Failure(6016, "Poll unsuccessful");
    }
    catch (const std::exception& e)
    {
        record.FromException(e);
    }
    return record;
}

CError CBusInterface::SendRawCommand(WORD deviceId, int handle, const BYTE* request,
                                     int requestLength, BYTE* reply, int* replyLength,
                                     WORD interfaceNumber, DWORD timeoutMs)
{
    std::lock_guard hold(m_lock);
    CError record;
    try
    {
        // The timeout is in milliseconds here, unlike in SendCommand, and the marker stands for
        // 8000.
        if (timeoutMs == kTableTimeout)
        {
            timeoutMs = 8000;
        }
        if (!m_bInitialized)
        {
            return Failure(6014, "Interface not initialized");
        }
        bool withEndpoints = false;
        int pipe = Pipe(deviceId, &withEndpoints);
        record = WritePacket(deviceId, handle, pipe, request, requestLength, interfaceNumber);
        if (!record.IsSuccess())
        {
            return record;
        }
        Sleep10ms();
        int status = 0;
        // This poll is made whatever the timeout; with 0 ms the loop below does not run, so only
        // this one can find a reply. A status other than 0 ends the loop. Polls get their own 8000
        // ms, so the call can outlast timeoutMs.
        record = m_pTransport->Poll(deviceId, handle, pipe, &status, interfaceNumber, 8000);
        auto start = Clock::now();
        while (record.IsSuccess() && status == 0 &&
               Clock::now() - start < std::chrono::milliseconds(timeoutMs))
        {
            Sleep10ms();
            record = m_pTransport->Poll(deviceId, handle, pipe, &status, interfaceNumber, 8000);
        }
        if (record.IsSuccess() && status > 0)
        {
            if (!m_pTransport->ReadQueued(deviceId, handle, pipe, interfaceNumber, 8000)
                     .IsSuccess())
            {
                return Failure(6015, "Queued data request unsuccessful");
            }
            int length =
                pipe == 4 ? m_pTransport->GetReplyLength(1) : m_pTransport->GetStreamLength();
            const BYTE* data =
                pipe == 4 ? m_pTransport->GetReplyData(1) : m_pTransport->GetStreamData();
            // full keeps the real reply size while copied is cut to the caller's room: 150 bytes
            // against a capacity of 100 copies 100, sets *replyLength to 150 and returns 6021.
            // Without replyLength nothing is copied.
            int full = data ? std::max(length, 0) : 0;
            int copied = full;
            CError result;
            ClampReply(replyLength, &copied, result);
            if (reply && data && copied > 0)
            {
                std::memcpy(reply, data, copied);
            }
            if (replyLength)
            {
                *replyLength = full;
            }
            return result;
        }
        return Failure(6016, "Poll unsuccessful");
    }
    catch (const std::exception& e)
    {
        record.FromException(e);
    }
    return record;
}
