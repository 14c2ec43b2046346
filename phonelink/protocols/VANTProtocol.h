#pragma once

// The Linux-Java platform's test-command packets: a 12-byte big-endian
// header with a response flag, an 8-bit sequence number, a 16-bit opcode
// and a 32-bit payload length. A reply is matched to the last request by
// its sequence number; a reply with another number reads as "ACK". A data
// length larger than what arrived is an error, never a read past the reply.

#include "phonelink/protocols/R4VProtocol.h"

class C_VANT_Util : public C_R4V_Util
{
public:
    std::string GetStatusText(int code) override;

    void SetSequence(int sequence) { Replace(0x00FF0000u, static_cast<DWORD>(sequence) << 16); }
    void SetOpcode(int opcode) { Replace(0x0000FFFFu, static_cast<DWORD>(opcode)); }
    void SetSecondWord(int value) { m_wSecond = static_cast<WORD>(value * 4096); }
    void Pack(int flag, int sequence, int second, int opcode);
    void WriteHeader(BYTE* out) const;

private:
    WORD m_wSecond = 0;
};

class C_VANT_Protocol : public C_Protocol
{
public:
    CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                  BYTE* out, int outCapacity, int* outLength) override;
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;

    BYTE GetLastSequence() const { return m_bySequence; }

private:
    BYTE m_bySequence = 0;
    DWORD m_dwDataLength = 0;
    C_VANT_Util m_util;
    BYTE m_byCounter = 0;
};
