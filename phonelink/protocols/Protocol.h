#pragma once

// The contract every packet protocol keeps: Encode turns one test command
// (opcode and support data) into the bytes for the phone, Decode turns one
// complete reply into reply strings: "ACK" (acknowledged, no data),
// "TWB_ACK" (the SCI transport acknowledgement) or "RESP_ACK" followed by
// one "%02X" string per data byte. Errors are returned, never thrown.
// A protocol object keeps per-command state (sequence tags), so it serves
// one command at a time; callers hold the device's command lock.

#include "phonelink/protocols/Error.h"

#include <cstddef>
#include <memory>
#include <vector>

class C_Protocol
{
public:
    virtual ~C_Protocol() = default;

    virtual CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                          BYTE* out, int outCapacity, int* outLength);
    virtual CError Decode(const std::vector<BYTE>& received, CStringArray& strings);
    // The text of a phone status code; the base has none.
    virtual std::string GetErrorText(int code);
};

// Reads received bytes within their bounds: an index past the end raises
// CInvalidArgException, which each decoder turns into its own error.
class CByteReader
{
public:
    explicit CByteReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

    std::size_t Size() const { return m_bytes.size(); }
    BYTE At(std::size_t index) const
    {
        if (index >= m_bytes.size())
        {
            throw CInvalidArgException();
        }
        return m_bytes[index];
    }
    WORD BigEndian16(std::size_t index) const
    {
        return static_cast<WORD>((At(index) << 8) | At(index + 1));
    }
    DWORD BigEndian32(std::size_t index) const
    {
        return (static_cast<DWORD>(BigEndian16(index)) << 16) | BigEndian16(index + 2);
    }

private:
    const std::vector<BYTE>& m_bytes;
};

// Appends "%02X" strings of `count` bytes from `offset` on.
void AppendHexStrings(const CByteReader& reader, std::size_t offset, std::size_t count,
                      CStringArray& strings);

// Writes a big-endian value into a packet.
void PutBigEndian16(BYTE* out, WORD value);
void PutBigEndian32(BYTE* out, DWORD value);

// The packet protocol for a protocol id and technology: id 0 (SCI) by
// technology, 3 legacy platform, 5 Linux-Java, 6 ETM. Null, with 7001 or
// 7000 in `error`, when the pair names none.
std::unique_ptr<C_Protocol> CreatePacketProtocol(int protocolId, int technology, CError& error);
