#pragma once

// The legacy platform's test-command packets: an 8-byte big-endian header
// with a response flag, a 12-bit sequence tag, a 4-bit status and a 12-bit
// opcode, then the payload length and the payload. A reply is matched to the
// last request by its tag; a reply with another tag reads as "ACK".
// C_R4V_SCIProtocol carries the same packets inside SCI frames.

#include "phonelink/protocols/SCIProtocol.h"

class C_R4V_Util
{
public:
    virtual ~C_R4V_Util() = default;
    virtual std::string GetStatusText(int code);

    void SetResponseFlag(int flag) { m_dwHeader = static_cast<DWORD>(flag & 1) << 31; }
    void SetSequenceTag(int tag) { Replace(0x0FFF0000u, static_cast<DWORD>(tag) << 16); }
    void SetStatus(int status) { Replace(0x0000F000u, static_cast<DWORD>(status) << 12); }
    void SetOpcode(int opcode) { Replace(0x00000FFFu, static_cast<DWORD>(opcode)); }
    void Pack(int flag, int tag, int status, int opcode);
    void WriteHeader(BYTE* out) const { PutBigEndian32(out, m_dwHeader); }
    DWORD GetHeader() const { return m_dwHeader; }

protected:
    void Replace(DWORD mask, DWORD bits) { m_dwHeader = (m_dwHeader & ~mask) | (bits & mask); }

    DWORD m_dwHeader = 0;
};

class C_R4V_Protocol : public C_Protocol
{
public:
    CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                  BYTE* out, int outCapacity, int* outLength) override;
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;

    // The tag of the next request (tests pin it; the stack draws it).
    void SetNextTag(WORD tag) { m_bFixedTag = true, m_wFixedTag = tag; }
    WORD GetLastTag() const { return m_wTag; }

private:
    WORD m_wTag = 0;
    WORD m_wDataLength = 0;
    C_R4V_Util m_util;
    bool m_bFixedTag = false;
    WORD m_wFixedTag = 0;
};

class C_R4V_SCIProtocol : public C_SCIProtocol
{
public:
    CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                  BYTE* out, int outCapacity, int* outLength) override;
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;

    C_R4V_Protocol& Packets() { return m_r4v; }

private:
    C_SCIProtocol m_sci;
    C_R4V_Protocol m_r4v;
};
