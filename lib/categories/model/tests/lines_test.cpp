/*
 * Sends byte strings through CLineReader over a MemoryStream and compares the lines that come out,
 * then checks the helpers that take a value from a line and write one. A row of the case table
 * passes its bytes to Lines, which drains the reader into a vector for one comparison. Utf16
 * builds the wide rows, so their expected lines can stay in UTF-8.
 */
#include "lib/categories/model/PlaylistLines.h"
#include "memory_stream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace shelver_test
{
namespace
{
std::vector<std::string> Lines(const std::string& bytes)
{
    MemoryStream stream(bytes);
    CLineReader reader(stream);
    std::vector<std::string> lines;
    // An empty optional ends the loop; an empty line would not, and would show up as an extra
    // element.
    while (auto line = reader.ReadLine())
    {
        lines.push_back(*line);
    }
    return lines;
}

std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text)
    {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        // The braces make a string of exactly two characters, so a zero byte is kept: 'a' becomes
        // 61 00 little-endian and 00 61 big-endian.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct LineCase
{
    // Becomes part of the test's name, so it must be unique here and hold no spaces or
    // punctuation.
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LineReaderTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(LineReaderTest, ReadsEveryLine)
{
    EXPECT_EQ(Lines(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    testing::Values(LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                    LineCase{"LastLineWithoutLineFeed", "a\r\nb", {"a", "b"}},
                    LineCase{"LastLineEndingInCr", "a\r\nb\r", {"a", "b"}},
                    LineCase{"EmptyLinesAreSkipped", "a\n\n\r\nb\n", {"a", "b"}},
                    LineCase{"BareCr", "a\rb\rc", {"a", "b", "c"}},
                    LineCase{"LineFeedOnly", "a\nb\n", {"a", "b"}},
                    LineCase{"TabsAreDropped", "a\tb\n\t\t\nc", {"ab", "c"}},
                    LineCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[Playlist]\r\n", {"[Playlist]"}},
                    LineCase{"NonAsciiUtf8",
                             "File1=/m/\xC3\xA9t\xC3\xA9.mp3\n",
                             {"File1=/m/\xC3\xA9t\xC3\xA9.mp3"}},
                    LineCase{"Utf16LittleEndian",
                             Utf16(u"[Playlist]\r\nFile1=/m/\u00E9.mp3\r\n", false),
                             {"[Playlist]", "File1=/m/\xC3\xA9.mp3"}},
                    LineCase{"Utf16BigEndian", Utf16(u"a\nb", true), {"a", "b"}},
                    LineCase{"Empty", "", {}}, LineCase{"ShortFile", "a", {"a"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, UnreadLineComesBackFirst)
{
    MemoryStream stream("one\ntwo\n");
    CLineReader reader(stream);
    auto first = reader.ReadLine();
    ASSERT_TRUE(first);
    // The next read must give this line again and the one after it "two", with nothing lost or
    // doubled.
    reader.Unread(*first);
    EXPECT_EQ(reader.ReadLine(), "one");
    EXPECT_EQ(reader.ReadLine(), "two");
    EXPECT_EQ(reader.ReadLine(), std::nullopt);
}

TEST(PlaylistLines, ValuesAndWrittenLines)
{
    EXPECT_EQ(SkipToValue("File1=  \t/m/a.mp3"), "/m/a.mp3");
    // Without an equals sign the value is empty, not the whole line.
    EXPECT_EQ(SkipToValue("File1"), "");
    EXPECT_EQ(SkipToValue("k=a=b"), "a=b");
    MemoryStream out;
    EXPECT_TRUE(WriteLine(out, "[Playlist]"));
    EXPECT_EQ(out.Content(), "[Playlist]\r\n");
    // A text with a line end of its own would be read back as two lines.
    EXPECT_FALSE(WriteLine(out, "File1=/m/a\n/m/b.mp3"));
    EXPECT_FALSE(WriteLine(out, "File1=/m/a\r.mp3"));
    EXPECT_EQ(out.Content(), "[Playlist]\r\n") << "nothing of it is written";
    EXPECT_TRUE(FitsOnOneLine(u"/m/a b.mp3"));
    // The reader drops tabs, so a path with one would come back as another path.
    for (const char16_t* path : {u"/m/a\nb.mp3", u"/m/a\rb.mp3", u"/m/a\tb.mp3"})
    {
        EXPECT_FALSE(FitsOnOneLine(path));
    }
}
} // namespace
} // namespace shelver_test
