/*
 * Supplies the defaults of the protocol base class, which report success and produce no output,
 * and the byte helpers the packet code shares.
 */
#include "phonelink/protocols/Protocol.h"

CError C_Protocol::Encode(int, int, WORD, const BYTE*, int, BYTE*, int, int*)
{
    return CError();
}

CError C_Protocol::Decode(const std::vector<BYTE>&, CStringArray&)
{
    return CError();
}

std::string C_Protocol::GetErrorText(int)
{
    return std::string();
}

void AppendHexStrings(const CByteReader& reader, std::size_t offset, std::size_t count,
                      CStringArray& strings)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        strings.push_back(HexByte(reader.At(offset + i)));
    }
}

void PutBigEndian16(BYTE* out, WORD value)
{
    out[0] = static_cast<BYTE>(value >> 8);
    out[1] = static_cast<BYTE>(value);
}

// Splits the value into two halves, high half first: 0x12345678 is stored as 12 34 56 78.
void PutBigEndian32(BYTE* out, DWORD value)
{
    PutBigEndian16(out, static_cast<WORD>(value >> 16));
    PutBigEndian16(out + 2, static_cast<WORD>(value));
}
