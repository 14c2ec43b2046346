/*
 * Wraps payloads in SCI frames and turns reply frames into strings. A frame holds two leading
 * bytes, a command word, a payload length, the payload and a 16-bit checksum, with the words high
 * byte first. Both decoders test the checksum before they act on the message type in byte 1. The
 * CDMA decoder differs in that a status reply may carry data and an unknown type is an error.
 */
#include "phonelink/protocols/SCIProtocol.h"

#include <cstring>

namespace
{
constexpr BYTE kLeadIn = 0xAA;
constexpr BYTE kAcknowledge = 0xB0;
constexpr BYTE kStatusReply = 0xB1;
constexpr BYTE kDataReply = 0xB2;
constexpr std::size_t kSCIHeader = 6;

// Modes 0 and 2 fix the word whatever the technology; the technology matters only for the
// remaining modes.
WORD CommandWord(int technology, int mode)
{
    if (mode == 0)
    {
        return 0x0003;
    }
    if (mode == 2)
    {
        return 0x1300;
    }
    // Mode 1, the only one the stack passes.
    if (technology == 0)
    {
        return 0x3000;
    }
    return technology == 3 ? 0x0002 : 0x1100;
}

CError BadSCIPacket()
{
    CError error;
    error.SetError(9000, "BAD PACKET RECEIVED");
    return error;
}

// Takes the protocol by reference so that the virtual GetErrorText picks the wording: "CHECKSUM
// ERROR" for plain SCI, "CHECKSUM MISMATCH" for CDMA.
CError BadChecksum(C_Protocol& protocol)
{
    CError error;
    error.SetError(2, protocol.GetErrorText(2));
    return error;
}
} // namespace

WORD C_SCIProtocol::Checksum(const BYTE* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        sum += bytes[i];
    }
    // Keeps the low 16 bits of the sum, the width of the checksum field.
    return static_cast<WORD>(sum);
}

// False means a checksum is present and differs. A frame that ends before its checksum gives true,
// so the decoders still have to check lengths themselves.
bool C_SCIProtocol::TrailingChecksumMatches(const std::vector<BYTE>& received)
{
    if (received.size() < kSCIHeader)
    {
        return true;
    }
    std::size_t length = (received[4] << 8) | received[5];
    std::size_t end = kSCIHeader + length;
    if (received.size() < end + 2)
    {
        return true;
    }
    WORD carried = static_cast<WORD>((received[end] << 8) | received[end + 1]);
    // The sum covers command, length and payload but not the first two bytes, as in Encode; hence
    // the start at 2 and the count of end - 2.
    return carried == Checksum(received.data() + 2, end - 2);
}

// The opcode parameter is unnamed because the frame has no field for it; in the R4V variant it
// travels inside the payload.
CError C_SCIProtocol::Encode(int technology, int mode, WORD, const BYTE* data, int dataLength,
                             BYTE* out, int outCapacity, int* outLength)
{
    CError error;
    try
    {
        // The 8 extra bytes are the 6-byte header and the 2-byte checksum.
        if (!out || outCapacity <= 0 || dataLength < 0 || outCapacity < dataLength + 8 ||
            (dataLength > 0 && !data))
        {
            error.SetError(15000, "Payload buffer exceeded Encoded Packet buffer.");
            return error;
        }
        m_wCommand = CommandWord(technology, mode);
        m_wPayloadLength = static_cast<WORD>(dataLength);
        out[0] = kLeadIn;
        out[1] = 0xB0;
        PutBigEndian16(out + 2, m_wCommand);
        PutBigEndian16(out + 4, m_wPayloadLength);
        if (dataLength > 0)
        {
            std::memcpy(out + kSCIHeader, data, dataLength);
        }
        // Has to follow the writes above, since it sums bytes already in the buffer. In mode 0 the
        // payload 0x10 gives AA B0 00 03 00 01 10 00 14, as 3 + 1 + 16 is 20.
        PutBigEndian16(out + kSCIHeader + dataLength, Checksum(out + 2, 4 + dataLength));
        *outLength = dataLength + 8;
    }
    catch (const std::exception&)
    {
        error.SetError(15001, "Exception error while encoding data");
    }
    return error;
}

CError C_SCIProtocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError error;
    try
    {
        // Also keeps the subtraction in the data reply case from wrapping below zero.
        if (received.size() < kSCIHeader)
        {
            return BadSCIPacket();
        }
        if (!TrailingChecksumMatches(received))
        {
            return BadChecksum(*this);
        }
        CByteReader reader(received);
        switch (reader.At(1))
        {
        case kAcknowledge:
            strings.push_back("TWB_ACK");
            break;
        case kStatusReply:
            // Zero means acknowledged; another value becomes the error number unchanged.
            m_wStatus = reader.BigEndian16(2);
            if (m_wStatus == 0)
            {
                strings.push_back("ACK");
            }
            else
            {
                error.SetError(m_wStatus, GetErrorText(m_wStatus));
            }
            break;
        case kDataReply:
            m_wDataLength = reader.BigEndian16(4);
            // Bytes after the payload are allowed, since the checksum follows it; a length that
            // runs past the received bytes is not.
            if (m_wDataLength > received.size() - kSCIHeader)
            {
                return BadSCIPacket();
            }
            strings.push_back("RESP_ACK");
            AppendHexStrings(reader, kSCIHeader, m_wDataLength, strings);
            break;
        // Other types succeed without adding a string.
        default:
            break;
        }
    }
    catch (const std::exception& e)
    {
        error.FromException(e);
    }
    return error;
}

std::string C_SCIProtocol::GetErrorText(int code)
{
    switch (static_cast<SHORT>(code))
    {
    case 2:
        return "CHECKSUM ERROR";
    case 3:
        return "BYTE RECEIVED TIMEOUT ERROR";
    case 4:
        return "COMMUNICATION RECEIVE ERROR";
    case 8:
        return "FRAMING TIMEOUT ERROR";
    case 9:
        return "NOISE ON LINE ERROR";
    case 10:
        return "OVERRUN ERROR";
    default:
        return "CRITICAL ERROR - ERROR CODE NOT FOUND";
    }
}

// Has no size check of its own: reading past the end of a short frame throws CInvalidArgException,
// which the handler below turns into the returned error.
CError C_CDMA_SCIProtocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError error;
    try
    {
        if (!TrailingChecksumMatches(received))
        {
            return BadChecksum(*this);
        }
        CByteReader reader(received);
        switch (reader.At(1))
        {
        case kAcknowledge:
            strings.push_back("TWB_ACK");
            break;
        case kStatusReply:
            m_wCdmaStatus = reader.BigEndian16(2);
            // The status decides before the length is looked at, so a failing reply yields an
            // error and no strings.
            if (m_wCdmaStatus != 0)
            {
                error.SetError(m_wCdmaStatus, GetErrorText(m_wCdmaStatus));
                break;
            }
            // A good status with length 0 is a bare acknowledgement; with a length above 0 the
            // payload is returned just as for a data reply.
            m_wCdmaDataLength = reader.BigEndian16(4);
            if (m_wCdmaDataLength == 0)
            {
                strings.push_back("ACK");
                break;
            }
            strings.push_back("RESP_ACK");
            AppendHexStrings(reader, kSCIHeader, m_wCdmaDataLength, strings);
            break;
        case kDataReply:
            m_wCdmaDataLength = reader.BigEndian16(4);
            strings.push_back("RESP_ACK");
            AppendHexStrings(reader, kSCIHeader, m_wCdmaDataLength, strings);
            break;
        // These two types are accepted and ignored, while every type not listed ends in error
        // 8000.
        case 0xF0:
        case 0xFE:
            break;
        default:
            error.SetError(8000, "ILLEGAL MESSAGE TYPE");
            break;
        }
    }
    catch (const std::exception& e)
    {
        error.FromException(e);
    }
    return error;
}

std::string C_CDMA_SCIProtocol::GetErrorText(int code)
{
    switch (static_cast<SHORT>(code))
    {
    case 1:
        return "COMMAND CODE NOT SUPPORTED";
    case 2:
        return "CHECKSUM MISMATCH";
    case 3:
        return "REQUESTED BAUD NOT SUPPORTED";
    case 4:
        return "COMM ERROR DURING RECEIVE";
    // Reachable because the status is a 16-bit word: bytes 01 00 read as 256.
    case 256:
        return "ERROR IN VOPT DATA";
    default:
        return "CRITICAL ERROR - ERROR CODE NOT FOUND";
    }
}
