/*
 * Checks that a GUID survives the trip to braced registry text and back, that the parser takes
 * either letter case but no departure from that form, and that created GUIDs carry the marks of
 * random version 4.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

namespace platform::base
{
namespace
{
constexpr GUID kSample{
    0xFF761C85, 0x8F59, 0x4FB1, {0xAC, 0xDF, 0xC3, 0xFE, 0xA0, 0x65, 0xAD, 0xF8}};

TEST(Guid, RegistryFormRoundTrips)
{
    EXPECT_EQ(GuidToString(kSample), u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8}");
    EXPECT_EQ(GuidToUtf8(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(ParseGuid(u"{ff761c85-8f59-4fb1-ACDF-C3FEA065ADF8}"), kSample);
    EXPECT_EQ(ParseGuid(std::string_view("{FF761C85-8F59-4fb1-ACDF-C3FEA065ADF8}")), kSample);
}

TEST(Guid, RefusesMalformedText)
{
    // One entry holds U+FF18, a full-width digit eight: a digit to Unicode, yet not a hexadecimal
    // digit here. Another has the right length but a hyphen one place late.
    for (const char16_t* bad :
         {u"FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8", u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8",
          u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF}", u"{FF761C858-F59-4FB1-ACDF-C3FEA065ADF8}",
          u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADFG}", u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8}x",
          u"{ff761c85-8f59-4fb1-acdf-c3fea065adf\uFF18}", u""})
    {
        EXPECT_FALSE(ParseGuid(bad).has_value()) << testing::PrintToString(std::u16string(bad));
    }
}

TEST(Guid, CreatedGuidsAreRandomVersionFour)
{
    GUID a = CreateGuid();
    GUID b = CreateGuid();
    EXPECT_NE(a, b);
    // The version is the top four bits of Data3: 0x4FB1 >> 12 is 4.
    EXPECT_EQ(a.Data3 >> 12, 4);
    // The variant is the top two bits: 0xAC & 0xC0 is 0x80.
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    EXPECT_EQ(ParseGuid(GuidToString(a)), a);
    EXPECT_TRUE(GUID_NULL < kSample);
}
} // namespace
} // namespace platform::base
