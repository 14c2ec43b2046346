/*
 * Converts single OBEX headers between values, stored bytes and packet bytes. The value is kept in
 * wire order with its length; the top two bits of the header id decide how it is framed. The
 * setters store through CopyDataByte, which checks the length against that framing, and Serialize
 * writes the result into a packet. In the other direction WalkPacket steps through a received
 * packet and copies out the wanted header, which GetText or GetNumber can then read.
 */
#include "phonelink/protocols/ObexHeader.h"

#include "phonelink/protocols/CoreLink.h"

#include <cstring>

namespace
{
// The headers this client writes. Every one travels as its id's kind says,
// Time too: the phones send and take it with a two-byte length.
const int kHeaders[] = {
    enumOBEXHeaderId_Name,   enumOBEXHeaderId_Description, enumOBEXHeaderId_Type,
    enumOBEXHeaderId_Target, enumOBEXHeaderId_Body,        enumOBEXHeaderId_EndOfBody,
    enumOBEXHeaderId_Who,    enumOBEXHeaderId_Time,        enumOBEXHeaderId_SessionData,
    enumOBEXHeaderId_Length, enumOBEXHeaderId_Time4,       enumOBEXHeaderId_ConnectionId,
};

// Whole sizes on the wire: the id byte plus a 4-byte value, and below it the id byte plus a 1-byte
// value.
constexpr int kFixedSize = 5;
constexpr int kByteSize = 2;
// The id byte and the two length bytes that precede a variable-length value.
constexpr int kWordHead = 3;
// Internal result of WalkPacket for an intact packet without the wanted header, so that its two
// callers can judge that case differently.
constexpr int kAbsent = -1;

void LogError(const char* text)
{
    LogCoreMessage(0xFFFF, 4, kOBEXLogCategory, "%s", text);
}
} // namespace

bool UniStrEndianInvert(const BYTE* source, std::size_t sourceLength, BYTE* target,
                        std::size_t targetCapacity)
{
    // A null source is accepted only with length 0. An odd length would leave half a character
    // over and is refused.
    if (sourceLength % 2 != 0 || targetCapacity < sourceLength || (!source && sourceLength))
    {
        LogCoreMessage(0xFFFF, 4, kOBEXLogCategory,
                       "UniStrEndianInvert(): Cannot invert %zu bytes into %zu", sourceLength,
                       targetCapacity);
        return false;
    }
    for (std::size_t i = 0; i < sourceLength; i += 2)
    {
        // Saving the first byte makes the swap work when source and target are the same buffer: 00
        // 41 becomes 41 00.
        BYTE first = source[i];
        target[i] = source[i + 1];
        target[i + 1] = first;
    }
    return true;
}

OBEXHeaderEncoding EncodingOfHI(int hi)
{
    // Only the two top bits count: 0xCB gives 0xC0, a 4-byte value. The remaining patterns, 0x00
    // and 0x40, both mean a value with a length field.
    switch (hi & 0xC0)
    {
    case 0x80:
        return enumOBEXHeaderEncoding_Byte;
    case 0xC0:
        return enumOBEXHeaderEncoding_Fixed;
    default:
        return enumOBEXHeaderEncoding_WordLength;
    }
}

// Accepts only the ids in kHeaders. For an unknown id `encoding` is not written, so the result
// must be checked before it is used.
int CVYXOBEXHeader::GetHIInfo(int hi, OBEXHeaderEncoding* encoding)
{
    for (int known : kHeaders)
    {
        if (known == hi)
        {
            *encoding = EncodingOfHI(hi);
            return enumOBEXResult_Success;
        }
    }
    LogCoreMessage(0xFFFF, 4, kOBEXLogCategory, "CVYXOBEXHeader::GetHIInfo(): Unknown HI=[%d]!",
                   hi);
    return enumOBEXResult_Failure;
}

int CVYXOBEXHeader::CopyDataByte(int hi, WORD length, const BYTE* value, bool swap)
{
    OBEXHeaderEncoding encoding;
    // The order matters: `encoding` is read only after GetHIInfo has set it. Variable-length
    // headers may be empty.
    if ((!value && length) || GetHIInfo(hi, &encoding) != enumOBEXResult_Success ||
        (encoding == enumOBEXHeaderEncoding_Fixed && length != 4) ||
        (encoding == enumOBEXHeaderEncoding_Byte && length != 1))
    {
        return enumOBEXResult_InvalidParameter;
    }
    // The value is prepared aside and the members change only after the last check, so a refused
    // call leaves the header as it was.
    std::vector<BYTE> stored(length);
    if (swap)
    {
        if (!UniStrEndianInvert(value, length, stored.data(), stored.size()))
        {
            return enumOBEXResult_InvalidParameter;
        }
    }
    else if (length)
    {
        std::memcpy(stored.data(), value, length);
    }
    m_nHI = hi;
    m_wLength = length;
    m_value = std::move(stored);
    return enumOBEXResult_Success;
}

// Stores the characters high byte first with a two-byte terminator: "AB" becomes 00 41 00 42 00
// 00. Since the bytes are already in wire order, CopyDataByte is told not to swap.
int CVYXOBEXHeader::SetText(int hi, const std::u16string& text)
{
    std::vector<BYTE> wire;
    for (char16_t c : text)
    {
        wire.push_back(static_cast<BYTE>(c >> 8));
        wire.push_back(static_cast<BYTE>(c));
    }
    wire.push_back(0);
    wire.push_back(0);
    // Leaves room for the three head bytes in the 16-bit length field, which allows 32765
    // characters besides the terminator.
    if (wire.size() > 0xFFFF - kWordHead)
    {
        return enumOBEXResult_InvalidParameter;
    }
    return CopyDataByte(hi, static_cast<WORD>(wire.size()), wire.data(), false);
}

std::u16string CVYXOBEXHeader::GetText() const
{
    std::u16string text;
    // An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < m_value.size(); i += 2)
    {
        text.push_back(static_cast<char16_t>((m_value[i] << 8) | m_value[i + 1]));
    }
    // Drops the terminator if there is one, so text sent with or without it reads the same. Zeros
    // inside the text stay.
    while (!text.empty() && text.back() == 0)
    {
        text.pop_back();
    }
    return text;
}

// The value is always four bytes, so an id of the one-byte kind is refused by CopyDataByte.
int CVYXOBEXHeader::SetNumber(int hi, DWORD value)
{
    const BYTE wire[4] = {static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
    return CopyDataByte(hi, 4, wire, false);
}

DWORD CVYXOBEXHeader::GetNumber() const
{
    DWORD value = 0;
    // Takes at most four bytes, high byte first. A one-byte value 05 gives 5 and an empty one 0.
    for (std::size_t i = 0; i < 4 && i < m_value.size(); ++i)
    {
        value = (value << 8) | m_value[i];
    }
    return value;
}

// Counts the id and any length field along with the value. An id outside kHeaders or a length that
// does not match its kind gives -1.
int CVYXOBEXHeader::GetSerializedSize() const
{
    OBEXHeaderEncoding encoding;
    if (GetHIInfo(m_nHI, &encoding) != enumOBEXResult_Success)
    {
        return -1;
    }
    switch (encoding)
    {
    case enumOBEXHeaderEncoding_Fixed:
        return m_wLength == 4 ? kFixedSize : -1;
    case enumOBEXHeaderEncoding_Byte:
        return m_wLength == 1 ? kByteSize : -1;
    default:
        // The sum is computed as int and so cannot wrap: a value of 65533 bytes gives 65536 and is
        // refused.
        return kWordHead + m_wLength <= 0xFFFF ? kWordHead + m_wLength : -1;
    }
}

int CVYXOBEXHeader::Serialize(BYTE* buffer, int capacity) const
{
    int size = GetSerializedSize();
    // Tested before the first write, so the buffer is untouched when -1 is returned.
    if (size < 0 || !buffer || size > capacity)
    {
        return -1;
    }
    int position = 0;
    buffer[position++] = static_cast<BYTE>(m_nHI);
    if (EncodingOfHI(m_nHI) == enumOBEXHeaderEncoding_WordLength)
    {
        // The length field covers the whole header, itself and the id included: a 6-byte value is
        // announced as 00 09.
        buffer[position++] = static_cast<BYTE>(size >> 8);
        buffer[position++] = static_cast<BYTE>(size);
    }
    if (m_wLength)
    {
        std::memcpy(buffer + position, m_value.data(), m_wLength);
    }
    return size;
}

int CVYXOBEXHeader::WalkPacket(int packetLength, const BYTE* packet, int kind, int hi,
                               std::unique_ptr<CVYXOBEXHeader>* header)
{
    // Cleared first, so the caller never sees a header from an earlier search. Success can also
    // come with a null header, as for a packet whose first byte is 0.
    header->reset();
    if (!packet || packetLength < 1 ||
        (kind != enumOBEXPacketKind_Connect && kind != enumOBEXPacketKind_Other))
    {
        return enumOBEXResult_InvalidParameter;
    }
    if (packet[0] == 0)
    {
        return enumOBEXResult_Success;
    }
    // Headers start after the opcode and packet length, 3 bytes; a connect packet has 4 more for
    // version, flags and maximum packet size.
    for (int position = kind == enumOBEXPacketKind_Connect ? 7 : 3; position < packetLength;)
    {
        const int id = packet[position];
        const OBEXHeaderEncoding encoding = EncodingOfHI(id);
        int size = encoding == enumOBEXHeaderEncoding_Byte ? kByteSize : kFixedSize;
        int head = 1;
        if (encoding == enumOBEXHeaderEncoding_WordLength)
        {
            head = kWordHead;
            // With fewer than three bytes left the length field cannot be read; size 0 then fails
            // the check below.
            size = packetLength - position >= kWordHead
                       ? (packet[position + 1] << 8) | packet[position + 2]
                       : 0;
        }
        // The lower bound guarantees progress, as a size of 0 would keep the loop in place; the
        // upper bound keeps the read inside the packet.
        if (size < head || size > packetLength - position)
        {
            LogCoreMessage(0xFFFF, 4, kOBEXLogCategory,
                           "CVYXOBEXHeader::GetHeaderFromPacket: Header HI=[%d] does not fit the "
                           "packet",
                           id);
            return enumOBEXResult_Failure;
        }
        // The first match wins. Its value is copied without the head, so the result does not
        // depend on the packet buffer afterwards.
        if (id == hi)
        {
            auto found = std::make_unique<CVYXOBEXHeader>();
            found->m_nHI = id;
            found->m_wLength = static_cast<WORD>(size - head);
            found->m_value.assign(packet + position + head, packet + position + size);
            *header = std::move(found);
            return enumOBEXResult_Success;
        }
        position += size;
    }
    return kAbsent;
}

// For headers that must be there: a missing one is logged and counts as a failure.
int CVYXOBEXHeader::GetHeaderFromPacket(int packetLength, const BYTE* packet, int kind, int hi,
                                        std::unique_ptr<CVYXOBEXHeader>* header)
{
    int result = WalkPacket(packetLength, packet, kind, hi, header);
    if (result == kAbsent)
    {
        LogError("CVYXOBEXHeader::GetHeaderFromPacket: Could not find HI");
        return enumOBEXResult_Failure;
    }
    return result;
}

// For optional headers: a missing one is Success with a null `header`, so callers must test the
// pointer as well. A malformed packet is still reported as an error.
int CVYXOBEXHeader::FindHeaderInPacket(int packetLength, const BYTE* packet, int kind, int hi,
                                       std::unique_ptr<CVYXOBEXHeader>* header)
{
    int result = WalkPacket(packetLength, packet, kind, hi, header);
    return result == kAbsent ? enumOBEXResult_Success : result;
}
