/*
 * Checks the one-dimensional safe arrays: what they own, which indexes they take, and how locking
 * and destruction work together. Elements put in or taken out are copies for strings and records
 * and counted references for interfaces, so each test frees its own side and leaves the rest to
 * SafeArrayDestroy. Direct access through SafeArrayAccessData locks the array, and it has to be
 * unlocked before it can be destroyed.
 */
#include "platform/com/safearray.h"
#include "platform/com/tests/test_records.h"
#include "platform/com/tests/test_support.h"

#include <gtest/gtest.h>

namespace platform::com
{
namespace
{
TEST(SafeArray, HoldsCopiesOfItsStrings)
{
    // The vector has two elements from index 1 on, so index 1 is slot 0 of pvData.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ASSERT_NE(array, nullptr);
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(array, &vt);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_TRUE(array->fFeatures & FADF_BSTR);

    Bstr text(u"first");
    LONG index = 1;
    ASSERT_EQ(SafeArrayPutElement(array, &index, text.Get()), S_OK);
    BSTR stored = static_cast<BSTR*>(array->pvData)[0];
    EXPECT_NE(stored, text.Get());
    // This works only if the new copy is made before the old string is freed, because here both
    // are the same string.
    EXPECT_EQ(SafeArrayPutElement(array, &index, stored), S_OK) << "its own element put again";
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(BstrView(out), u"first");
    SysFreeString(out);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

struct Bound
{
    LONG lower;
    ULONG count;
    LONG index;
    bool valid;
};

class SafeArrayBounds : public ::testing::TestWithParam<Bound>
{
};

TEST_P(SafeArrayBounds, RefusesIndexesOutside)
{
    const Bound& c = GetParam();
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, c.lower, c.count);
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, c.lower);
    // The sum is made in 64 bits because 0x7FFFFFFF + 1 does not fit a LONG until the 1 is taken
    // off again. An empty vector from 0 gets the upper bound -1.
    EXPECT_EQ(upper, static_cast<LONG>(static_cast<LONGLONG>(c.lower) + c.count - 1));
    LONG value = 5;
    LONG index = c.index;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), c.valid ? S_OK : DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(array, &index, &value), c.valid ? S_OK : DISP_E_BADINDEX);
    // A vector has one dimension, so dimension 2 counts as a bad index.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    SafeArrayDestroy(array);
}

// With lower bound -2 and two elements the valid indexes are -2 and -1, so 0 is refused. The last
// row uses the lowest LONG, written as a subtraction because 0x80000000 is an unsigned literal;
// its distance from the lower bound does not fit 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, SafeArrayBounds,
                         ::testing::Values(Bound{0, 3, 0, true}, Bound{0, 3, 2, true},
                                           Bound{0, 3, 3, false}, Bound{0, 3, -1, false},
                                           Bound{-2, 2, -2, true}, Bound{-2, 2, 0, false},
                                           Bound{0, 0, 0, false},
                                           Bound{0x7FFFFFFF, 1, 0x7FFFFFFF, true},
                                           Bound{0x7FFFFFFF, 1, -0x7FFFFFFF - 1, false}));

TEST(SafeArray, CannotBeDestroyedWhileLocked)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(data, array->pvData);
    // The refusal must leave the array whole, since it is unlocked and destroyed below.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED) << "not locked any more";
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, ReleasesItsInterfaces)
{
    testing::CountedUnknown unknown;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG index = 0;
    // The array takes a second reference and drops it when destroyed. The object is on the stack
    // and its Release only counts, so the count can still be read afterwards.
    SafeArrayPutElement(array, &index, &unknown);
    EXPECT_EQ(unknown.Refs(), 2u);
    SafeArrayDestroy(array);
    EXPECT_EQ(unknown.Refs(), 1u);
}

TEST(SafeArray, RecordArraysNeedTheirRecordInformation)
{
    EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVectorEx(VT_RECORD, 0, 1, nullptr), nullptr);
}

TEST(SafeArray, RecordArraysCopyAndClearTheirRecords)
{
    IRecordInfo* info = testing::OuterInfo();
    SAFEARRAY* array = SafeArrayCreateVectorEx(VT_RECORD, 0, 2, info);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->cbElements, sizeof(testing::tagOuter));

    testing::tagOuter* records = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&records));
    EXPECT_EQ(records[1].bstrName, nullptr) << "records start zeroed";
    // These strings are handed over without a copy; destroying the array frees them.
    records[0].bstrName = SysAllocString(u"kept by the array");
    records[1].stInner.bstrLabel = SysAllocString(u"nested");
    SafeArrayUnaccessData(array);

    IRecordInfo* fromArray = nullptr;
    ASSERT_EQ(SafeArrayGetRecordInfo(array, &fromArray), S_OK);
    GUID guid{};
    fromArray->GetGuid(&guid);
    EXPECT_EQ(guid, testing::kOuterGuid);
    // SafeArrayGetRecordInfo hands out a reference that the caller must release.
    fromArray->Release();

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
    auto* copied = static_cast<testing::tagOuter*>(copy->pvData);
    EXPECT_NE(copied[0].bstrName, records[0].bstrName);
    EXPECT_EQ(BstrView(copied[1].stInner.bstrLabel), u"nested");

    testing::tagOuter element{};
    LONG index = 1;
    ASSERT_EQ(SafeArrayGetElement(copy, &index, &element), S_OK);
    EXPECT_EQ(BstrView(element.stInner.bstrLabel), u"nested");
    // The element was copied out, so its strings are freed here, apart from those of the array.
    info->RecordClear(&element);

    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, EmptyArraysAreArrays)
{
    SAFEARRAY* array = SafeArrayCreateVectorEx(VT_RECORD, 0, 0, testing::OuterInfo());
    ASSERT_NE(array, nullptr);
    LONG upper = 0;
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}
} // namespace
} // namespace platform::com
