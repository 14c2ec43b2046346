/*
 * Builds ETM request frames, picks the matching reply out of received bytes and turns it into
 * strings or an error. SelectMailbox must come before Encode, which writes the mailbox into the
 * frame and keeps it with the command as the key by which FindFrame recognises the reply.
 * FindFrame only delimits and matches a frame; Decode then removes the escapes, verifies the
 * checksum and reads the status, without using the key. One object therefore tracks one request,
 * the latest encoded.
 */
#include "phonelink/protocols/ETMProtocol.h"

#include <cstring>
#include <utility>

namespace
{
constexpr BYTE kFrame = 0x02;
constexpr BYTE kETMEscape = 0x10;
constexpr BYTE kMarker = 0x14;
constexpr BYTE kMailboxCore = 1;
constexpr BYTE kMailboxDtest = 17;

bool NeedsEscape(BYTE value)
{
    return value == kFrame || value == kETMEscape;
}

const std::pair<int, const char*> kErrorTexts[] = {
    {1, "Previously started operation has finished."},
    {48, "MEMORY error in RIV environment "},
    {49, "Funtionality not supported by RIV."},
    {50, "Invalid parameter/argument for RIViera env."},
    {55, "Function received unknown message"},
    {56, "ETM task out of memory"},
    {57, "Invalid parameter/argument."},
    {58, "Not ready, try again later."},
    {59, "Operation not possible in current context."},
    {60, "System fatal error (out of memory or other)."},
    {61, "Module, function or sub-function not defined."},
    {62, "Packet error (checksum or other). This error is reported by the ETM packet reception "
         "function"},
    {63, "Function completed ok and more result data follows or function started ok but not "
         "completed yet."},
};

CError BadETMPacket()
{
    CError error;
    error.SetError(4, "BAD PACKET RECEIVED");
    return error;
}
} // namespace

C_ETM_Protocol::C_ETM_Protocol()
{
    for (const auto& [status, text] : kErrorTexts)
    {
        m_errorTexts[status] = text;
    }
}

// The match is case-sensitive and CORE wins when both words occur; a text with neither keeps the
// current mailbox.
void C_ETM_Protocol::SelectMailbox(const std::string& text)
{
    if (text.find("CORE") != std::string::npos)
    {
        m_byMailbox = kMailboxCore;
    }
    else if (text.find("DTEST") != std::string::npos)
    {
        m_byMailbox = kMailboxDtest;
    }
}

std::string C_ETM_Protocol::GetStatusText(int status) const
{
    // Keeps the index inside the 100-entry table, where a status without a text is an empty
    // string.
    if (status <= 0 || status >= 100)
    {
        return "ETM invalid error id";
    }
    if (m_errorTexts[status].empty())
    {
        return "ETM protocol unknown error";
    }
    return m_errorTexts[status];
}

// A failure can leave outLength non-zero, so only the returned error tells whether the frame is
// complete. For mailbox 1, command 0x10 with payload 02 becomes 02 14 01 10 10 10 02 13 02.
CError C_ETM_Protocol::Encode(int, int, WORD opcode, const BYTE* data, int dataLength, BYTE* out,
                              int outCapacity, int* outLength)
{
    CError overflow;
    overflow.SetError(7003, "Payload buffer exceeded Encoded Packet buffer.");
    int length = 0;
    *outLength = 0;
    if (!out || outCapacity <= 4)
    {
        return overflow;
    }
    BYTE command = static_cast<BYTE>(opcode);
    out[length++] = kFrame;
    out[length++] = kMarker;
    // Needs no escape test, as neither 1 nor 17 is an escaped value.
    out[length++] = m_byMailbox;
    m_byDataStart = 5;
    if (NeedsEscape(command))
    {
        out[length++] = kETMEscape;
        m_byDataStart = 6;
    }
    out[length++] = command;
    // Command 0x21 for mailbox 17 gives 0x2111, which FindFrame splits again.
    m_wRequestKey = static_cast<WORD>(command * 256 + m_byMailbox);
    *outLength = length;
    if (data)
    {
        // Non-null data must have a positive length; a request without payload passes null.
        // Escapes are not counted yet, so the loop checks the room again for each byte.
        if (dataLength <= 0 || length + dataLength >= outCapacity)
        {
            return overflow;
        }
        for (int i = 0; i < dataLength; ++i)
        {
            if (NeedsEscape(data[i]))
            {
                if (length + 1 >= outCapacity)
                {
                    return overflow;
                }
                out[length++] = kETMEscape;
            }
            if (length >= outCapacity)
            {
                return overflow;
            }
            out[length++] = data[i];
        }
        *outLength = length;
    }
    // Reserves three bytes, for an escaped checksum and the closing byte, even if the checksum
    // needs no escape: at length 6 the capacity must be at least 9.
    if (length + 2 >= outCapacity)
    {
        return overflow;
    }
    // The checksum covers the mailbox, the command and the payload as they
    // are, never the escape bytes.
    BYTE checksum = static_cast<BYTE>(m_byMailbox ^ command);
    for (int i = 0; data && i < dataLength; ++i)
    {
        checksum ^= data[i];
    }
    if (NeedsEscape(checksum))
    {
        if (length + 3 > outCapacity)
        {
            return overflow;
        }
        out[length++] = kETMEscape;
    }
    out[length++] = checksum;
    out[length++] = kFrame;
    *outLength = length;
    return CError();
}

// While running is 1 the scan is still looking for an opening 0x02. Without a match, buffer and
// length stay unchanged.
bool C_ETM_Protocol::FindFrame(BYTE* buffer, DWORD* length) const
{
    BYTE command = static_cast<BYTE>(m_wRequestKey >> 8);
    BYTE mailbox = static_cast<BYTE>(m_wRequestKey);
    DWORD start = 0;
    DWORD running = 1;
    int escapes = 0;
    for (DWORD i = 0; i < *length; ++i)
    {
        BYTE value = buffer[i];
        if (running <= 1)
        {
            if (value == kFrame)
            {
                start = i;
                running = 2;
            }
            escapes = 0;
            continue;
        }
        // An even run of 0x10 before 0x02 means the escapes pair up, so 10 10 02 ends the frame
        // while in 10 02 the 02 is data.
        if (value == kFrame && escapes % 2 == 0)
        {
            DWORD size = i - start + 1;
            const BYTE* frame = buffer + start;
            // A reply has its status ahead of the command, which moves the command to index 4, or
            // 5 behind its own escape.
            DWORD commandAt = (size > 5 && frame[4] == kETMEscape) ? 5 : 4;
            if (size >= 5 && frame[1] == kMarker && commandAt < size &&
                frame[commandAt] == command && frame[2] == mailbox)
            {
                // Source and target may overlap, which memcpy does not allow.
                std::memmove(buffer, frame, size);
                *length = size;
                return true;
            }
            // A rejected end may itself open the next frame.
            start = i;
            running = 2;
            escapes = 0;
            continue;
        }
        escapes = value == kETMEscape ? escapes + 1 : 0;
        ++running;
    }
    return false;
}

CError C_ETM_Protocol::Decode(const std::vector<BYTE>& received, CStringArray& strings)
{
    std::size_t size = received.size();
    if (size < 4)
    {
        return BadETMPacket();
    }
    // Unstuff everything between the lead-in and the closing byte.
    if (received[0] != kFrame || received[1] != kMarker || received[size - 1] != kFrame)
    {
        return BadETMPacket();
    }
    std::vector<BYTE> body;
    for (std::size_t i = 2; i + 1 < size; ++i)
    {
        BYTE value = received[i];
        if (value == kETMEscape)
        {
            // The partner must lie before the closing byte, so a lone 0x10 just ahead of the final
            // 0x02 is refused.
            if (i + 2 >= size || !NeedsEscape(received[i + 1]))
            {
                return BadETMPacket();
            }
            value = received[++i];
        }
        else if (value == kFrame)
        {
            return BadETMPacket();
        }
        body.push_back(value);
    }
    // Mailbox, status, command, checksum at the least; the checksum makes
    // the XOR of the whole body zero.
    if (body.size() < 4)
    {
        return BadETMPacket();
    }
    BYTE sum = 0;
    for (BYTE value : body)
    {
        sum ^= value;
    }
    if (sum != 0)
    {
        return BadETMPacket();
    }
    int status = body[1];
    if (status != 0)
    {
        CError error;
        // Status 58 is reported as code 14058 with its table text.
        error.SetError(14000 + status, GetStatusText(status));
        return error;
    }
    // Strings are appended only from here on, so a refused reply adds nothing. The reply 02 14 01
    // 00 05 AA AE 02 yields RESP_ACK and AA.
    strings.push_back("RESP_ACK");
    // Data follows the command byte and runs up to the checksum.
    for (std::size_t i = 3; i + 1 < body.size(); ++i)
    {
        strings.push_back(HexByte(body[i]));
    }
    return CError();
}
