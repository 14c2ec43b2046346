/*
 * Builds request packets behind a 12-byte header and reads the replies to them. Encode takes the
 * next sequence number, has the utility object write the first six header bytes, then adds the
 * length and payload itself. Decode compares a reply's sequence byte with the number stored by the
 * latest Encode, so one object serves one outstanding request at a time.
 */
#include "phonelink/protocols/VANTProtocol.h"

#include <cstring>

namespace
{
constexpr std::size_t kVANTHeader = 12;
constexpr int kErrorStringStatus = 18;
} // namespace

// The sequence fills bits 16-23 and the opcode bits 0-15 of the first word, so sequence 5 with
// opcode 0x0012 puts 05 00 12 in bytes 1 to 3.
void C_VANT_Util::Pack(int flag, int sequence, int second, int opcode)
{
    SetResponseFlag(flag);
    SetSequence(sequence);
    SetSecondWord(second);
    SetOpcode(opcode);
}

void C_VANT_Util::WriteHeader(BYTE* out) const
{
    PutBigEndian32(out, m_dwHeader);
    PutBigEndian16(out + 4, m_wSecond);
}

std::string C_VANT_Util::GetStatusText(int code)
{
    switch (code & 0xFF)
    {
    case 1:
        return "INADEQUATE SECURITY LEVEL FOR COMMAND/PARAMETER";
    case 11:
        return "VANT INTERNAL TASK ERROR";
    case 13:
        return "CMD/PARAMETER NOT SUPPORTED FOR CURRENT SUB-MODE";
    case 14:
        return "LENGTH SPECIFIED IN COMMAND HEADER GREATER THAN RECEIVED BY TRANSPORT LAYER";
    case 15:
        return "UNRECOVERABLE ERROR; PHONE STATE HAS BEEN LOST. PHONE IS BEING POWERED DOWN";
    case 17:
        return "JY OPEN MUX CHANNEL FAILED";
    case 18:
        return "TCMD error string is returned";
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 10:
    case 12:
        // The texts these share with the legacy platform.
        return C_R4V_Util::GetStatusText(code);
    default:
        return "CRITICAL ERROR - ERROR CODE NOT FOUND";
    }
}

CError C_VANT_Protocol::Encode(int, int, WORD opcode, const BYTE* data, int dataLength, BYTE* out,
                               int outCapacity, int* outLength)
{
    CError error;
    // Taken before the checks, so a refused call also uses up a number; the byte counter wraps
    // from 255 to 0.
    m_bySequence = m_byCounter++;
    try
    {
        if (!out || outCapacity <= 0 || dataLength < 0 ||
            outCapacity < dataLength + static_cast<int>(kVANTHeader) || (dataLength > 0 && !data))
        {
            error.SetError(15000, "Payload buffer exceeded Encoded Packet buffer.");
            return error;
        }
        m_util.Pack(0, m_bySequence, 0, opcode);
        m_util.WriteHeader(out);
        out[6] = 0;
        out[7] = 0;
        PutBigEndian32(out + 8, static_cast<DWORD>(dataLength));
        if (dataLength > 0)
        {
            std::memcpy(out + kVANTHeader, data, dataLength);
        }
        *outLength = dataLength + static_cast<int>(kVANTHeader);
    }
    catch (const std::exception&)
    {
        error.SetError(9000, "BAD PACKET HEADER");
    }
    return error;
}

CError C_VANT_Protocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError error;
    if (received.size() < kVANTHeader)
    {
        error.SetError(9000, "BAD PACKET RECEIVED");
        return error;
    }
    // Without the top bit this is no response: the caller gets no error and no added string.
    if ((received[0] & 0x80) == 0)
    {
        return error;
    }
    if (received[1] != m_bySequence)
    {
        strings.push_back("ACK");
        return error;
    }
    int status = received[5];
    if (status != 6 && status != 8 && status < 0x80)
    {
        error.SetError(3000 + status, m_util.GetStatusText(status));
        return error;
    }
    CByteReader reader(received);
    m_dwDataLength = reader.BigEndian32(8);
    // Status 0x83, for example, becomes 18, which gives error 3018 if bit 0x04 is set; the payload
    // is appended either way.
    if (status & 0x80)
    {
        status = kErrorStringStatus;
    }
    if (received[0] & 0x04)
    {
        error.SetError(3000 + status, m_util.GetStatusText(status));
    }
    strings.push_back("RESP_ACK");
    std::size_t available = received.size() - kVANTHeader;
    // A 20-byte reply claiming 16 bytes has 8 available: those 8 are appended first, then error
    // 9000 is set.
    AppendHexStrings(reader, kVANTHeader, std::min<std::size_t>(m_dwDataLength, available),
                     strings);
    if (m_dwDataLength > available)
    {
        error.SetError(9000, "BAD PACKET HEADER");
    }
    return error;
}
