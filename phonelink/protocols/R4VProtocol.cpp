/*
 * Builds and reads R4V test-command packets, bare or inside SCI frames. Encode stores the
 * request's tag in the object and Decode compares the reply with it, so both calls must be made on
 * the same object, in that order. The framed variant runs two protocol objects in turn: R4V packs
 * and SCI wraps on the way out, SCI unwraps and R4V reads on the way back. Decoded strings are
 * appended to the caller's array, which is not cleared.
 */
#include "phonelink/protocols/R4VProtocol.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr std::size_t kR4VHeader = 8;
} // namespace

// The flag must come first, because SetResponseFlag assigns the whole word while the other setters
// replace just their own bits. Pack(0, 0x123, 0, 0x045) gives 0x01230045.
void C_R4V_Util::Pack(int flag, int tag, int status, int opcode)
{
    SetResponseFlag(flag);
    SetSequenceTag(tag);
    SetStatus(status);
    SetOpcode(opcode);
}

// Codes 6, 8 and 9 have no text here because Decode handles those statuses itself, before it asks
// for one.
std::string C_R4V_Util::GetStatusText(int code)
{
    switch (code & 0xFF)
    {
    case 0:
        return "INVALID DATA LENGTH FOR COMMAND";
    case 1:
        return "INADEQUATE SEQURITY LEVEL FOR COMMAND/PARAMETER";
    case 2:
        return "COMMAND/PARAMETER NOT SUPPORTED FOR CURRENT PROTOCOL";
    case 3:
        return "COMMAND NOT SUPPORTED FOR CURRENT MODE";
    case 4:
        return "UNSUPPORTED/INVALID OPCODE";
    case 5:
        return "UNSUPPORTED/INVALID PARAMETER FOR OPCODE";
    case 7:
        return "GENERIC FAILURE";
    case 10:
        return "COULDN'T ALLOCATE MEMORY";
    case 11:
        return "INTERNAL TASK ERROR";
    case 12:
        return "TEST COMMAND TASK TIMED OUT WAITING FOR RESPONSE";
    case 13:
        return "CDMA PARSE ERROR: COMMAND/DATA NOT SUPPORTED FOR CURRENT SUB-MODE:  TDMA COMMAND "
               "NOT SUPPORTED IN CURRENT CALL STACK MODE";
    case 14:
        return "LENGTH SPECIFIED IN COMMAND HEADER GREATER THAN RECEIVED BY TRANSPORT";
    case 15:
        return "IRRECOVERABLE ERROR; PHONE STATE HAS BEEN LOST. PHONE BEING POWERED DOWN";
    default:
        return "CRITICAL ERROR - ERROR CODE NOT FOUND";
    }
}

CError C_R4V_Protocol::Encode(int, int, WORD opcode, const BYTE* data, int dataLength, BYTE* out,
                              int outCapacity, int* outLength)
{
    CError error;
    // A pinned tag serves one request and is then dropped, even if the checks below refuse that
    // request.
    m_wTag = m_bFixedTag ? m_wFixedTag : static_cast<WORD>(std::rand());
    m_bFixedTag = false;
    try
    {
        // The output needs the payload plus the 8 header bytes: 10 data bytes take a buffer of at
        // least 18. On refusal outLength is not written.
        if (!out || outCapacity <= 0 || dataLength < 0 ||
            outCapacity < dataLength + static_cast<int>(kR4VHeader) || (dataLength > 0 && !data))
        {
            error.SetError(15000, "Payload buffer exceeded Encoded Packet buffer.");
            return error;
        }
        // Only 12 bits of the tag are sent, so Decode applies the same mask to m_wTag before
        // comparing.
        m_util.Pack(0, m_wTag & 0x0FFF, 0, opcode);
        m_util.WriteHeader(out);
        PutBigEndian16(out + 4, static_cast<WORD>(dataLength));
        out[6] = 0;
        out[7] = 0;
        if (dataLength > 0)
        {
            std::memcpy(out + kR4VHeader, data, dataLength);
        }
        *outLength = dataLength + static_cast<int>(kR4VHeader);
    }
    catch (const std::exception&)
    {
        error.SetError(15001, "Exception error while encoding data");
    }
    return error;
}

CError C_R4V_Protocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError error;
    try
    {
        // Six bytes reach to the end of the length field, enough for every status that carries no
        // data.
        if (received.size() < 6)
        {
            error.SetError(9000, "BAD PACKET RECEIVED");
            return error;
        }
        CByteReader reader(received);
        // Without the response flag the packet is no reply: Success with no strings added.
        if ((reader.At(0) & 0x80) == 0)
        {
            return error;
        }
        // The low four bits of byte 0 are the tag's top bits: 0x81, 0x23 gives 1 * 256 + 35 = 291,
        // which is 0x123.
        int tag = (reader.At(0) & 0x0F) * 256 + reader.At(1);
        if (tag != (m_wTag & 0x0FFF))
        {
            strings.push_back("ACK");
            return error;
        }
        int status = reader.At(2) >> 4;
        switch (status)
        {
        case 6:
            strings.push_back("RESP_ACK");
            break;
        case 8:
            m_wDataLength = reader.BigEndian16(4);
            // The size is tested first because the unsigned subtraction would wrap for packets of
            // 6 or 7 bytes. The length must match exactly; extra bytes are refused as well as
            // missing ones.
            if (received.size() < kR4VHeader || m_wDataLength != received.size() - kR4VHeader)
            {
                error.SetError(9000, "BAD PACKET RECEIVED");
                break;
            }
            strings.push_back("RESP_ACK");
            AppendHexStrings(reader, kR4VHeader, m_wDataLength, strings);
            break;
        // Accepted without adding a string, so the caller sees success and no reply text.
        case 9:
            break;
        default:
            // Phone statuses are moved into a range of their own: status 4 is reported as 3004.
            error.SetError(3000 + status, m_util.GetStatusText(status));
            break;
        }
    }
    catch (const std::exception& e)
    {
        error.FromException(e);
    }
    return error;
}

CError C_R4V_SCIProtocol::Encode(int technology, int mode, WORD opcode, const BYTE* data,
                                 int dataLength, BYTE* out, int outCapacity, int* outLength)
{
    CError error;
    try
    {
        if (!out || outCapacity <= 0)
        {
            error.SetError(15000, "Buffer is null.");
            return error;
        }
        // The inner packet is built here first, which limits the payload to 4992 bytes; a longer
        // one fails with 15000. Each layer adds 8 bytes, so 10 data bytes leave as a frame of 26.
        std::vector<BYTE> scratch(5000);
        int scratchLength = 0;
        error = m_r4v.Encode(technology, mode, opcode, data, dataLength, scratch.data(),
                             static_cast<int>(scratch.size()), &scratchLength);
        if (!error.IsSuccess())
        {
            return error;
        }
        return m_sci.Encode(technology, mode, opcode, scratch.data(), scratchLength, out,
                            outCapacity, outLength);
    }
    catch (const std::exception&)
    {
        error.SetError(15001, "Exception error while encoding data");
    }
    return error;
}

CError C_R4V_SCIProtocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    CError error;
    try
    {
        CStringArray scratch;
        error = m_sci.Decode(received, scratch);
        if (!error.IsSuccess())
        {
            return error;
        }
        // The SCI decoder adds no string for a message type it does not know; here that becomes an
        // error.
        if (scratch.empty())
        {
            error.FromException(CInvalidArgException());
            return error;
        }
        // Acknowledgements of the SCI layer contain no R4V packet and are passed on as they are.
        if (scratch.front() != "RESP_ACK")
        {
            strings.insert(strings.end(), scratch.begin(), scratch.end());
            return error;
        }
        // The first string is the marker; the rest are hex text and must become bytes again before
        // the R4V decoder can check flag, tag and status.
        CStringArray data(scratch.begin() + 1, scratch.end());
        std::vector<BYTE> packet(data.size());
        CTranslator::HexStringsToBytes(data, packet);
        return m_r4v.Decode(packet, strings);
    }
    catch (const std::exception& e)
    {
        error.FromException(e);
    }
    return error;
}
