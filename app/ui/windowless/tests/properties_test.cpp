/*
 * Checks the property bag's typed setters and getters, the hook it calls on changes, and the
 * CScopes list. Journaled records each notification, so a test can compare the id and code with
 * what the setter returned. The getters fail in three ways that callers must tell apart: false for
 * a missing or unsuitable entry, an exception for a failed number conversion, and true with
 * nothing copied for a block of the wrong size.
 */
#include "app/ui/windowless/Properties.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace platform::com;

// A bag that writes down what its hook was told.
class Journaled : public CProperties
{
public:
    std::vector<std::pair<INT, INT>> told; // (id, code)
    void OnPropertyChanged(INT nId, INT nSecond, INT nCode) override
    {
        // Checked inside the hook, so every notification in these tests is covered.
        EXPECT_EQ(nSecond, -1);
        told.emplace_back(nId, nCode);
    }
};

class PropertiesTest : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
    Journaled m_bag;
};

TEST_F(PropertiesTest, SettersTellWhetherTheyMadeTheEntry)
{
    const ULONG one = 1;
    // Code 0 goes with true, a new entry; code 2 goes with false, an existing one set again, even
    // to the same value.
    EXPECT_TRUE(m_bag.SetULong(5, &one));
    EXPECT_FALSE(m_bag.SetULong(5, &one));
    EXPECT_EQ(m_bag.told, (std::vector<std::pair<INT, INT>>{{5, 0}, {5, 2}}));
    EXPECT_TRUE(m_bag.Has(5));
    EXPECT_FALSE(m_bag.Has(6));
    EXPECT_EQ(m_bag.ReservedQuery(5), -1);
    EXPECT_EQ(m_bag.GetReservedWord(), 0u);

    m_bag.told.clear();
    // The id -1 stands for the whole bag: entry 5 is gone afterwards, and the hook is told once
    // with code 1.
    m_bag.Remove(-1);
    m_bag.Remove(-1); // an empty bag still tells
    EXPECT_EQ(m_bag.told, (std::vector<std::pair<INT, INT>>{{-1, 1}, {-1, 1}}));
    EXPECT_FALSE(m_bag.Has(5));
}

TEST_F(PropertiesTest, NumbersAndStringsReplaceEachOther)
{
    const WCHAR* text = u"abc";
    m_bag.SetString(1, &text);
    const WCHAR* read = nullptr;
    ASSERT_TRUE(m_bag.GetString(1, &read));
    EXPECT_EQ(std::u16string(read), u"abc");
    const ULONG seven = 7;
    m_bag.SetULong(1, &seven);
    // An id holds one value of one type, so the number has displaced the string.
    EXPECT_FALSE(m_bag.GetString(1, &read));
    ULONG exact = 0;
    EXPECT_TRUE(m_bag.GetULongExact(1, &exact));
    EXPECT_EQ(exact, 7u);

    const INT minusOne = -1;
    m_bag.SetUI8(2, &minusOne);
    INT low = 0;
    ASSERT_TRUE(m_bag.GetUI8(2, &low));
    EXPECT_EQ(low, -1);
    // The exact getter refuses a 64-bit entry outright, where GetULong tries to convert: 12
    // succeeds below, -1 throws.
    EXPECT_FALSE(m_bag.GetULongExact(2, &exact));
    // A 64-bit value that does not fit 32 bits cannot be converted.
    ULONG converted = 0;
    EXPECT_THROW(m_bag.GetULong(2, &converted), CComError);
    const INT small = 12;
    m_bag.SetUI8(2, &small);
    EXPECT_TRUE(m_bag.GetULong(2, &converted));
    EXPECT_EQ(converted, 12u);
    UINT asUint = 0;
    EXPECT_TRUE(m_bag.GetUInt(1, &asUint));
    EXPECT_EQ(asUint, 7u);

    const WCHAR* word = u"not a number";
    m_bag.SetString(3, &word);
    EXPECT_THROW(m_bag.GetULong(3, &converted), CComError);
    const WCHAR* none = nullptr;
    m_bag.SetString(4, &none);
    // A null string can be stored, but reading it back answers false.
    EXPECT_FALSE(m_bag.GetString(4, &read));
}

TEST_F(PropertiesTest, BlocksAreCopiedOnlyAtTheirExactSize)
{
    LOGFONTW font;
    font.lfHeight = -12;
    m_bag.SetLogFont(1, &font);
    RECT rect{1, 2, 3, 4};
    // The stored block is a LOGFONTW, not the size of a RECT, so true does not promise that the
    // output was filled.
    EXPECT_TRUE(m_bag.GetRect(1, &rect)); // answered, nothing copied
    EXPECT_EQ(rect, (RECT{1, 2, 3, 4}));
    LOGFONTW back;
    EXPECT_TRUE(m_bag.GetLogFont(1, &back));
    EXPECT_EQ(back.lfHeight, -12);
    ULONG number = 0;
    // A block is no number at all: false here, not the exception that unconvertible text causes.
    EXPECT_FALSE(m_bag.GetULong(1, &number));
    VARIANT view;
    EXPECT_FALSE(m_bag.GetVariant(1, &view));

    BYTE bytes[5] = {1, 2, 3, 4, 5};
    PropertyBuffer in{bytes, 5};
    m_bag.SetBuffer(2, &in);
    BYTE out[5] = {};
    // One byte short copies nothing, not the first four bytes.
    PropertyBuffer shorter{out, 4};
    EXPECT_TRUE(m_bag.GetBuffer(2, &shorter));
    EXPECT_EQ(out[0], 0);
    PropertyBuffer exact{out, 5};
    EXPECT_TRUE(m_bag.GetBuffer(2, &exact));
    EXPECT_EQ(out[4], 5);
    PropertyBuffer missing{nullptr, 3};
    m_bag.SetBuffer(3, &missing);
    EXPECT_TRUE(m_bag.GetBuffer(3, &exact));

    RECT r{5, 6, 7, 8};
    m_bag.SetRect(4, &r);
    RECT rb{};
    EXPECT_TRUE(m_bag.GetRect(4, &rb));
    EXPECT_EQ(rb, r);
}

TEST_F(PropertiesTest, VariantsAreCopiedInAndViewedOut)
{
    VARIANT in;
    VariantInit(&in);
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(u"shared");
    m_bag.SetVariant(1, &in);
    // Cleared before the bag is read, so the string found below must be the bag's own copy.
    VariantClear(&in);
    // The view is not cleared afterwards: its string still belongs to the bag.
    VARIANT view;
    ASSERT_TRUE(m_bag.GetVariant(1, &view));
    EXPECT_EQ(view.vt, VT_BSTR);
    EXPECT_EQ(BstrView(view.bstrVal), u"shared");
}

TEST(ScopesTest, FirstPairWinsAndOutOfRangeIsMinusOne)
{
    corvana::testing::ScopedRoot root;
    CScopes scopes;
    scopes.Add(1, 10);
    scopes.Add(4096, 3);
    scopes.Add(1, 20);
    // The later pair (1, 20) does not replace the first; it stays in the list and is reachable by
    // position.
    EXPECT_EQ(scopes.Find(1), 10);
    EXPECT_EQ(scopes.Find(4097), -1);
    EXPECT_EQ(scopes.GetCount(), 3);
    EXPECT_EQ(scopes.GetIdAt(1), 4096);
    EXPECT_EQ(scopes.GetValueAt(2), 20);
    EXPECT_EQ(scopes.GetIdAt(-1), -1);
    EXPECT_EQ(scopes.GetIdAt(3), -1);
    EXPECT_EQ(scopes.GetValueAt(3), -1);
}
} // namespace
