/*
 * Runs OBEX request and response rounds as a fixed sequence of steps, with virtual exits through
 * which derived operations add fields, body data and interpretation. Prepare and SetHeaders must
 * both have been called, in either order, before a round can start. The round then fills
 * m_request, writes it, reads the answer into m_response and turns its first byte into m_nResult.
 * The state moves forward with each completed stage and ends at Done, so a further round needs the
 * state put back to Ready. The remaining helpers let derived classes append to the request and
 * pick headers out of a completely read response.
 */
#include "phonelink/protocols/ObexOperation.h"

#include "phonelink/protocols/CoreLink.h"
#include "phonelink/protocols/Obex.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int kPipe = 2;
constexpr DWORD kObexTimeoutMs = 5000;
// Opcode or response code plus the two-byte packet length. A length-prefixed header starts with
// three bytes as well, which is why RoomForValue uses the same constant.
constexpr int kHead = 3;
// The read result that ReadHead retries; the loop in RetrieveResponse gives up on it at once.
constexpr int kReadTimedOut = 63;
// Pause between empty reads. With the default 50 attempts, a silent phone can hold ReadHead for 50
// x 5 s of time-outs plus 49 x 35 ms of pauses, about 252 seconds.
constexpr auto kRetryPause = std::chrono::milliseconds(35);

struct ResponseMapping
{
    BYTE code;
    int result;
};

// The codes are listed with OBEX's final bit (0x80) set, so 0x10 without it does not match the
// "continue" entry 0x90.
const ResponseMapping kResponses[] = {
    {0x90, enumOBEXResult_Continue},
    {0xA0, enumOBEXResult_Success},
    {0xA1, 108},
    {0xA2, 109},
    {0xC1, 110},
    {0xC2, enumOBEXResult_Failure},
    {0xC3, 111},
    {0xCC, enumOBEXResult_NotReady},
    {0xD0, 113},
    {0xD1, 112},
};

int MapResponseCode(BYTE code)
{
    for (const ResponseMapping& mapping : kResponses)
    {
        if (mapping.code == code)
        {
            return mapping.result;
        }
    }
    // An unlisted code gives the same 106 as 0xC2, so the result alone cannot tell the two apart;
    // GetResponseCode still can.
    return enumOBEXResult_Failure;
}
} // namespace

CVYXOBEXOperation::CVYXOBEXOperation(BYTE opcode, std::vector<int> keptHeaders)
    : m_byOpcode(opcode), m_keptHeaders(std::move(keptHeaders))
{
}

// Becomes Ready only when SetHeaders came just before; from any other state, Ready included, it
// falls back to Prepared and SetHeaders has to follow.
int CVYXOBEXOperation::Prepare(WORD deviceId, int interfaceHandle)
{
    m_wDeviceId = deviceId;
    m_nInterfaceHandle = interfaceHandle;
    m_nState =
        m_nState == enumOBEXState_HeadersGiven ? enumOBEXState_Ready : enumOBEXState_Prepared;
    return enumOBEXResult_Success;
}

// Keeps the pointers, not copies, so the headers must outlive every round that sends them. The
// filtered list is built aside and stored at the end, so a null entry leaves the previous list and
// state untouched.
int CVYXOBEXOperation::SetHeaders(const CVYXOBEXHeaderList& headers)
{
    CVYXOBEXHeaderList kept;
    for (CVYXOBEXHeader* header : headers)
    {
        if (!header)
        {
            return enumOBEXResult_InvalidParameter;
        }
        if (m_keptHeaders.empty() || std::find(m_keptHeaders.begin(), m_keptHeaders.end(),
                                               header->GetHI()) != m_keptHeaders.end())
        {
            kept.push_back(header);
        }
    }
    m_headers = std::move(kept);
    m_nState =
        m_nState == enumOBEXState_Prepared ? enumOBEXState_Ready : enumOBEXState_HeadersGiven;
    return enumOBEXResult_Success;
}

bool CVYXOBEXOperation::IsSuccess() const
{
    return IsOBEXSuccess(m_nResult);
}

void CVYXOBEXOperation::SetVYXReadDataRetries(int retries)
{
    // At least one attempt, so zero or a negative count still reads once.
    m_nReadRetries = std::max(retries, 1);
}

void CVYXOBEXOperation::SetOpcode(BYTE opcode)
{
    m_byOpcode = opcode;
    // BeforeRequest has already put the old opcode into the packet when the ReqBufAfterSerial exit
    // runs, so a change made there must also reach byte 0. Before the first request the buffer is
    // empty and only the member changes.
    if (m_nRequestLength > 0)
    {
        m_request[0] = opcode;
    }
}

int CVYXOBEXOperation::Execute()
{
    return RunSteps();
}

int CVYXOBEXOperation::ExecuteWhileContinue()
{
    int result;
    while ((result = RunSteps()) == enumOBEXResult_Continue)
    {
        // The finished round left the state at Done, which RunSteps would refuse.
        m_nState = enumOBEXState_Ready;
        m_bSendHeaders = false;
    }
    return result;
}

// Runs the steps in table order and stops at the first result that is neither success nor
// "continue". A round that fails before the request is fully written leaves the state at Ready; a
// later failure leaves it further on, and Prepare and SetHeaders are both needed before another
// Execute.
int CVYXOBEXOperation::RunSteps()
{
    if (m_nState != enumOBEXState_Ready)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::Execute: Operation is not ready yet");
        return enumOBEXResult_NotReady;
    }
    struct Step
    {
        int (CVYXOBEXOperation::*run)();
        const char* failure;
    };
    static const Step kSteps[] = {
        {&CVYXOBEXOperation::BeforeRequest,
         "ERROR - CVYXOBEXOperation::Execute: BeforeRequest failed"},
        {&CVYXOBEXOperation::SendRequest, "ERROR - CVYXOBEXOperation::Execute: SendRequest failed"},
        {&CVYXOBEXOperation::AfterRequest,
         "ERROR - CVYXOBEXOperation::Execute: AfterRequest failed"},
        {&CVYXOBEXOperation::BeforeResponse,
         "ERROR - CVYXOBEXOperation::Execute: BeforeResponse failed"},
        {&CVYXOBEXOperation::RetrieveResponse,
         "ERROR - CVYXOBEXOperation::Execute: RetrieveResponse failed"},
        {&CVYXOBEXOperation::AfterResponse,
         "ERROR - CVYXOBEXOperation::Execute: AfterResponse failed"},
    };
    int result = enumOBEXResult_Success;
    for (const Step& step : kSteps)
    {
        result = (this->*step.run)();
        if (!IsOBEXSuccess(result))
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory, "%s", step.failure);
            return result;
        }
    }
    return result;
}

int CVYXOBEXOperation::AppendToRequest(const BYTE* data, int length)
{
    // Comparing with the room left avoids adding to an unchecked length: after the bare head, 4096
    // - 3 = 4093 bytes still fit and 4094 are refused. The buffer has its full size only once
    // BeforeRequest has started, so this is for the exits that run from there on.
    if (length < 0 || length > kOBEXMaxPacket - m_nRequestLength)
    {
        return enumOBEXResult_Failure;
    }
    std::copy(data, data + length, m_request.begin() + m_nRequestLength);
    m_nRequestLength += length;
    return enumOBEXResult_Success;
}

int CVYXOBEXOperation::AppendHeader(const CVYXOBEXHeader& header)
{
    int written =
        header.Serialize(m_request.data() + m_nRequestLength, kOBEXMaxPacket - m_nRequestLength);
    if (written < 0)
    {
        return enumOBEXResult_Failure;
    }
    m_nRequestLength += written;
    return enumOBEXResult_Success;
}

// For a limit of 1024 and only the head written, 1024 - 3 - 3 = 1018 value bytes remain. The
// result can be zero or negative when the packet is already full, so callers must check it before
// using it as a size.
int CVYXOBEXOperation::RoomForValue(int maxPacketLength) const
{
    return std::min(maxPacketLength, kOBEXMaxPacket) - m_nRequestLength - kHead;
}

int CVYXOBEXOperation::BeforeRequest()
{
    if (m_nState != enumOBEXState_Ready)
    {
        return enumOBEXResult_NotReady;
    }
    m_request.assign(kOBEXMaxPacket, 0);
    m_request[0] = m_byOpcode;
    // Leaves the length bytes open; they are filled in last, when the exits and headers have
    // settled the size.
    m_nRequestLength = kHead;
    // Runs before the headers because fixed fields, such as those of a connect request, stand
    // between the packet head and the first header.
    int result = SetFlagsInReqBuf();
    if (result != enumOBEXResult_Success)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::BeforeRequest: user exit SetFlagsInReqBuf "
                       "failed");
        return result;
    }
    if (m_bSendHeaders)
    {
        int size = 0;
        for (const CVYXOBEXHeader* header : m_headers)
        {
            int one = header->GetSerializedSize();
            // One header that cannot be written makes the sum -1 for good. That passes the size
            // check below and ends in the "Cannot serialize" branch instead.
            size = one < 0 || size < 0 ? -1 : size + one;
        }
        if (size > kOBEXMaxPacket - m_nRequestLength)
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::BeforeRequest: Serialized headers bigger "
                           "than max. USB packet!");
            return enumOBEXResult_Failure;
        }
        int written = size < 0 ? -1
                               : CVYXObex::SerializeHeaders(m_headers, m_request.data(),
                                                            kOBEXMaxPacket, m_nRequestLength);
        if (written < 0)
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::BeforeRequest: Cannot serialize headers");
            return enumOBEXResult_Failure;
        }
        m_nRequestLength += written;
    }
    result = ReqBufAfterSerial();
    if (result != enumOBEXResult_Success)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::BeforeRequest: user exit ReqBufAfterSerial "
                       "failed");
        return result;
    }
    // Most significant byte first: a 300-byte packet (0x012C) gets 01 2C.
    m_request[1] = static_cast<BYTE>(m_nRequestLength >> 8);
    m_request[2] = static_cast<BYTE>(m_nRequestLength);
    return enumOBEXResult_Success;
}

int CVYXOBEXOperation::SendRequest()
{
    if (m_nInterfaceHandle == -1)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::BeforeRequest: Invalid handle");
        return enumOBEXResult_NotReady;
    }
    DWORD length = static_cast<DWORD>(m_nRequestLength);
    int result = LinkWriteData(m_wDeviceId, m_nInterfaceHandle, kPipe, m_request.data(), &length,
                               kObexTimeoutMs);
    // The count is capped at the request's length, and a failed write counts as nothing sent.
    // After a short write it keeps the partial count even though the step fails.
    m_dwWritten = result == 0 ? std::min(length, static_cast<DWORD>(m_nRequestLength)) : 0;
    // A packet cut short leaves the phone waiting for the rest of it.
    if (result != 0 || m_dwWritten != static_cast<DWORD>(m_nRequestLength))
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "CVYXOBEXOperation::SendRequest: Cannot write packet to phone");
        return enumOBEXResult_Failure;
    }
    m_nState = enumOBEXState_RequestSent;
    return enumOBEXResult_Success;
}

int CVYXOBEXOperation::AfterRequest()
{
    return AfterRequest_PostProcessing();
}

int CVYXOBEXOperation::BeforeResponse()
{
    m_response.assign(kOBEXMaxPacket, 0);
    // Stays 0 until the whole response has arrived, so GetResponseCode gives 0 rather than the
    // code of an earlier or partial response.
    m_nResponseLength = 0;
    m_nState = enumOBEXState_ResponseBufferReady;
    return enumOBEXResult_Success;
}

// Collects the three head bytes, which may arrive in pieces. Time-outs and empty reads are
// retried, any other read error ends the step. Each pass counts as an attempt, including one that
// brought some bytes.
int CVYXOBEXOperation::ReadHead()
{
    int got = 0;
    for (int attempt = 1; got < kHead; ++attempt)
    {
        DWORD length = static_cast<DWORD>(kHead - got);
        int result = LinkReadData(m_wDeviceId, m_nInterfaceHandle, kPipe, m_response.data() + got,
                                  &length, kObexTimeoutMs);
        if (result == 0 && length > 0)
        {
            got += static_cast<int>(std::min<DWORD>(length, static_cast<DWORD>(kHead - got)));
            continue;
        }
        if (result != 0 && result != kReadTimedOut)
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::RetrieveResponse: Cannot read start of "
                           "response response packet");
            return enumOBEXResult_Failure;
        }
        if (attempt >= m_nReadRetries)
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::RetrieveResponse: Timeout reading start of "
                           "response packet. Giving up after %d attempts.",
                           attempt);
            return enumOBEXResult_Failure;
        }
        LogCoreMessage(m_wDeviceId, 2, kOBEXLogCategory,
                       "WARNING - CVYXOBEXOperation::RetrieveResponse: %d timeout in response "
                       "packet, retrying..",
                       attempt);
        std::this_thread::sleep_for(kRetryPause);
    }
    return enumOBEXResult_Success;
}

int CVYXOBEXOperation::RetrieveResponse()
{
    int result = ReadHead();
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    // Bytes 01 2C give 300, the head included, so 297 bytes are still to be read. A total of
    // exactly 3 is a complete response and skips the loop below.
    int total = (m_response[1] << 8) | m_response[2];
    if (total > kOBEXMaxPacket || total < kHead)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       total > kOBEXMaxPacket
                           ? "ERROR - CVYXOBEXOperation::RetrieveResponse: Returned response "
                             "response is bigger than VYX.dll MTU!!"
                           : "ERROR - CVYXOBEXOperation::RetrieveResponse: Returned response is "
                             "shorter than its own head");
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "First 3 bytes of OBEX packet: [%02X %02X %02X]", m_response[0],
                       m_response[1], m_response[2]);
        return enumOBEXResult_Failure;
    }
    int got = kHead;
    // Empty reads are counted over the whole remainder and not reset by progress, so a response
    // that trickles in shares one retry budget.
    for (int empty = 0; got < total;)
    {
        DWORD length = static_cast<DWORD>(total - got);
        result = LinkReadData(m_wDeviceId, m_nInterfaceHandle, kPipe, m_response.data() + got,
                              &length, kObexTimeoutMs);
        // Caps the reported count so that got cannot pass total and the loop ends exactly at the
        // announced length.
        length = std::min(length, static_cast<DWORD>(total - got));
        if (result == 0 && length == 0 && ++empty < m_nReadRetries)
        {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        if (result == kReadTimedOut || (result == 0 && length == 0))
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::RetrieveResponse: Timeout reading response "
                           "data");
            return enumOBEXResult_Timeout;
        }
        if (result != 0)
        {
            LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                           "ERROR - CVYXOBEXOperation::RetrieveResponse: Cannot read response "
                           "data");
            return enumOBEXResult_Failure;
        }
        got += static_cast<int>(length);
    }
    m_nResponseLength = total;
    m_nState = enumOBEXState_ResponseRead;
    return enumOBEXResult_Success;
}

// Sets m_nResult before the exit runs, so the exit can ask IsSuccess and sees refused responses
// too. The phone's refusal outranks whatever the exit returns: 0xC3 yields 111 even if the exit
// reports success. When the phone agreed but the exit failed, the exit's code replaces the result,
// which also ends a "continue" loop.
int CVYXOBEXOperation::AfterResponse()
{
    m_nResult = MapResponseCode(m_response[0]);
    if (!IsSuccess())
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::AfterResponse: Response from phone "
                       "returned=[%d]!",
                       m_nResult);
    }
    int exit = AfterResponse_PostProcessing();
    m_nState = enumOBEXState_Done;
    if (!IsSuccess())
    {
        return m_nResult;
    }
    if (exit != enumOBEXResult_Success)
    {
        LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                       "ERROR - CVYXOBEXOperation::AfterResponse: user exit PostProcessing failed");
        m_nResult = exit;
        return exit;
    }
    return m_nResult;
}

int CVYXOBEXOperation::FindResponseHeader(int kind, int hi,
                                          std::unique_ptr<CVYXOBEXHeader>* header) const
{
    // The walk is bounded by the received length, not by the buffer, whose tail is only zero
    // padding.
    return CVYXOBEXHeader::FindHeaderInPacket(m_nResponseLength, m_response.data(), kind, hi,
                                              header);
}

int CVYXOBEXOperation::FindResponseBody(std::unique_ptr<CVYXOBEXHeader>* body) const
{
    int result = FindResponseHeader(enumOBEXPacketKind_Other, enumOBEXHeaderId_Body, body);
    // End of Body is looked for only after a clean walk without a Body; a walk error is returned
    // as it is. If a response carries both, Body is the one returned.
    if (result == enumOBEXResult_Success && !*body)
    {
        result = FindResponseHeader(enumOBEXPacketKind_Other, enumOBEXHeaderId_EndOfBody, body);
    }
    return result;
}

// Fills only what the response carries: an absent header leaves its field as it was, so values
// from an earlier response of the same Get survive. An error part way keeps the fields already
// stored.
int CVYXOBEXOperation::ReadObjectInfo(tagOBEXGetRecord* record) const
{
    std::unique_ptr<CVYXOBEXHeader> header;
    int result = FindResponseHeader(enumOBEXPacketKind_Other, enumOBEXHeaderId_Length, &header);
    if (result != enumOBEXResult_Success)
    {
        return result;
    }
    if (header)
    {
        record->bHasLength = true;
        record->dwLength = header->GetNumber();
    }
    struct TextField
    {
        // Pairs a header id with the record member it fills and the most bytes accepted for it.
        int hi;
        std::string tagOBEXGetRecord::*field;
        std::size_t limit;
    };
    static const TextField kTexts[] = {
        {enumOBEXHeaderId_Type, &tagOBEXGetRecord::strType, 255},
        {enumOBEXHeaderId_Time, &tagOBEXGetRecord::strTime, 255},
    };
    for (const TextField& text : kTexts)
    {
        result = FindResponseHeader(enumOBEXPacketKind_Other, text.hi, &header);
        if (result != enumOBEXResult_Success)
        {
            return result;
        }
        if (header)
        {
            // Exactly 255 bytes are accepted; 256 fail the call instead of being cut.
            if (header->GetLength() > text.limit)
            {
                return enumOBEXResult_Failure;
            }
            // Copied by length, so zero bytes inside the value are kept in the string.
            record->*text.field =
                std::string(header->GetValue(), header->GetValue() + header->GetLength());
        }
    }
    return enumOBEXResult_Success;
}

int CVYXOBEXOperation::RefuseUnknownResponse(const char* className) const
{
    LogCoreMessage(m_wDeviceId, 4, kOBEXLogCategory,
                   "ERROR - %s::AfterResponse_PostProcessing: Unknown phone response code [%02ih]",
                   className, GetResponseCode());
    return m_nResult;
}
