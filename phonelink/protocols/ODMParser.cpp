/*
 * Builds the boot ROM's request bytes and decodes its replies, remembering the detected chip
 * between calls. The length of an ident reply picks a row of the chip table; that row supplies the
 * block sizes ParseCBlock needs, and the chip decides the rate and byte order BuildRequest uses.
 * An ident reply therefore has to be parsed before a ">c" reply, which is refused while the chip
 * is unknown. Parse dispatches on the type the caller expects and returns 0, a status sent by the
 * phone or one of the class's result codes.
 */
#include "phonelink/protocols/ODMParser.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// One row per TIChipType value. The enumerator is the row index, so rows and enumerators must stay
// in the same order.
struct ChipInfo
{
    // The marker counts too: 2 marker bytes, a 2-byte word, a 16-byte block and the tail make 36
    // with a 16-byte tail and 28 with an 8-byte one.
    std::size_t identLength; // bytes from ">i" to the end of the reply
    const char* name;
    // Both sizes are in bytes and must not exceed byLongBlock (24) and byShortBlock (16), since
    // they are used directly as copy lengths.
    WORD longBlock;
    WORD shortBlock;
};

// The Unknown row has to stay last, because ParseIdent searches only the rows before it.
const ChipInfo kChips[] = {
    {36, "LOCOSTO", 24, 16},
    {28, "Calypso+", 16, 8},
    {0, "Unknown", 0, 0},
};

// The ">c" reply's fixed part after the marker: total length, two bytes,
// three words and four blocks, before the long and short blocks.
constexpr std::size_t kCBlockHead = 1056;
// The fixed part, the 256 closing bytes included.
constexpr std::size_t kCBlockFixed = kCBlockHead + 256;

// A rate up to `limit` is raised to it (to `calypsoRate` on a Calypso+).
struct BaudStep
{
    DWORD limit;
    BYTE index;
    DWORD calypsoRate;
};

// The limits must ascend, since BuildRequest takes the first one that is not below the requested
// rate: 100000 becomes 115200 with index 3.
const BaudStep kBaudSteps[] = {
    {19200, 7, 19200},   {28800, 6, 28800},   {38400, 5, 38400},   {57600, 4, 57600},
    {115200, 3, 115200}, {230400, 2, 203125}, {460800, 1, 406250}, {921600, 0, 812500},
};

// The position of ">" of the first `>kind` marker, or `length` when absent.
std::size_t FindMarker(const BYTE* reply, std::size_t length, char kind)
{
    // The bound keeps i + 1 inside the reply, so a marker that is found has both its bytes, and
    // callers can subtract marker + 2 from the length without underflow.
    for (std::size_t i = 0; i + 1 < length; ++i)
    {
        if (reply[i] == '>' && reply[i + 1] == static_cast<BYTE>(kind))
        {
            return i;
        }
    }
    return length;
}

DWORD BigEndian32(const BYTE* p)
{
    // Each high byte is widened before the shift, because a byte of 0x80 or more moved up by 24
    // would not fit a signed int.
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
           (static_cast<DWORD>(p[2]) << 8) | p[3];
}

void PutBigEndian32(std::vector<BYTE>& out, DWORD value)
{
    // Appends the top byte first: 0x00012C00 goes out as 00 01 2C 00.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<BYTE>(value >> shift));
    }
}

// ">P" + status or ">p" (types 1), ">W" + status or ">w" (type 2): the first
// marker in the reply counts. An upper-case marker without its status byte
// is no answer.
int ParseStatus(const BYTE* reply, std::size_t length, char acknowledged, int multiplier,
                int missing)
{
    // Derives the upper-case letter from the lower-case one, 'p' giving 'P', so the two markers
    // cannot get out of step.
    char refused = static_cast<char>(acknowledged - 'a' + 'A');
    std::size_t ack = FindMarker(reply, length, acknowledged);
    std::size_t status = FindMarker(reply, length, refused);
    // Both searches return the length when they find nothing, so this also holds when only the
    // upper-case marker is present. The second test makes sure the status byte was received.
    if (status < ack && status + 2 < length)
    {
        // A parameter status stays within 0 to 255, below kNoParameterMarker. A write status is
        // scaled by 16, so a status byte of 3 is returned as 48.
        return reply[status + 2] * multiplier;
    }
    return ack < length ? 0 : missing;
}
} // namespace

CODMParser::CODMParser()
{
    Init();
}

void CODMParser::Init()
{
    // The flags start at 2, meaning that no reply has settled them yet; parsing sets them to 0 or
    // 1.
    m_nChipType = enumTIChipType_Unknown;
    m_nIdentFlag = 2;
    m_nMarkerFlag = 2;
    m_wLongBlockLength = 0;
    m_wShortBlockLength = 0;
}

const char* CODMParser::GetChipName(int chipType)
{
    // An index outside the table is answered with the Unknown row's name.
    if (chipType < 0 || chipType > enumTIChipType_Unknown)
    {
        chipType = enumTIChipType_Unknown;
    }
    return kChips[chipType].name;
}

// The argument indexes the table unchecked, so it must be a TIChipType value. Chip type and block
// sizes change together here, which keeps them consistent.
void CODMParser::SelectChip(int chipType)
{
    m_nChipType = chipType;
    m_wLongBlockLength = kChips[chipType].longBlock;
    m_wShortBlockLength = kChips[chipType].shortBlock;
}

// The reply must really hold nReceivedLength bytes, as the decoders trust that count. There is no
// decoder for the abort type, so it ends in kUnknownType.
int CODMParser::Parse(const BYTE* reply, tagTIPacket* record)
{
    if (!reply || !record || record->nReceivedLength <= 0)
    {
        return kNoReply;
    }
    std::size_t length = static_cast<std::size_t>(record->nReceivedLength);
    switch (record->nType)
    {
    case enumTIReplyType_Ident:
        return ParseIdent(reply, length, record);
    case enumTIReplyType_Parameter:
        return ParseStatus(reply, length, 'p', 1, kNoParameterMarker);
    case enumTIReplyType_Write:
        return ParseStatus(reply, length, 'w', 16, kNoWriteMarker);
    case enumTIReplyType_CBlock:
        return ParseCBlock(reply, length, record);
    default:
        return kUnknownType;
    }
}

int CODMParser::ParseIdent(const BYTE* reply, std::size_t length, tagTIPacket* record)
{
    // Bytes ahead of the marker are skipped. Without a marker the previously detected chip stays
    // selected.
    std::size_t marker = FindMarker(reply, length, 'i');
    if (marker == length)
    {
        return kNoIdentMarker;
    }
    std::size_t identLength = length - marker;
    int chip = enumTIChipType_Unknown;
    for (int i = 0; i < enumTIChipType_Unknown; ++i)
    {
        if (kChips[i].identLength == identLength)
        {
            chip = i;
        }
    }
    // Selecting before the length is judged makes an ident reply of unfamiliar length drop the
    // earlier chip, so its block sizes cannot be applied to a later ">c" reply.
    SelectChip(chip);
    if (chip == enumTIChipType_Unknown)
    {
        return kBadIdentLength;
    }
    // Both known lengths hold the word, the block and a tail of exactly the
    // short-block length.
    const BYTE* p = reply + marker;
    // This word travels low byte first, unlike the three 32-bit words of the ">c" reply: 34 12 is
    // read as 0x1234.
    record->wIdentWord = static_cast<WORD>(p[2] | (p[3] << 8));
    std::memcpy(record->byIdentBlock.data(), p + 4, record->byIdentBlock.size());
    record->wIdentTailLength = m_wShortBlockLength;
    // The tail starts at 2 + 2 + 16 = 20. With an 8-byte tail the rest of byIdentTail keeps its
    // old contents, so readers must go by wIdentTailLength.
    std::memcpy(record->byIdentTail.data(), p + 20, m_wShortBlockLength);
    bool blank = std::all_of(record->byIdentBlock.begin(), record->byIdentBlock.end(),
                             [](BYTE value) { return value == 0; });
    // 0 means the 16-byte block was entirely zero, 1 that some byte in it was set.
    m_nIdentFlag = blank ? 0 : 1;
    return 0;
}

int CODMParser::ParseCBlock(const BYTE* reply, std::size_t length, tagTIPacket* record)
{
    std::size_t marker = FindMarker(reply, length, 'c');
    if (marker == length)
    {
        return kBadCBlock;
    }
    const BYTE* p = reply + marker + 2;
    std::size_t available = length - marker - 2;
    // The least a reply can hold with an empty body: 1312 + 24 + 16 = 1352 bytes on a Locosto,
    // 1312 + 16 + 8 = 1336 on a Calypso+. The marker is not counted.
    std::size_t fields = kCBlockFixed + m_wLongBlockLength + m_wShortBlockLength;
    if (available < fields)
    {
        return kBadCBlock;
    }
    // The announced total covers the fixed fields too: one shorter than them
    // would leave a negative body.
    std::size_t total = static_cast<std::size_t>(p[0] | (p[1] << 8));
    // Passing both tests makes the later copies and the subtraction total - fields valid. Bytes
    // received beyond the announced total are tolerated and ignored.
    if (total < fields || available < total)
    {
        return kBadCBlock;
    }
    // With no chip known the two block sizes are 0 and the layout after the fixed head cannot be
    // told, so nothing is stored.
    if (m_nChipType == enumTIChipType_Unknown)
    {
        return kNoReply;
    }
    record->wTotalLength = static_cast<WORD>(total);
    record->byFirst = p[2];
    record->bySecond = p[3];
    for (std::size_t i = 0; i < record->dwWords.size(); ++i)
    {
        record->dwWords[i] = BigEndian32(p + 4 + 4 * i);
    }
    // The offsets follow from the field sizes: 4 + 12 = 16, then 264, 264 and 256 bytes lead to
    // 280, 544 and 800, and the last block ends at kCBlockHead.
    std::memcpy(record->byBlock1.data(), p + 16, record->byBlock1.size());
    std::memcpy(record->byBlock2.data(), p + 280, record->byBlock2.size());
    std::memcpy(record->byBlock3.data(), p + 544, record->byBlock3.size());
    std::memcpy(record->byBlock4.data(), p + 800, record->byBlock4.size());
    record->wLongBlockLength = m_wLongBlockLength;
    std::memcpy(record->byLongBlock.data(), p + kCBlockHead, m_wLongBlockLength);
    record->wShortBlockLength = m_wShortBlockLength;
    std::memcpy(record->byShortBlock.data(), p + kCBlockHead + m_wLongBlockLength,
                m_wShortBlockLength);
    // The body fills the gap between the short block and the closing 256 bytes. On a Locosto with
    // a total of 1400 it runs from 1096 to 1144, which is 1400 - 1352 = 48 bytes.
    const BYTE* body = p + kCBlockHead + m_wLongBlockLength + m_wShortBlockLength;
    try
    {
        record->body.assign(body, body + (total - fields));
    }
    catch (const std::bad_alloc&)
    {
        return kNoMemory;
    }
    static const BYTE kBodyMarker[] = {0xBB, 0xBB, 0xAA, 0xAA};
    // The size is tested first so that a body shorter than four bytes is not compared past its
    // end.
    m_nMarkerFlag = record->body.size() >= sizeof kBodyMarker &&
                            std::memcmp(record->body.data(), kBodyMarker, sizeof kBodyMarker) == 0
                        ? 1
                        : 0;
    // Counted back from the announced total, not from the end of the received data, which may be
    // longer.
    std::memcpy(record->byLast.data(), p + total - record->byLast.size(), record->byLast.size());
    return 0;
}

// Lets a caller learn the announced size from a partial reply. The total excludes the marker, so
// the complete reply needs marker + 2 + total bytes.
WORD CODMParser::FindCBlockLength(const BYTE* reply, DWORD length) const
{
    if (!reply)
    {
        return 0;
    }
    std::size_t marker = FindMarker(reply, length, 'c');
    if (marker == length || length - marker < 4)
    {
        return 0;
    }
    return static_cast<WORD>(reply[marker + 2] | (reply[marker + 3] << 8));
}

int CODMParser::BuildRequest(tagTIRequest* request, std::vector<BYTE>* out)
{
    if (!request || !out)
    {
        return kUnknownType;
    }
    // Indexed by TIReplyType, so the letters must follow the order of that enumeration.
    static const char kLetters[] = {'i', 'p', 'w', 'a', 'c'};
    if (request->nType < 0 || request->nType > enumTIReplyType_CBlock)
    {
        return kUnknownType;
    }
    bool carriesData =
        request->nType == enumTIReplyType_Parameter || request->nType == enumTIReplyType_Write;
    if (!carriesData && !request->data.empty())
    {
        return kUnexpectedData;
    }
    if (request->nType == enumTIReplyType_Write && request->data.empty())
    {
        return kNoReply;
    }
    // The bytes are built in a local vector and moved to `out` at the end, so running out of
    // memory leaves `out` as it was.
    try
    {
        std::vector<BYTE> bytes{'<', static_cast<BYTE>(kLetters[request->nType])};
        if (request->nType == enumTIReplyType_Parameter)
        {
            BYTE index = 3;
            for (const BaudStep& step : kBaudSteps)
            {
                if (request->dwBaud <= step.limit)
                {
                    index = step.index;
                    // The caller gets back the rate that was chosen: a request for 200000 becomes
                    // 203125 on a Calypso+ and 230400 otherwise, with index 2 in both cases.
                    request->dwBaud =
                        m_nChipType == enumTIChipType_CalypsoPlus ? step.calypsoRate : step.limit;
                    break;
                }
            }
            bytes.push_back(index);
            PutBigEndian32(bytes, request->dwParameter);
        }
        else if (request->nType == enumTIReplyType_Write)
        {
            // The length field counts the data only, not the command or the address.
            PutBigEndian32(bytes, static_cast<DWORD>(request->data.size()));
            PutBigEndian32(bytes, request->dwAddress);
        }
        // Marks the end of the header, so that the swap below leaves the command and its
        // big-endian fields alone.
        std::size_t dataStart = bytes.size();
        bytes.insert(bytes.end(), request->data.begin(), request->data.end());
        // The Calypso+ boot ROM takes its data as 16-bit words of the other
        // byte order; an odd last byte stays where it is.
        if (m_nChipType == enumTIChipType_CalypsoPlus)
        {
            // Data 11 22 33 becomes 22 11 33. Only the copy is swapped; request->data keeps its
            // order.
            for (std::size_t i = dataStart; i + 1 < bytes.size(); i += 2)
            {
                std::swap(bytes[i], bytes[i + 1]);
            }
        }
        *out = std::move(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return kNoMemory;
    }
    return 0;
}
