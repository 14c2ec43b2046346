#include "helper/common/tests/md5sum_tool.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using Check = ScrambledXmlFile::ScrambledCheck;
constexpr Check kPayloadOnly = ScrambledXmlFile::enumScrambledCheck_Payload;
constexpr Check kWithMarker = ScrambledXmlFile::enumScrambledCheck_MarkerAndPayload;

std::span<const BYTE> Bytes(std::string_view text)
{
    return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

std::string Text(const std::vector<BYTE>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Lowers the file-size limit for its lifetime; a write past it fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
};

class ScrambledXmlFileTest : public testing::Test
{
protected:
    std::filesystem::path File(const char* name) const { return m_folder.Root() / name; }

    corvana::testing::ScopedRoot m_folder;
    const std::string m_payload =
        "<?xml version=\"1.0\"?>\r\n<CONFIG><SETTING><ROUTING_TABLE_CYCLE>1</ROUTING_TABLE_CYCLE>"
        "</SETTING></CONFIG>\r\n";
};

// The file is checked with tools that know nothing of our code: md5sum of
// the payload for the first field, md5sum of the marker for the second,
// and every body byte the inverse of the payload's.
TEST_F(ScrambledXmlFileTest, WrittenFilePassesAnIndependentCheck)
{
    const auto path = File("RoutingEngine.wpx");
    ASSERT_TRUE(ScrambledXmlFile::Write(path, Bytes(m_payload)));

    const std::string file = ReadAll(path);
    ASSERT_EQ(file.size(), 64 + m_payload.size());

    WriteAll(File("plain.xml"), m_payload);
    EXPECT_EQ(file.substr(0, 32), Md5sumTool(File("plain.xml")));
    WriteAll(File("marker.txt"), ScrambledXmlFile::kMarker);
    EXPECT_EQ(file.substr(32, 32), Md5sumTool(File("marker.txt")));
    for (std::size_t i = 0; i < m_payload.size(); ++i)
    {
        ASSERT_EQ(static_cast<unsigned char>(file[64 + i]),
                  static_cast<unsigned char>(~static_cast<unsigned char>(m_payload[i])))
            << i;
    }

    for (Check check : {kPayloadOnly, kWithMarker})
    {
        auto read = ScrambledXmlFile::Read(path, check);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(Text(*read), m_payload);
    }
}

TEST_F(ScrambledXmlFileTest, EmptyPayloadIsAWellFormedHeaderOnlyFile)
{
    const auto path = File("empty.wpx");
    ASSERT_TRUE(ScrambledXmlFile::Write(path, {}));
    const std::string file = ReadAll(path);
    EXPECT_EQ(file, "d41d8cd98f00b204e9800998ecf8427e" + ScrambledXmlFile::MarkerDigest());
    auto read = ScrambledXmlFile::Read(path, kWithMarker);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
}

// Each damaged or foreign file is refused by both readers, except a
// foreign marker, which only the engine's reader checks.
TEST_F(ScrambledXmlFileTest, RefusesDamagedAndForeignFiles)
{
    const std::vector<BYTE> good = ScrambledXmlFile::Encode(Bytes(m_payload));
    const std::string goodText = Text(good);

    std::string flippedBody = goodText;
    flippedBody[70] = static_cast<char>(flippedBody[70] ^ 0x01);
    std::string upperDigest = goodText;
    for (std::size_t i = 0; i < 32; ++i)
    {
        upperDigest[i] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(upperDigest[i])));
    }
    std::string foreignMarker = goodText;
    foreignMarker.replace(32, 32,
                          ScrambledXmlFile::MarkerDigest() == std::string(32, '0')
                              ? std::string(32, '1')
                              : std::string(32, '0'));
    // The same payload left in the clear, as a foreign writer might.
    std::string notInverted = goodText.substr(0, 64) + m_payload;

    struct Case
    {
        const char* name;
        std::string content;
        bool acceptedWithoutMarkerCheck;
    };
    const Case cases[] = {
        {"shorter than the header", goodText.substr(0, 63), false},
        {"empty file", "", false},
        {"one body byte changed", flippedBody, false},
        {"digest in upper case", upperDigest, false},
        {"body not inverted", notInverted, false},
        {"body cut short", goodText.substr(0, goodText.size() - 1), false},
        {"foreign marker", foreignMarker, true},
    };
    ASSERT_NE(upperDigest, goodText) << "the digest must hold letters for this case";
    for (const Case& c : cases)
    {
        const auto path = File("case.wpx");
        WriteAll(path, c.content);
        EXPECT_FALSE(ScrambledXmlFile::Read(path, kWithMarker).has_value()) << c.name;
        EXPECT_EQ(ScrambledXmlFile::Read(path, kPayloadOnly).has_value(),
                  c.acceptedWithoutMarkerCheck)
            << c.name;
        // A refused file is left as it was.
        EXPECT_EQ(ReadAll(path), c.content) << c.name;
    }
    EXPECT_FALSE(ScrambledXmlFile::Read(File("missing.wpx"), kPayloadOnly).has_value());
}

TEST_F(ScrambledXmlFileTest, ReplacesAReadOnlyFile)
{
    const auto path = File("readonly.wpx");
    ASSERT_TRUE(ScrambledXmlFile::Write(path, Bytes("old")));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(ScrambledXmlFile::Write(path, Bytes(m_payload)));
    auto read = ScrambledXmlFile::Read(path, kWithMarker);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(Text(*read), m_payload);
}

// The new content cannot be written (the file-size limit stops it), and the
// old file stays whole: it is replaced only once the new one is complete.
TEST_F(ScrambledXmlFileTest, FailedWriteKeepsTheOldFile)
{
    const auto path = File("kept.wpx");
    ASSERT_TRUE(ScrambledXmlFile::Write(path, Bytes(m_payload)));
    const std::string before = ReadAll(path);

    const std::string large(64 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(ScrambledXmlFile::Write(path, Bytes(large)));
    }
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(ScrambledXmlFile::Write(File("no-such-folder") / "x.wpx", Bytes("new")));
}
} // namespace
