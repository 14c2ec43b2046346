/*
 * Checks both directions of the text form of a persistent id: parsing text to its two 32-bit
 * halves, and writing the halves back as text.
 */
#include "tools/itunes/PersistentId.h"

#include <gtest/gtest.h>

namespace
{
TEST(PersistentIdText, TheWholeTextIsOneHexadecimalNumber)
{
    struct Case
    {
        const char16_t* text;
        std::optional<PersistentId> id;
    };
    // Ids are right-aligned: in A1B0000FF02 the last eight digits give 0xFF02 and the rest 0xA1B.
    // The last refused text has seventeen digits, one too many for 64 bits.
    const Case cases[] = {
        {u"00000A1B0000FF02", PersistentId{0xA1B, 0xFF02}},
        {u"00000a1b0000ff02", PersistentId{0xA1B, 0xFF02}},
        {u"FFFFFFFF80000001", PersistentId{-1, static_cast<LONG>(0x80000001)}},
        // Shorter ids are one number too, not two halves of the text.
        {u"A1B0000FF02", PersistentId{0xA1B, 0xFF02}},
        {u"FF02", PersistentId{0, 0xFF02}},
        {u"", std::nullopt},
        {u"00000A1B0000FG02", std::nullopt},
        {u"0x0000FF02", std::nullopt},
        {u" 00000A1B0000FF02", std::nullopt},
        {u"-1", std::nullopt},
        {u"100000A1B0000FF02", std::nullopt},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParsePersistentId(c.text), c.id)
            << testing::PrintToString(std::u16string(c.text));
    }
}

TEST(PersistentIdText, IsWrittenAsSixteenUpperCaseDigits)
{
    EXPECT_EQ(FormatPersistentId({0xA1B, 0xFF02}), u"00000A1B0000FF02");
    EXPECT_EQ(FormatPersistentId({-1, 0}), u"FFFFFFFF00000000");
    // A negative low half must not spill its sign into the high half.
    EXPECT_EQ(ParsePersistentId(FormatPersistentId({0x12345678, -2})),
              (PersistentId{0x12345678, -2}));
}
} // namespace
