// The packed form of a waiting record: each record comes back byte for
// byte, whatever its zero runs, and a record of short texts in long fields
// packs small.

#include "platform/base/packed_bytes.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace
{
// The shape of the records that wait: numbers and fixed text fields.
struct TextRecord
{
    std::int32_t kind;
    std::int32_t flags;
    double seconds;
    char16_t title[260];
    char16_t artist[260];
    char16_t path[260];
    char16_t tail[4];
};

void Put(char16_t* field, std::u16string_view text)
{
    std::copy(text.begin(), text.end(), field);
}

TEST(PackedBytes, EveryRecordComesBackWhole)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* name;
        std::function<void(TextRecord&)> fill;
    };
    const Case cases[] = {
        {"all zero", [](TextRecord&) {}},
        {"short texts",
         [](TextRecord& r)
         {
             r.kind = 2;
             r.seconds = 212.5;
             Put(r.title, u"Song Seven");
             Put(r.path, u"/home/me/Music/Album/07 Song Seven.mp3");
         }},
        {"first and last byte set",
         [](TextRecord& r)
         {
             r.kind = 1;
             r.tail[3] = u'E';
         }},
        {"zero runs just below and at the gap",
         [](TextRecord& r)
         {
             auto* bytes = reinterpret_cast<unsigned char*>(&r);
             for (std::size_t at = 0; at + 20 < sizeof(r); at += 20)
             {
                 bytes[at] = 1;
                 bytes[at + 8] = 2;  // 7 zeros after the first byte
                 bytes[at + 17] = 3; // 8 zeros after the second
             }
         }},
        {"no zero at all", [](TextRecord& r) { std::memset(&r, 0x5A, sizeof(r)); }},
    };
    for (const Case& c : cases)
    {
        TextRecord record{};
        c.fill(record);
        platform::base::PackedRecord<TextRecord> packed;
        EXPECT_TRUE(packed.Empty());
        packed.Pack(record);
        EXPECT_FALSE(packed.Empty()) << c.name;
        const auto back = packed.Unpack();
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(std::memcmp(back.get(), &record, sizeof(record)), 0) << c.name;

        // Unpacked over a buffer that held something else, as a job's is.
        platform::base::PackedBytes bytes;
        bytes.Pack(&record, sizeof(record));
        EXPECT_EQ(bytes.RecordSize(), sizeof(record));
        std::vector<unsigned char> out(sizeof(record), 0xEE);
        bytes.UnpackInto(out.data());
        EXPECT_EQ(std::memcmp(out.data(), &record, sizeof(record)), 0) << c.name;
    }
}

// What a whole sync's items keep while they wait: short texts in long
// fields take a small part of the record.
TEST(PackedBytes, ShortTextsKeepLittle)
{
    corvana::testing::ScopedRoot root;
    TextRecord record{};
    record.kind = 2;
    Put(record.title, u"A Title Of Some Length");
    Put(record.artist, u"An Artist");
    Put(record.path, u"/home/me/Music/An Artist/An Album/01 A Title Of Some Length.mp3");
    platform::base::PackedRecord<TextRecord> packed;
    packed.Pack(record);
    EXPECT_LT(packed.Size(), 300u);
    packed.Clear();
    EXPECT_TRUE(packed.Empty());
    EXPECT_EQ(packed.Size(), 0u);
}
} // namespace
