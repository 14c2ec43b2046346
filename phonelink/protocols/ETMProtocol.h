#pragma once

// TI's ETM frames: 02 14, a mailbox ("CORE" 1, "DTEST" 17), the command
// byte, the payload and an XOR checksum, byte-stuffed with 0x10 and closed
// by 02. A reply is accepted only as a whole frame: lead-in, closing byte,
// every escape and the checksum are checked before the status or any data
// byte is trusted.

#include "phonelink/protocols/Protocol.h"

#include <array>

class C_ETM_Protocol : public C_Protocol
{
public:
    C_ETM_Protocol();

    CError Encode(int technology, int mode, WORD opcode, const BYTE* data, int dataLength,
                  BYTE* out, int outCapacity, int* outLength) override;
    CError Decode(const std::vector<BYTE>& received, CStringArray& strings) override;

    void SelectMailbox(const std::string& text);
    BYTE GetMailbox() const { return m_byMailbox; }
    // Looks for a whole reply to the last request in `length` bytes; on
    // success moves it to the start of `buffer` and sets `length` to its size.
    bool FindFrame(BYTE* buffer, DWORD* length) const;
    std::string GetStatusText(int status) const;

private:
    std::array<std::string, 100> m_errorTexts;
    WORD m_wRequestKey = 0;
    BYTE m_byDataStart = 5;
    BYTE m_byMailbox = 1;
};
