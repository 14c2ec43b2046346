/*
 * Exercises the BSTR functions and the Bstr owner by allocating strings, reading their length and
 * text back, and freeing them. Raw strings are freed by the test that made them, while a Bstr
 * frees what it still holds.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>
#include <string>

namespace platform::com
{
namespace
{
TEST(Bstr, NullIsAValidEmptyString)
{
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(BstrView(nullptr).empty());
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    Bstr empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Copy(), nullptr);
}

TEST(Bstr, KeepsItsLengthAndEmbeddedZeros)
{
    // The explicit count of 5 carries the text past its zero; built from the pointer alone it
    // would stop after "a". Five units of two bytes make the byte length 10.
    const std::u16string text(u"a\0b'c", 5);
    BSTR b = AllocBstr(text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(BstrView(b), text);
    EXPECT_EQ(b[5], u'\0') << "terminated after its length";
    SysFreeString(b);
}

TEST(Bstr, AllocatesFromTerminatedTextOrZeroFill)
{
    BSTR copy = SysAllocString(u"O'Brien");
    EXPECT_EQ(BstrView(copy), u"O'Brien");
    SysFreeString(copy);

    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(BstrView(zeroed), std::u16string(3, u'\0'));
    SysFreeString(zeroed);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr) << "an empty string is not null";
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, RefusesALengthThatCannotBeStored)
{
    // 0x7FFFFFFF units of two bytes are 0xFFFFFFFE bytes, and the terminator's two more reach
    // 2^32, beyond 32 bits.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr);
}

TEST(Bstr, ReallocatesFromItsOwnText)
{
    BSTR b = SysAllocString(u"longer text");
    // The source lies inside the string being replaced, so its text must be copied before the old
    // block is freed.
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 6));
    EXPECT_EQ(BstrView(b), u"longer");
    // Skipping two characters of "longer" leaves "nger".
    ASSERT_TRUE(SysReAllocString(&b, b + 2));
    EXPECT_EQ(BstrView(b), u"nger");
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
}

TEST(Bstr, OwnerCopiesAndHandsOutItsSlot)
{
    Bstr a(u"first");
    Bstr b = a;
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(b.View(), u"first");

    BSTR* slot = b.Receive();
    EXPECT_EQ(*slot, nullptr) << "the old string is freed before the slot is handed out";
    *slot = SysAllocString(u"second");
    EXPECT_EQ(b.View(), u"second");

    Bstr moved = std::move(b);
    EXPECT_EQ(moved.View(), u"second");
    BSTR detached = moved.Detach();
    EXPECT_EQ(moved.Get(), nullptr);
    SysFreeString(detached);
}
} // namespace
} // namespace platform::com
