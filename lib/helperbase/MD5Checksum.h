#pragma once

// MD5 digests (RFC 1321) of buffers and files, given as the 32-character
// lower-case hexadecimal text that the helper programs store and compare.
// An object holds one running digest: feed it with Update, read it once with
// Final; the static GetMD5 forms make a fresh object per digest.

#include "platform/base/wintypes.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

class CMD5Checksum
{
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    static std::string GetMD5(const BYTE* pBuf, std::size_t nLength);
    // Everything that can be read from the open file from its current
    // position; nullopt when a read fails.
    static std::optional<std::string> GetMD5(int hFile);
    // nullopt when the file cannot be opened or read.
    static std::optional<std::string> GetMD5(const std::filesystem::path& path);

    void Update(const BYTE* pInput, std::size_t nInputLen);
    // Pads, appends the bit count and gives the digest text; the object is
    // spent afterwards.
    std::string Final();

private:
    void Transform(const BYTE* pBlock);

    std::array<BYTE, 64> m_lpszBuffer{};
    std::array<ULONG, 2> m_nCount{}; // message length in bits, low word first
    std::array<ULONG, 4> m_lMD5{};
};
