/*
 * Computes MD5 digests in a streaming way. Update gathers input into 64-byte blocks and hands each
 * to Transform, which mixes it into the four words of m_lMD5; Final pads through Update itself and
 * prints those words. The bit count in m_nCount also tells how many bytes wait in m_lpszBuffer, so
 * the two must change together. The file forms feed the same object block by block.
 */
#include "lib/helperbase/MD5Checksum.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{
constexpr std::array<ULONG, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation by round and by position in a group of four: step 17 takes row 17 / 16 = 1 and column
// 17 % 4 = 1, which is 9.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Reads blocks large enough that the system call cost vanishes beside the
// digest itself.
constexpr std::size_t kFileBlock = 256 * 1024;

// Picks the message word a step uses. Step 18 gives (5 * 18 + 1) % 16 = 11. The factors 5, 3 and 7
// are odd, so each round of 16 steps uses every word exactly once.
constexpr int MessageWord(int step)
{
    switch (step / 16)
    {
    case 0:
        return step;
    case 1:
        return (5 * step + 1) % 16;
    case 2:
        return (3 * step + 5) % 16;
    default:
        return (7 * step) % 16;
    }
}

template <int Step>
inline void Round(ULONG& a, ULONG b, ULONG c, ULONG d, const ULONG* x)
{
    a += x[MessageWord(Step)] + kSine[Step];
    // Takes the bits of c where b is set and those of d elsewhere. Step is a template argument, so
    // the choice between the four mixing functions costs nothing at run time.
    if constexpr (Step < 16)
        a += d ^ (b & (c ^ d));
    else if constexpr (Step < 32)
        a += (c & ~d) + (b & d); // the two halves never share a bit
    else if constexpr (Step < 48)
        a += b ^ c ^ d;
    else
        a += c ^ (b | ~d);
    a = b + std::rotl(a, kShift[Step / 16][Step % 4]);
}

// The 64 steps, unrolled at compile time four at a time (the four chaining
// values take turns).
template <std::size_t... Group>
inline void AllRounds(ULONG& a, ULONG& b, ULONG& c, ULONG& d, const ULONG* x,
                      std::index_sequence<Group...>)
{
    ((Round<4 * Group>(a, b, c, d, x), Round<4 * Group + 1>(d, a, b, c, x),
      Round<4 * Group + 2>(c, d, a, b, x), Round<4 * Group + 3>(b, c, d, a, x)),
     ...);
}

// The bytes 01 02 03 04 give 0x04030201 on every machine. The copy through memcpy allows an
// address that is not aligned, as Update passes pointers into the caller's buffer.
inline ULONG LoadLittleEndian(const BYTE* p)
{
    ULONG value;
    std::memcpy(&value, p, sizeof(value));
    if constexpr (std::endian::native == std::endian::big)
    {
        value = (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
    }
    return value;
}
} // namespace

CMD5Checksum::CMD5Checksum() : m_lMD5{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Reads exactly 64 bytes from pBlock; the caller must have that many.
void CMD5Checksum::Transform(const BYTE* pBlock)
{
    ULONG x[16];
    for (int i = 0; i < 16; ++i)
    {
        x[i] = LoadLittleEndian(pBlock + 4 * i);
    }
    ULONG a = m_lMD5[0], b = m_lMD5[1], c = m_lMD5[2], d = m_lMD5[3];
    AllRounds(a, b, c, d, x, std::make_index_sequence<16>{});
    // The result is added to the old words, not stored over them; this chains each block to the
    // ones before it.
    m_lMD5[0] += a;
    m_lMD5[1] += b;
    m_lMD5[2] += c;
    m_lMD5[3] += d;
}

void CMD5Checksum::Update(const BYTE* pInput, std::size_t nInputLen)
{
    if (nInputLen == 0)
    {
        return; // an empty buffer may come as a null pointer
    }
    // Bytes already waiting, taken before the count grows: after 70 bytes the count is 560 bits,
    // and 70 & 0x3F leaves 6.
    std::size_t nIndex = (m_nCount[0] >> 3) & 0x3F;
    // Added in 64 bits so that a full low word carries over: 0xFFFFFFF8 plus one byte gives low
    // word 0 and high word 1.
    const std::uint64_t bits = (static_cast<std::uint64_t>(m_nCount[1]) << 32 | m_nCount[0]) +
                               (static_cast<std::uint64_t>(nInputLen) << 3);
    m_nCount[0] = static_cast<ULONG>(bits);
    m_nCount[1] = static_cast<ULONG>(bits >> 32);

    std::size_t nDone = 0;
    if (nIndex != 0)
    {
        // Waiting bytes must go first to keep the input's order. With 6 waiting and 130 arriving,
        // 58 fill the buffer, one block is digested straight from the input, and 8 are kept.
        const std::size_t nFill = std::min(nInputLen, 64 - nIndex);
        std::memcpy(m_lpszBuffer.data() + nIndex, pInput, nFill);
        nDone = nFill;
        nIndex += nFill;
        if (nIndex < 64)
        {
            return;
        }
        Transform(m_lpszBuffer.data());
    }
    for (; nDone + 64 <= nInputLen; nDone += 64)
    {
        Transform(pInput + nDone);
    }
    // Fewer than 64 bytes are left, and the buffer is free from its start, as anything that waited
    // in it has been digested.
    std::memcpy(m_lpszBuffer.data(), pInput + nDone, nInputLen - nDone);
}

std::string CMD5Checksum::Final()
{
    // The length is saved before padding, because the Update calls below add the padding to
    // m_nCount too.
    BYTE count[8];
    for (int i = 0; i < 8; ++i)
    {
        count[i] = static_cast<BYTE>(m_nCount[i / 4] >> (8 * (i % 4)));
    }
    const std::size_t nIndex = (m_nCount[0] >> 3) & 0x3F;
    // Leaves room for the 8 length bytes at the end of a block: 3 waiting bytes get 53 (3 + 53 + 8
    // = 64), 60 get 60 (128 in all). The result lies between 1 and 64, so kPadding is long enough
    // and its 0x80 byte is always included.
    const std::size_t nPad = nIndex < 56 ? 56 - nIndex : 120 - nIndex;
    static constexpr BYTE kPadding[64] = {0x80};
    Update(kPadding, nPad);
    Update(count, 8);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    // Each word is printed low byte first: 0x67452301 would read "01234567".
    for (int i = 0; i < 16; ++i)
    {
        const BYTE byte = static_cast<BYTE>(m_lMD5[i / 4] >> (8 * (i % 4)));
        text[2 * i] = kHex[byte >> 4];
        text[2 * i + 1] = kHex[byte & 0x0F];
    }
    return text;
}

std::string CMD5Checksum::GetMD5(const BYTE* pBuf, std::size_t nLength)
{
    CMD5Checksum checksum;
    checksum.Update(pBuf, nLength);
    return checksum.Final();
}

std::optional<std::string> CMD5Checksum::GetMD5(int hFile)
{
    CMD5Checksum checksum;
    auto block = std::make_unique<BYTE[]>(kFileBlock);
    for (;;)
    {
        const ssize_t nRead = ::read(hFile, block.get(), kFileBlock);
        if (nRead == 0)
        {
            break;
        }
        if (nRead < 0)
        {
            // An interrupted read has delivered nothing, so it can be repeated without losing or
            // doubling data.
            if (errno == EINTR)
            {
                continue;
            }
            return std::nullopt;
        }
        checksum.Update(block.get(), static_cast<std::size_t>(nRead));
    }
    return checksum.Final();
}

std::optional<std::string> CMD5Checksum::GetMD5(const std::filesystem::path& path)
{
    const int hFile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
    {
        return std::nullopt;
    }
    // The descriptor is closed whether or not the digest succeeded; the overload called here
    // leaves that to its caller.
    std::optional<std::string> digest = GetMD5(hFile);
    ::close(hFile);
    return digest;
}
