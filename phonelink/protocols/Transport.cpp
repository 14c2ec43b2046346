/*
 * Moves an encoded command to the phone and brings the reply back in steps the caller runs in
 * order: Write, Poll, ReadQueued, then the reply getters. On the control-request path Poll stores
 * the announced count and total size, ReadQueued sizes its request from them, and the getters
 * search the fetched buffer for a record. The raw and serial paths receive the reply in Poll
 * already, so their ReadQueued does not read from the link. Data pointers lead into the
 * transport's own buffer and hold until a later exchange overwrites it.
 */
#include "phonelink/protocols/Transport.h"

#include "phonelink/protocols/CoreLink.h"
#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/SCIProtocol.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr DWORD kWriteTimeoutMs = 1000;

// A USB SETUP packet: request type, request, value, index, length (little-endian).
std::array<BYTE, 8> Setup(BYTE type, BYTE request, WORD value, WORD index, WORD length)
{
    // Low byte first: a length of 4003, 0x0FA3, goes out as A3 0F. The replies parsed below are
    // high byte first.
    return {type,
            request,
            static_cast<BYTE>(value),
            static_cast<BYTE>(value >> 8),
            static_cast<BYTE>(index),
            static_cast<BYTE>(index >> 8),
            static_cast<BYTE>(length),
            static_cast<BYTE>(length >> 8)};
}

bool WriteSetup(WORD deviceId, int handle, const std::array<BYTE, 8>& setup)
{
    DWORD length = setup.size();
    return LinkWriteData(deviceId, handle, 2, setup.data(), &length, kWriteTimeoutMs) == 0;
}

} // namespace

// Byte 0 holds two flags and a value, byte 1 the reply count, and then comes one two-byte size per
// reply. The counters are cleared first, so a null or too short reply counts as nothing queued.
bool CPollingRequest::Parse(const BYTE* reply, DWORD length)
{
    m_byCount = 0;
    m_nTotalSize = 0;
    m_sizes = {};
    if (!reply || length < 2)
    {
        return false;
    }
    std::memcpy(m_reply.data(), reply, std::min<DWORD>(length, m_reply.size()));
    m_byFlag0 = reply[0] & 1;
    m_byFlag1 = (reply[0] >> 1) & 1;
    // A first byte of 0x0D gives the flags 1 and 0 and the value 3.
    m_byValue = reply[0] >> 2;
    m_byCount = reply[1];
    // At most three sizes are kept; with the two leading bytes they fill the 8 bytes that Send
    // asks for.
    std::size_t kept = std::min<std::size_t>(m_byCount, m_sizes.size());
    // Two sizes need 6 bytes. Checked before the loop, which would otherwise read past what
    // arrived.
    if (2 + 2 * kept > std::min<DWORD>(length, m_reply.size()))
    {
        return false;
    }
    for (std::size_t i = 0; i < kept; ++i)
    {
        m_sizes[i] = static_cast<WORD>((reply[2 + 2 * i] << 8) | reply[3 + 2 * i]);
        m_nTotalSize += m_sizes[i];
    }
    // The queued reply must fit its buffer: an announcement beyond it is refused.
    return m_nTotalSize + 2 * m_byCount + 4 <= CQueuedDataRequest::kCapacity;
}

// Type 0xC1 is a device-to-host vendor request to an interface. On pipe 4 the setup goes along at
// the front of the read buffer; for another pipe it is also written first, and the answer is read
// from pipe 2.
bool CPollingRequest::Send(WORD deviceId, int handle, int pipe, DWORD timeoutMs,
                           WORD interfaceNumber)
{
    m_nSetupLength = 8;
    auto setup = Setup(0xC1, 0x00, 0, interfaceNumber, 8);
    if (pipe != 4)
    {
        if (!WriteSetup(deviceId, handle, setup))
        {
            return false;
        }
        pipe = 2;
    }
    std::array<BYTE, 16> buffer{};
    std::memcpy(buffer.data(), setup.data(), setup.size());
    DWORD length = buffer.size();
    if (LinkReadData(deviceId, handle, pipe, buffer.data(), &length, timeoutMs) != 0)
    {
        return false;
    }
    // Parsing starts at byte 0, so the reply is expected to have replaced the setup there.
    return Parse(buffer.data(), std::min<DWORD>(length, buffer.size()));
}

// Must run before Send, with the figures of the latest poll. Two replies of 10 and 20 bytes make
// 30 + 2 * 2 + 4 = 38: the data, a two-byte length before each record and a four-byte header.
void CQueuedDataRequest::Prepare(int count, int totalSize)
{
    m_nCount = count;
    m_nExpectedLength = totalSize + 2 * count + 4;
}

bool CQueuedDataRequest::Accept(const BYTE* reply, DWORD length, int pipe, int variant)
{
    m_dwReceived = reply ? std::min<DWORD>(length, m_reply.size()) : 0;
    if (m_dwReceived > 0)
    {
        std::memcpy(m_reply.data(), reply, m_dwReceived);
    }
    // Stays zero until the header is known to be complete, so FindRecord finds nothing in a short
    // reply.
    m_byRecordCount = 0;
    // Variant 4 on pipe 4 has the value in bytes 4 and 5 and so needs 6 bytes; otherwise it is in
    // bytes 2 and 3, and 4 bytes are enough.
    std::size_t valueAt = (variant == 4 && pipe == 4) ? 4 : 2;
    if (m_dwReceived < valueAt + 2)
    {
        return false;
    }
    m_byRecordCount = m_reply[0];
    m_byByte1 = m_reply[1];
    m_wValue = static_cast<WORD>((m_reply[valueAt] << 8) | m_reply[valueAt + 1]);
    return true;
}

bool CQueuedDataRequest::Send(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                              DWORD timeoutMs, int variant)
{
    // Cleared before anything can fail, so that a failed fetch does not leave the previous records
    // readable.
    m_byRecordCount = 0;
    m_dwReceived = 0;
    // Prepare takes its numbers unchecked; this range is what keeps the cast to WORD and the
    // buffer size below valid.
    if (m_nExpectedLength < 0 || m_nExpectedLength > kCapacity)
    {
        return false;
    }
    auto expected = static_cast<WORD>(m_nExpectedLength);
    int readPipe = pipe;
    if (pipe != 4)
    {
        if (!WriteSetup(deviceId, handle, Setup(0xC1, 0x01, 1, interfaceNumber, expected)))
        {
            return false;
        }
        readPipe = 2;
    }
    auto setup = Setup(0xC1, 0x01, static_cast<WORD>(m_nCount), interfaceNumber, expected);
    // Eight bytes more than expected, to hold the setup in front.
    std::vector<BYTE> buffer(m_nExpectedLength + 8);
    std::memcpy(buffer.data(), setup.data(), setup.size());
    DWORD length = static_cast<DWORD>(buffer.size());
    if (LinkReadData(deviceId, handle, readPipe, buffer.data(), &length, timeoutMs) != 0)
    {
        return false;
    }
    return Accept(buffer.data(), std::min<DWORD>(length, static_cast<DWORD>(buffer.size())), pipe,
                  variant);
}

// Walks the length-prefixed records from offset 4, as there is no index. With lengths 3 and 2,
// record 2 has its prefix at 4 + 2 + 3 = 9 and its data at 11, and 13 bytes must have arrived.
// Each step returns or moves on by at least two bytes, so the loop ends. *length is written only
// on success.
const BYTE* CQueuedDataRequest::FindRecord(int n, int* length) const
{
    if (n < 1 || m_byRecordCount < n)
    {
        return nullptr;
    }
    std::size_t at = 4;
    for (int i = 1;; ++i)
    {
        if (at + 2 > m_dwReceived)
        {
            return nullptr;
        }
        std::size_t size = (m_reply[at] << 8) | m_reply[at + 1];
        if (at + 2 + size > m_dwReceived)
        {
            return nullptr;
        }
        if (i == n)
        {
            *length = static_cast<int>(size);
            return m_reply.data() + at + 2;
        }
        at += 2 + size;
    }
}

int CQueuedDataRequest::GetRecordLength(int n) const
{
    int length = -1;
    return FindRecord(n, &length) ? length : -1;
}

const BYTE* CQueuedDataRequest::GetRecordData(int n) const
{
    int length = -1;
    return FindRecord(n, &length);
}

int CVYXUSBTransport::GetReplyLength(int n)
{
    return m_queued.GetRecordLength(n);
}

const BYTE* CVYXUSBTransport::GetReplyData(int n)
{
    return m_queued.GetRecordData(n);
}

CError CVYXUSBTransport::Write(WORD deviceId, int handle, int pipe, const BYTE* packet, int* length,
                               WORD interfaceNumber)
{
    CError error;
    // The setup's length field has 16 bits, so a longer packet could not be announced.
    if (*length < 0 || *length > 0xFFFF)
    {
        error.SetSystemError(35);
        return error;
    }
    std::vector<BYTE> request;
    try
    {
        request.resize(*length + 8);
    }
    catch (const std::bad_alloc&)
    {
        error.SetSystemError(35);
        return error;
    }
    // Type 0x41 is the host-to-device vendor request. The packet follows the setup in the same
    // write, so 100 bytes go out as 108.
    auto setup = Setup(0x41, 0x02, 0, interfaceNumber, static_cast<WORD>(*length));
    std::memcpy(request.data(), setup.data(), setup.size());
    if (*length > 0)
    {
        std::memcpy(request.data() + 8, packet, *length);
    }
    DWORD written = static_cast<DWORD>(request.size());
    // Taken only now, so that building the request does not hold up other threads.
    std::lock_guard hold(m_lock);
    int result = LinkWriteData(deviceId, handle, pipe, request.data(), &written, kWriteTimeoutMs);
    if (result != 0)
    {
        error.SetSystemError(result);
    }
    return error;
}

CError CVYXUSBTransport::Poll(WORD deviceId, int handle, int pipe, int* status,
                              WORD interfaceNumber, DWORD timeoutMs)
{
    std::lock_guard hold(m_lock);
    // The parsed count and total stay in m_poll for ReadQueued. Success with a *status of 0 means
    // that nothing is queued yet.
    bool sent = m_poll.Send(deviceId, handle, pipe, timeoutMs, interfaceNumber);
    *status = m_poll.GetCount();
    return sent ? CError() : Failure(12001, "Poll Request Failure");
}

CError CVYXUSBTransport::ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                                    DWORD timeoutMs)
{
    return ReadQueued(deviceId, handle, pipe, interfaceNumber, timeoutMs, 0);
}

CError CVYXUSBTransport::ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                                    DWORD timeoutMs, int variant)
{
    std::lock_guard hold(m_lock);
    // Relies on a preceding Poll. Its figures are read under the lock that Poll holds while it
    // changes them.
    m_queued.Prepare(m_poll.GetCount(), m_poll.GetTotalSize());
    if (!m_queued.Send(deviceId, handle, pipe, interfaceNumber, timeoutMs, variant))
    {
        return Failure(12000, "Queued Data Request Failure");
    }
    return CError();
}

// Session type 4 has one raw packet and no records, so the record number is ignored. Raw data read
// over another pipe in other session types is reached through GetStreamLength and GetStreamData
// instead.
int CVYXVANTTransport::GetReplyLength(int n)
{
    return m_nSessionType == 4 ? m_nRawLength : CVYXUSBTransport::GetReplyLength(n);
}

const BYTE* CVYXVANTTransport::GetReplyData(int n)
{
    return m_nSessionType == 4 ? m_raw.data() : CVYXUSBTransport::GetReplyData(n);
}

CError CVYXVANTTransport::Write(WORD deviceId, int handle, int pipe, const BYTE* packet,
                                int* length, WORD interfaceNumber)
{
    if (!Raw(pipe))
    {
        return CVYXUSBTransport::Write(deviceId, handle, 4, packet, length, interfaceNumber);
    }
    CError error;
    // A negative length is sent as 0. Afterwards *length holds the count the link reported, also
    // when the write failed.
    DWORD written = static_cast<DWORD>(std::max(*length, 0));
    std::lock_guard hold(m_lock);
    int result = LinkWriteData(deviceId, handle, pipe, packet, &written, kWriteTimeoutMs);
    if (result != 0)
    {
        error.SetSystemError(result);
    }
    *length = static_cast<int>(written);
    return error;
}

CError CVYXVANTTransport::Poll(WORD deviceId, int handle, int pipe, int* status,
                               WORD interfaceNumber, DWORD timeoutMs)
{
    if (!Raw(pipe))
    {
        return CVYXUSBTransport::Poll(deviceId, handle, 4, status, interfaceNumber, timeoutMs);
    }
    std::lock_guard hold(m_lock);
    DWORD length = m_raw.size();
    int result = LinkReadData(deviceId, handle, pipe, m_raw.data(), &length, timeoutMs);
    // A failed read leaves *status and the previous raw length as they were, so the caller must
    // test the error first.
    if (result != 0)
    {
        CError error = Failure(12001, "Poll Request Failure");
        // Code 63 is also set as the system error, which sets it apart from the other failures,
        // reported as 12001 alone.
        if (result == 63)
        {
            error.SetSystemError(63);
        }
        return error;
    }
    m_nRawLength = static_cast<int>(std::min<DWORD>(length, m_raw.size()));
    // Nothing read is nothing queued yet, not an empty reply.
    *status = m_nRawLength > 0 ? 1 : 0;
    return CError();
}

CError CVYXVANTTransport::ReadQueued(WORD deviceId, int handle, int pipe, WORD interfaceNumber,
                                     DWORD timeoutMs)
{
    // Poll has already stored the raw packet, so there is nothing left to fetch.
    if (Raw(pipe))
    {
        return CError();
    }
    // The last argument is the variant that makes Accept look for the value at byte 4.
    return CVYXUSBTransport::ReadQueued(deviceId, handle, 4, interfaceNumber, timeoutMs, 4);
}

CError CVYXSerialTransport::Write(WORD deviceId, int handle, int pipe, const BYTE* packet,
                                  int* length, WORD)
{
    CError error;
    DWORD asked = static_cast<DWORD>(std::max(*length, 0));
    DWORD written = asked;
    std::lock_guard hold(m_lock);
    int result = LinkWriteData(deviceId, handle, pipe, packet, &written, kWriteTimeoutMs);
    if (result != 0)
    {
        error.SetSystemError(result);
    }
    *length = static_cast<int>(written);
    // A short write is an error even when the link call succeeded: 20 bytes asked and 12 written
    // gives 11001.
    if (written != asked)
    {
        error.SetError(11001, "Number of bytes written doesn't equal the intended number of bytes");
    }
    return error;
}

CError CVYXSerialTransport::Poll(WORD deviceId, int handle, int, int* status, WORD, DWORD timeoutMs)
{
    CError error;
    int result = 0;
    DWORD received = 0;
    // Appends to the receive buffer at the offset and leaves the link's code in result, which is
    // tested once after the switch. The returned count is capped at what was asked for, so the sum
    // cannot exceed the buffer.
    auto read = [&](DWORD offset, DWORD wanted)
    {
        DWORD length = wanted;
        result = LinkReadData(deviceId, handle, 4, m_buffer.data() + offset, &length, timeoutMs);
        return std::min(length, wanted);
    };
    switch (m_nTechnology)
    {
    case 0:
    case 1:
    {
        // Held over both reads, so that another thread's poll cannot take the data that follows
        // this acknowledgement.
        std::lock_guard hold(m_lock);
        received = read(0, 8);
        // The first 8 bytes are the acknowledgement; the reply itself is read behind them, where
        // FrameOffset expects it. A short first read skips the second, and an error in the second
        // fails the whole poll.
        if (result == 0 && received == 8)
        {
            received += read(8, kCapacity - 8);
        }
        break;
    }
    case 2:
        received = read(0, kCapacity);
        break;
    case 3:
    {
        std::lock_guard hold(m_lock);
        received = read(0, kCapacity);
        break;
    }
    default:
        error.SetSystemError(46);
        return error;
    }
    if (result != 0)
    {
        error.SetSystemError(result);
        return error;
    }
    // CheckPollReply may lower this to the length of the frame it finds, and ReadQueued checks
    // against the result.
    m_dwReceived = received;
    CheckPollReply(received, status, error);
    return error;
}

void CVYXSerialTransport::CheckPollReply(DWORD received, int* status, CError& error)
{
    received = std::min<DWORD>(received, kCapacity);
    m_dwReceived = received;
    switch (m_nTechnology)
    {
    case 0:
    case 1:
    {
        if (received < 8)
        {
            *status = 0;
            return;
        }
        C_SCIProtocol sci;
        CStringArray strings;
        // Only the 8-byte acknowledgement is decoded here; the reply behind it is measured in
        // ReadQueued.
        if (sci.Decode(std::vector<BYTE>(m_buffer.begin(), m_buffer.begin() + 8), strings)
                .IsSuccess() &&
            !strings.empty())
        {
            *status = strings.front() == "ACK" ? 1 : 0;
        }
        return;
    }
    case 2:
    {
        *status = 0;
        auto* etm = dynamic_cast<C_ETM_Protocol*>(m_pProtocol);
        DWORD length = received;
        // FindFrame gets the received count and hands back the frame's length. The reply length is
        // settled here, which is why ReadQueued has nothing to do for technology 2. Without an ETM
        // protocol object the status stays 0.
        if (etm && length > 0 && etm->FindFrame(m_buffer.data(), &length))
        {
            *status = 1;
            m_nReplyLength = static_cast<int>(length);
            m_dwReceived = length;
        }
        return;
    }
    case 3:
    {
        *status = 0;
        C_CDMA_SCIProtocol cdma;
        // Tries offset 0 and then each 0xAA as the start of a frame, since stray bytes may come
        // first. In 12 bytes with the first 0xAA at offset 2, the candidate at 0 is 2 bytes long
        // and skipped, and the one at 2 gets the remaining 10.
        for (DWORD start = 0; start < received; ++start)
        {
            if (start > 0 && m_buffer[start] != 0xAA)
            {
                continue;
            }
            DWORD end = received;
            // A start without 0xAA ends before the next one, so that it does not swallow a proper
            // frame. Other candidates run to the end of the data.
            if (start == 0 && m_buffer[0] != 0xAA)
            {
                const void* next = std::memchr(m_buffer.data() + 1, 0xAA, received - 1);
                end = next ? static_cast<DWORD>(static_cast<const BYTE*>(next) - m_buffer.data())
                           : received;
            }
            if (end - start < 8)
            {
                continue;
            }
            CStringArray strings;
            std::vector<BYTE> candidate(m_buffer.begin() + start, m_buffer.begin() + end);
            CError decoded = cdma.Decode(candidate, strings);
            // Must come before the test below, because front() on an empty list is undefined.
            if (strings.empty() && decoded.IsSuccess())
            {
                error.FromException(CInvalidArgException());
                return;
            }
            if (decoded.IsSuccess() && (strings.front() == "ACK" || strings.front() == "RESP_ACK"))
            {
                // Moves the frame to the start of the buffer, where ReadQueued and GetReplyData
                // look for it with an offset of 0.
                std::memmove(m_buffer.data(), candidate.data(), candidate.size());
                m_dwReceived = static_cast<DWORD>(candidate.size());
                *status = 1;
                return;
            }
        }
        return;
    }
    default:
        return;
    }
}

// Measures the frame that Poll left in the buffer. A failure sets the reply length to 0, so that
// the length of an earlier reply is not handed out again.
CError CVYXSerialTransport::ReadQueued(WORD, int, int, WORD, DWORD)
{
    if (m_nTechnology == 2)
    {
        return CError();
    }
    DWORD offset = static_cast<DWORD>(FrameOffset());
    if (m_dwReceived < offset + 6)
    {
        m_nReplyLength = 0;
        return Failure(12000, "Queued Data Request Failure");
    }
    // Six header bytes plus the big-endian length in bytes 4 and 5; a trailing checksum is not
    // counted. 00 10 gives 22 bytes, so technologies 0 and 1, with the frame at offset 8, need 30
    // received bytes.
    int length = 6 + ((m_buffer[offset + 4] << 8) | m_buffer[offset + 5]);
    // The reply the phone announced must be there in full.
    if (offset + length > m_dwReceived)
    {
        m_nReplyLength = 0;
        return Failure(12000, "Queued Data Request Failure");
    }
    m_nReplyLength = length;
    return CError();
}

int CVYXSerialTransport::GetReplyLength(int)
{
    return m_nReplyLength;
}

const BYTE* CVYXSerialTransport::GetReplyData(int)
{
    // Skips the acknowledgement for technologies 0 and 1. The record number is ignored, as the
    // buffer holds a single reply.
    return m_buffer.data() + FrameOffset();
}
