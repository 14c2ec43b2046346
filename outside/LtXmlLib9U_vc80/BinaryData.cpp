/*
 * Holds bytes in a shared, read-only buffer and converts them to and from base64 text. Both
 * directions use the same 64-character alphabet: encoding indexes it, and decoding uses a reverse
 * table built from it at compile time. Encoding turns each three bytes into four characters and
 * pads the rest; decoding drops blanks first, then checks the length, the padding and each
 * character, and throws on the first fault without returning partial data.
 */
#include "outside/LtXmlLib9U_vc80/BinaryData.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"

#include <algorithm>
#include <array>

namespace LtXmlLib9
{
namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    // Every character outside the alphabet stays at -1, including "=", so padding reaches the
    // error branch of the decoder and is judged there.
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
    {
        v = -1;
    }
    for (int i = 0; i < 64; ++i)
    {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto kDecode = MakeDecodeTable();

[[noreturn]] void ThrowBadBase64()
{
    throw CLtException(u"Invalid base64 data");
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

// Copies the bytes, so the caller's buffer may be freed afterwards.
CBinaryData::CBinaryData(const std::uint8_t* pData, std::size_t nLength)
    : CBinaryData(std::vector<std::uint8_t>(pData, pData + nLength))
{
}

CBinaryData::CBinaryData(std::vector<std::uint8_t> bytes)
    : m_pBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)))
{
}

// Compares contents, not buffers: an object without a buffer equals one with an empty buffer,
// since both have length 0.
bool CBinaryData::operator==(const CBinaryData& rhs) const
{
    return GetLength() == rhs.GetLength() &&
           std::equal(GetData(), GetData() + GetLength(), rhs.GetData());
}

std::string CBinaryData::ToBase64() const
{
    const std::uint8_t* p = GetData();
    const std::size_t n = GetLength();
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3)
    {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left fills two characters, the second with four zero bits: 0x41 becomes "QQ==".
    if (n - i == 1)
    {
        const std::uint32_t v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (n - i == 2)
    {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

CBinaryData CBinaryData::FromBase64(std::string_view text)
{
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
    {
        if (!IsBlank(c))
        {
            digits += c;
        }
    }
    if (digits.size() % 4 != 0)
    {
        ThrowBadBase64();
    }
    // Counts at most two "=" at the end. A third one is left for the loop to refuse.
    std::size_t nPad = 0;
    while (nPad < 2 && nPad < digits.size() && digits[digits.size() - 1 - nPad] == '=')
    {
        ++nPad;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 4 * 3);
    for (std::size_t i = 0; i < digits.size(); i += 4)
    {
        const bool bLast = i + 4 == digits.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const char c = digits[i + k];
            std::int8_t d = kDecode[static_cast<unsigned char>(c)];
            if (d < 0)
            {
                // Padding is accepted only in the last group and only in its final nPad places:
                // with nPad 1 that is k = 3, with nPad 2 it is k = 2 and 3. So "QQ=Q" throws.
                if (!(bLast && c == '=' && k >= 4 - nPad))
                {
                    ThrowBadBase64();
                }
                d = 0;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        // The last group gives 3 - nPad bytes: "QQ==" makes v = 0x410000 and only 0x41 is kept.
        if (!bLast || nPad < 2)
        {
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        if (!bLast || nPad < 1)
        {
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return CBinaryData(std::move(bytes));
}
} // namespace LtXmlLib9
