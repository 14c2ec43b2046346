#pragma once

// SCI, the serial command framing of the older handsets: AA B0, a command
// word, a length, the payload and an additive checksum, all big-endian.
// C_SCIProtocol reads the acknowledgement, status and data replies;
// C_CDMA_SCIProtocol reads the CDMA handsets' replies with their own status
// texts. A reply that carries its trailing checksum has it checked before
// any of its fields is trusted; replies cut down to header and data (as the
// serial transport hands them on) carry none.

#include "phonelink/protocols/Protocol.h"

class C_SCIProtocol : public C_Protocol
{
public:
    CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                  BYTE* out, int outCapacity, int* outLength) override;
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;
    std::string GetErrorText(int code) override;

    // Sum of the bytes modulo 65536.
    static WORD Checksum(const BYTE* bytes, std::size_t count);

protected:
    // False when the reply holds a trailing checksum that does not match.
    static bool TrailingChecksumMatches(const std::vector<BYTE>& received);

    WORD m_wCommand = 0;
    WORD m_wPayloadLength = 0;
    WORD m_wStatus = 0;
    WORD m_wDataLength = 0;
};

class C_CDMA_SCIProtocol : public C_SCIProtocol
{
public:
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;
    std::string GetErrorText(int code) override;

private:
    WORD m_wCdmaStatus = 0;
    WORD m_wCdmaDataLength = 0;
};
