/*
 * Checks the MD5 helper through its buffer, piecewise, path and descriptor entry points. The
 * in-memory tests compare with the RFC's digests and with the one-shot result for the same bytes.
 * The file tests write into the folder their fixture holds and compare with the md5sum program or
 * with the digest of an equal string. Digests are compared as 32-character lower-case hex text,
 * and a failed file read shows as an empty optional.
 */
#include "helper/common/tests/md5sum_tool.h"
#include "lib/helperbase/MD5Checksum.h"
#include "testing/scoped_root.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string Md5Of(std::string_view text)
{
    return CMD5Checksum::GetMD5(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

struct Vector
{
    const char* message;
    const char* digest;
};

// RFC 1321, appendix A.5.
constexpr Vector kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Checksum, MatchesTheRfcSuite)
{
    for (const Vector& v : kRfcSuite)
    {
        EXPECT_EQ(Md5Of(v.message), v.digest) << '"' << v.message << '"';
    }
}

// Feeding the same bytes in pieces of every size around the 64-byte block
// and the 56-byte padding boundary gives the one-shot digest.
TEST(MD5Checksum, PiecewiseUpdateEqualsOneShot)
{
    std::vector<BYTE> data(300);
    // The fixed seed gives the same bytes on each run, so a failing length and piece size can be
    // reproduced.
    std::mt19937 random(7);
    for (BYTE& b : data)
    {
        b = static_cast<BYTE>(random());
    }
    // MD5 appends one 0x80 byte and an 8-byte length, so 55 bytes just fill a block (55 + 1 + 8 =
    // 64) and 56 spill into a second one. 119 and 120 meet the same edge one block later.
    for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u})
    {
        const std::string expected = CMD5Checksum::GetMD5(data.data(), length);
        for (std::size_t piece : {1u, 3u, 55u, 64u, 65u})
        {
            CMD5Checksum checksum;
            for (std::size_t done = 0; done < length; done += piece)
            {
                // The last piece is cut to what is left: 56 bytes in pieces of 55 go in as 55 and
                // then 1.
                checksum.Update(data.data() + done, std::min(piece, length - done));
            }
            EXPECT_EQ(checksum.Final(), expected) << length << " in pieces of " << piece;
        }
    }
}

TEST(MD5Checksum, DigestTextKeepsLeadingZeros)
{
    // "a" digests to 0c...: the byte 0x0c keeps its leading zero.
    const std::string digest = Md5Of("a");
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.substr(0, 2), "0c");
}

class MD5ChecksumFile : public testing::Test
{
protected:
    corvana::testing::ScopedRoot m_folder;
};

TEST_F(MD5ChecksumFile, AgreesWithMd5sumOnAFewMebibytes)
{
    const auto path = m_folder.Root() / "payload.bin";
    {
        // The inner scope closes the stream, so the content is flushed before md5sum and the
        // helper read the file.
        std::ofstream out(path, std::ios::binary);
        std::mt19937 random(11);
        // Not a multiple of the read block, so the last read is short.
        for (std::size_t i = 0; i < 3 * 1024 * 1024 + 4321; ++i)
        {
            out.put(static_cast<char>(random()));
        }
    }
    const std::string tool = Md5sumTool(path);
    ASSERT_EQ(tool.size(), 32u) << "md5sum did not run";
    EXPECT_EQ(CMD5Checksum::GetMD5(path), tool);
}

TEST_F(MD5ChecksumFile, OpenFileIsReadFromItsCurrentPosition)
{
    const auto path = m_folder.Root() / "text.txt";
    std::ofstream(path) << "xxabc";
    const int hFile = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(hFile, 0);
    // Skipping "xx" leaves "abc" to be read; a helper that rewound the descriptor would digest
    // "xxabc" and fail.
    ASSERT_EQ(::lseek(hFile, 2, SEEK_SET), 2);
    EXPECT_EQ(CMD5Checksum::GetMD5(hFile), Md5Of("abc"));
    ::close(hFile);
}

TEST_F(MD5ChecksumFile, MissingOrUnreadableFileGivesNoDigest)
{
    EXPECT_FALSE(CMD5Checksum::GetMD5(m_folder.Root() / "missing.bin").has_value());
    EXPECT_FALSE(CMD5Checksum::GetMD5(m_folder.Root()).has_value()); // a folder cannot be read
    EXPECT_FALSE(CMD5Checksum::GetMD5(-1).has_value());
}
} // namespace
