#pragma once

// The TI boot ROM's replies and requests. The boot ROM answers two-character
// commands ("<i", "<p", "<w", "<a", "<c") with a marker (">i", ">p" ...) and
// binary fields. The ident reply names the chip, and the chip fixes the size
// of the blocks in the ">c" reply. Every field is read only after the reply
// was found to hold it: a reply shorter than its fields, or one whose
// announced total is shorter than its own fixed blocks, is refused, never
// read past or underflowed.

#include "platform/base/wintypes.h"

#include <array>
#include <vector>

enum TIReplyType
{
    enumTIReplyType_Ident = 0,
    enumTIReplyType_Parameter = 1,
    enumTIReplyType_Write = 2,
    enumTIReplyType_Abort = 3,
    enumTIReplyType_CBlock = 4,
};

enum TIChipType
{
    enumTIChipType_Locosto = 0,
    enumTIChipType_CalypsoPlus = 1,
    enumTIChipType_Unknown = 2,
};

// One boot ROM reply: the caller sets the received length and the type it
// expects, Parse fills the rest.
struct tagTIPacket
{
    int nReceivedLength = 0;
    int nType = enumTIReplyType_Ident;

    WORD wIdentWord = 0;
    std::array<BYTE, 16> byIdentBlock{};
    std::array<BYTE, 16> byIdentTail{};
    WORD wIdentTailLength = 16;

    // The ">c" reply.
    WORD wTotalLength = 0;
    BYTE byFirst = 0;
    BYTE bySecond = 0;
    std::array<DWORD, 3> dwWords{};
    std::array<BYTE, 264> byBlock1{};
    std::array<BYTE, 264> byBlock2{};
    std::array<BYTE, 256> byBlock3{};
    std::array<BYTE, 256> byBlock4{};
    std::array<BYTE, 24> byLongBlock{};
    WORD wLongBlockLength = 24;
    std::array<BYTE, 16> byShortBlock{};
    WORD wShortBlockLength = 16;
    std::vector<BYTE> body;
    std::array<BYTE, 256> byLast{};
};

// One boot ROM request. Multi-byte fields travel most significant byte first.
struct tagTIRequest
{
    int nType = enumTIReplyType_Ident;
    // "<p": the requested rate, raised to the next one the boot ROM supports.
    DWORD dwBaud = 0;
    DWORD dwParameter = 0;
    // "<w"
    DWORD dwAddress = 0;
    std::vector<BYTE> data;
};

class CODMParser
{
public:
    // Parse and BuildRequest results besides 0 and a status.
    static constexpr int kNoParameterMarker = 256;
    static constexpr int kNoIdentMarker = 512;
    static constexpr int kBadCBlock = 768;
    static constexpr int kNoWriteMarker = 1024;
    static constexpr int kNoMemory = 1280;
    static constexpr int kNoReply = 1536;
    static constexpr int kBadIdentLength = 1792;
    static constexpr int kUnexpectedData = 2048;
    static constexpr int kUnknownType = 2304;

    CODMParser();
    virtual ~CODMParser() = default;

    void Init();
    // Parses `record->nReceivedLength` bytes of `reply` as a reply of
    // `record->nType`; an ident reply also sets the chip type.
    int Parse(const BYTE* reply, tagTIPacket* record);
    // Fills `out` with the request's bytes; for "<p" the rate is written back.
    int BuildRequest(tagTIRequest* request, std::vector<BYTE>* out);
    // The total length announced after ">c", 0 when it is not all there.
    WORD FindCBlockLength(const BYTE* reply, DWORD length) const;

    int GetChipType() const { return m_nChipType; }
    int GetIdentFlag() const { return m_nIdentFlag; }
    int GetMarkerFlag() const { return m_nMarkerFlag; }
    static const char* GetChipName(int chipType);

private:
    int ParseIdent(const BYTE* reply, std::size_t length, tagTIPacket* record);
    int ParseCBlock(const BYTE* reply, std::size_t length, tagTIPacket* record);
    void SelectChip(int chipType);

    int m_nChipType = enumTIChipType_Unknown;
    int m_nIdentFlag = 2;
    int m_nMarkerFlag = 2;
    WORD m_wLongBlockLength = 0;
    WORD m_wShortBlockLength = 0;
};
