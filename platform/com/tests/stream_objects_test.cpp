/*
 * Checks the two IStream implementations: a read-only one on a file and a growing one in memory.
 * Both are read through ReadAll, which starts at the current position and leaves the stream at its
 * end, so the tests seek before they read again.
 */
#include "platform/com/creation.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace platform::com
{
namespace
{
// Collects the rest of the stream in pieces of at most `block` bytes; a read of zero bytes or a
// result other than S_OK ends the loop. With 5004 bytes and blocks of 999, five full reads give
// 4995 and a sixth gives the last 9.
std::string ReadAll(IStream* stream, ULONG block)
{
    std::string content;
    std::string buffer(block, '\0');
    ULONG read = 0;
    while (stream->Read(buffer.data(), block, &read) == S_OK && read > 0)
    {
        content.append(buffer.data(), read);
    }
    return content;
}

TEST(StreamObjects, AFileStreamReadsSeeksAndTellsTheFile)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "data.bin";
    std::ofstream(file, std::ios::binary) << std::string(5000, 'a') << "tail";
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnFile(fs::WideFromPath(file).c_str(), &stream), S_OK);
    EXPECT_EQ(ReadAll(stream, 999).size(), 5004u);
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 5000u);
    EXPECT_EQ(ReadAll(stream, 3), "tail");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize, 5004u);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), fs::WideFromPath(file));
    CoTaskMemFree(stat.pwcsName);
    // `stat` still holds the pointer just freed, so this also shows that Stat overwrites the name
    // with null.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stream->Write("x", 1, nullptr), E_ACCESSDENIED) << "the stream only reads";
    stream->Release();
}

TEST(StreamObjects, AMissingFileOrAFolderGivesNoStream)
{
    corvana::testing::ScopedRoot root;
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnFile(fs::WideFromPath(root.Root() / "missing").c_str(), &stream),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(CreateStreamOnFile(fs::WideFromPath(root.Root()).c_str(), &stream),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateStreamOnFile(nullptr, &stream), E_POINTER);
}

TEST(StreamObjects, AMemoryStreamHoldsACopyAndGrowsAsItIsWritten)
{
    std::string bytes = "0123456789";
    IStream* stream = CreateMemoryStream(bytes.data(), bytes.size());
    ASSERT_NE(stream, nullptr);
    // The final read still expects '0' in front, which proves that the stream copied the bytes.
    bytes[0] = 'x';
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 10u);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("ab", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    // The stream now has 12 bytes, so this would land at -1.
    EXPECT_EQ(stream->Seek(-13, STREAM_SEEK_END, nullptr), E_INVALIDARG);
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(ReadAll(stream, 4), "0123456789ab");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize, 12u);
    stream->Release();
}
} // namespace
} // namespace platform::com
