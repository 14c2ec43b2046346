#pragma once

// OBEX headers as this client writes and reads them: an id (HI) and a value.
// The two high bits of the id say how the value travels, as IrOBEX defines
// it: text and byte sequences length-prefixed (two bytes, most significant
// first, counting the whole header), or a 1-byte or 4-byte quantity. Text
// travels as UTF-16 with the most significant byte of each character first.
// Reading a header out of a response walks the headers one by one by their
// kind, so a header this client does not know is stepped over, and trusts a
// length only after it was found to fit the packet: a header that claims
// less than its own head or runs past the end stops the walk with an error.

#include "platform/base/wintypes.h"

#include <memory>
#include <string>
#include <vector>

// Results of every OBEX call; the phone's response codes map onto them.
enum OBEXResult
{
    enumOBEXResult_Success = 0,
    enumOBEXResult_Continue = 101,
    enumOBEXResult_NotReady = 102,
    enumOBEXResult_InvalidParameter = 103,
    enumOBEXResult_Failure = 106,
    enumOBEXResult_Timeout = 107,
};

// Success, or "continue" with the next packet.
inline bool IsOBEXSuccess(int result)
{
    return result == enumOBEXResult_Success || result == enumOBEXResult_Continue;
}

enum OBEXHeaderId
{
    enumOBEXHeaderId_Name = 0x01,
    enumOBEXHeaderId_Description = 0x05,
    enumOBEXHeaderId_Type = 0x42,
    enumOBEXHeaderId_Time = 0x44,
    enumOBEXHeaderId_Target = 0x46,
    enumOBEXHeaderId_Body = 0x48,
    enumOBEXHeaderId_EndOfBody = 0x49,
    enumOBEXHeaderId_Who = 0x4A,
    enumOBEXHeaderId_SessionData = 0x51,
    enumOBEXHeaderId_Length = 0xC3,
    enumOBEXHeaderId_Time4 = 0xC4,
    enumOBEXHeaderId_ConnectionId = 0xCB,
    enumOBEXHeaderId_None = 0xFF,
};

// The kinds of the id's two high bits.
enum OBEXHeaderEncoding
{
    enumOBEXHeaderEncoding_WordLength, // HI, 2-byte length, value (text or bytes)
    enumOBEXHeaderEncoding_Byte,       // HI, 1 value byte
    enumOBEXHeaderEncoding_Fixed,      // HI, 4 value bytes
};

// How a header of that id travels (its two high bits).
OBEXHeaderEncoding EncodingOfHI(int hi);

// Where the header walk of a response starts.
enum OBEXPacketKind
{
    enumOBEXPacketKind_Connect = 1, // after version, flags and packet length
    enumOBEXPacketKind_Other = 4,   // after the response code and length
};

class CVYXOBEXHeader
{
public:
    CVYXOBEXHeader() = default;
    virtual ~CVYXOBEXHeader() = default;

    // 0 and the encoding of a header id this client writes, 106 (logged)
    // otherwise.
    [[nodiscard]] static int GetHIInfo(int hi, OBEXHeaderEncoding* encoding);
    // The header `hi` of a response of `packetLength` bytes, a new header in
    // `header`. 0 with no header when the response code byte is 0.
    [[nodiscard]] static int GetHeaderFromPacket(int packetLength, const BYTE* packet, int kind,
                                                 int hi, std::unique_ptr<CVYXOBEXHeader>* header);
    // As GetHeaderFromPacket, for a header that may be absent: 0 and a null
    // header when the walk found no such header.
    [[nodiscard]] static int FindHeaderInPacket(int packetLength, const BYTE* packet, int kind,
                                                int hi, std::unique_ptr<CVYXOBEXHeader>* header);

    // Stores a value, swapping the two bytes of every character when asked.
    [[nodiscard]] int CopyDataByte(int hi, WORD length, const BYTE* value, bool swap);
    // Text as it travels (each character most significant byte first, with
    // its terminating zero), and back.
    [[nodiscard]] int SetText(int hi, const std::u16string& text);
    std::u16string GetText() const;
    // A 4-byte value as a number (most significant byte first on the wire).
    [[nodiscard]] int SetNumber(int hi, DWORD value);
    DWORD GetNumber() const;

    int GetHI() const { return m_nHI; }
    WORD GetLength() const { return m_wLength; }
    const BYTE* GetValue() const { return m_value.data(); }

    // Bytes the header takes in a packet, -1 when it cannot be written.
    int GetSerializedSize() const;
    // Writes the header; bytes written, -1 when it does not fit.
    int Serialize(BYTE* buffer, int capacity) const;

private:
    [[nodiscard]] static int WalkPacket(int packetLength, const BYTE* packet, int kind, int hi,
                                        std::unique_ptr<CVYXOBEXHeader>* header);

    int m_nHI = enumOBEXHeaderId_None;
    WORD m_wLength = 0;
    std::vector<BYTE> m_value;
};

class CVYXOBEXHeaderConnId : public CVYXOBEXHeader
{
public:
    explicit CVYXOBEXHeaderConnId(DWORD connectionId)
    {
        // A number always fits the header's four bytes.
        static_cast<void>(SetNumber(enumOBEXHeaderId_ConnectionId, connectionId));
    }
};

// The caller's headers; the caller owns them for the whole call.
using CVYXOBEXHeaderList = std::vector<CVYXOBEXHeader*>;

// Swaps the bytes of each UTF-16 character; false (logged) for an odd
// length or a target shorter than the source.
bool UniStrEndianInvert(const BYTE* source, std::size_t sourceLength, BYTE* target,
                        std::size_t targetCapacity);

// The core log's category of the OBEX client.
constexpr int kOBEXLogCategory = 7;
