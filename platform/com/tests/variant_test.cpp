/*
 * Checks clearing, copying and converting of variants. Make and the small builders set up a
 * variant's type and value, and the conversion table drives VariantChangeType through one
 * parameterized test that checks either the error or the value. Ownership is watched through the
 * reference count of CountedUnknown, through differing pointers, and through strings that must
 * still be readable after a clear.
 */
#include "platform/com/safearray.h"
#include "platform/com/tests/test_support.h"
#include "platform/com/variant.h"

#include <gtest/gtest.h>
#include <string>

namespace platform::com
{
namespace
{
using testing::I4;
using testing::Text;

VARIANT Make(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

TEST(Variant, ClearFreesWhatItOwns)
{
    testing::CountedUnknown unknown;
    VARIANT v = Make(VT_UNKNOWN);
    // This reference belongs to the variant, so the count goes from 1 to 2 and clearing brings it
    // back to 1.
    unknown.AddRef();
    v.punkVal = &unknown;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(unknown.Refs(), 1u);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v = Make(VT_BSTR);
    v.bstrVal = SysAllocString(u"owned"); // freed, or the leak checker fails the test
    EXPECT_EQ(VariantClear(&v), S_OK);

    v = Make(VT_ARRAY | VT_BSTR);
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(Variant, ClearLeavesReferencesAndUnknownTypesAlone)
{
    BSTR text = SysAllocString(u"not owned");
    // The variant only points at the caller's string, which must still be readable after the
    // clear.
    VARIANT v = Make(VT_BYREF | VT_BSTR);
    v.pbstrVal = &text;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(BstrView(text), u"not owned");
    SysFreeString(text);

    v = Make(0x00FF);
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, 0x00FF) << "left as it was";
}

TEST(Variant, CopyIsDeep)
{
    testing::CountedUnknown unknown;
    VARIANT source = Make(VT_UNKNOWN);
    // No reference is added: the source borrows the test's own, so it is overwritten below and not
    // cleared. The 2 counts the test and the copy.
    source.punkVal = &unknown;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(unknown.Refs(), 2u);
    VariantClear(&copy);

    source = Make(VT_BSTR);
    // The zero character inside shows that the copy goes by the stored length of 3 and does not
    // stop at the first zero.
    source.bstrVal = AllocBstr(std::u16string(u"a\0b", 3));
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(BstrView(copy.bstrVal), BstrView(source.bstrVal));
    VariantClear(&source);
    VariantClear(&copy);

    source = Make(VT_ARRAY | VT_BSTR);
    source.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG index = 0;
    SafeArrayPutElement(source.parray, &index, testing::LastingBstr(u"element"));
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.parray, source.parray);
    BSTR element = nullptr;
    SafeArrayGetElement(copy.parray, &index, &element);
    EXPECT_EQ(BstrView(element), u"element");
    SysFreeString(element);
    VariantClear(&source);
    VariantClear(&copy);
}

// The row's source is never cleared, so it must own nothing: strings come from LastingBstr. When
// the conversion should fail, neither expected value is looked at.
struct Conversion
{
    const char* name;
    VARIANT source;
    VARTYPE target;
    HRESULT result;
    LONGLONG expectedInteger;    // for integer and boolean targets
    std::u16string expectedText; // for VT_BSTR
};

VARIANT R8(double value)
{
    VARIANT v = Make(VT_R8);
    v.dblVal = value;
    return v;
}
VARIANT Bool(bool value)
{
    VARIANT v = Make(VT_BOOL);
    v.boolVal = ToVariantBool(value);
    return v;
}
VARIANT UI4(ULONG value)
{
    VARIANT v = Make(VT_UI4);
    v.ulVal = value;
    return v;
}
// Lives outside the function because the table keeps the address until the tests run.
LONG g_referenced = 77;
VARIANT RefI4()
{
    VARIANT v = Make(VT_BYREF | VT_I4);
    v.plVal = &g_referenced;
    return v;
}

// Reads the member that matches the type, so a boolean true gives -1. A type not listed gives
// -999, a value that no row expects.
LONGLONG IntegerOf(const VARIANT& v)
{
    switch (v.vt)
    {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    case VT_UI4:
        return v.ulVal;
    case VT_I8:
        return v.llVal;
    case VT_BOOL:
        return v.boolVal;
    default:
        return -999;
    }
}

class VariantChange : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(VariantChange, ConvertsOrRefuses)
{
    const Conversion& c = GetParam();
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = VariantChangeType(&result, &c.source, 0, c.target);
    ASSERT_EQ(hr, c.result);
    if (FAILED(hr))
    {
        // A failed conversion must leave the target empty, so there is nothing to clear.
        EXPECT_EQ(result.vt, VT_EMPTY);
        return;
    }
    EXPECT_EQ(result.vt, c.target);
    if (c.target == VT_BSTR)
    {
        EXPECT_EQ(BstrView(result.bstrVal), c.expectedText);
    }
    else
    {
        EXPECT_EQ(IntegerOf(result), c.expectedInteger);
    }
    VariantClear(&result);
}

// The refused numbers lie outside their targets: 70000 is above 32767, 4000000000 is above
// 2147483647, and -1 has no unsigned form. 2.5 and 3.5 both lie halfway and go to the even
// neighbour, 2 and 4. "4x" fails because the whole text has to be a number, while the blank in "
// 42" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantChange,
    ::testing::Values(
        Conversion{"NumberToText", I4(-5), VT_BSTR, S_OK, 0, u"-5"},
        Conversion{"TextToNumber", Text(u" 42"), VT_I4, S_OK, 42, u""},
        Conversion{"TextNotANumber", Text(u"4x"), VT_I4, DISP_E_TYPEMISMATCH, 0, u""},
        Conversion{"RealRoundsHalfToEvenDown", R8(2.5), VT_I4, S_OK, 2, u""},
        Conversion{"RealRoundsHalfToEvenUp", R8(3.5), VT_I4, S_OK, 4, u""},
        Conversion{"TooLargeForShort", I4(70000), VT_I2, DISP_E_OVERFLOW, 0, u""},
        Conversion{"UnsignedTooLarge", UI4(4000000000u), VT_I4, DISP_E_OVERFLOW, 0, u""},
        Conversion{"NegativeToUnsigned", I4(-1), VT_UI4, DISP_E_OVERFLOW, 0, u""},
        Conversion{"TrueIsMinusOne", Bool(true), VT_I4, S_OK, -1, u""},
        Conversion{"ZeroIsFalse", I4(0), VT_BOOL, S_OK, 0, u""},
        Conversion{"NonZeroIsTrue", I4(9), VT_BOOL, S_OK, -1, u""},
        Conversion{"ThroughAReference", RefI4(), VT_I8, S_OK, 77, u""},
        Conversion{"EmptyIsZero", Make(VT_EMPTY), VT_I4, S_OK, 0, u""},
        Conversion{"NullHasNoValue", Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0, u""},
        Conversion{"TextToText", Text(u"same"), VT_BSTR, S_OK, 0, u"same"}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return info.param.name; });

TEST(Variant, ChangesTypeInPlace)
{
    VARIANT v = Make(VT_BSTR);
    v.bstrVal = SysAllocString(u"12");
    // Source and target are the same variant, so the string must be read before it is freed; the
    // leak checker sees to it that it is freed at all.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);
}
} // namespace
} // namespace platform::com
