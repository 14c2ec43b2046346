/*
 * Checks how a record description is found by library, version and GUID, and what the IRecordInfo
 * found does with a record's memory. The lookup cases run through one table; the other tests get
 * their information from OuterInfo, which registers the test library first, so no test depends on
 * another having run. The rule behind most checks is ownership: copies and field values hold
 * strings of their own, which must be freed separately.
 */
#include "platform/com/record_info.h"
#include "platform/com/tests/test_records.h"

#include <gtest/gtest.h>

namespace platform::com
{
namespace
{
using testing::kLibrary;
using testing::tagOuter;

struct Lookup
{
    const char* name;
    GUID libid;
    ULONG major;
    ULONG minor;
    GUID record;
    HRESULT result;
};

class RecordLookup : public ::testing::TestWithParam<Lookup>
{
};

TEST_P(RecordLookup, FindsRegisteredRecordsOnly)
{
    testing::RegisterTestRecords();
    const Lookup& c = GetParam();
    // The non-null start value shows that a failed lookup sets the pointer to null and does not
    // just leave it as it was.
    IRecordInfo* info = reinterpret_cast<IRecordInfo*>(1);
    EXPECT_EQ(GetRecordInfoFromGuids(c.libid, c.major, c.minor, 0x409, c.record, &info), c.result);
    if (SUCCEEDED(c.result))
    {
        GUID guid{};
        ASSERT_NE(info, nullptr);
        info->GetGuid(&guid);
        EXPECT_EQ(guid, c.record);
        info->Release();
    }
    else
    {
        EXPECT_EQ(info, nullptr);
    }
}

// The test library is registered as version 1.2. Requests for 1.0 and 1.2 succeed, 1.3 asks for a
// newer minor than is there, and 2.0 fails on its major number. A wrong record GUID in a known
// library has an error of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordLookup,
    ::testing::Values(
        Lookup{"Registered", kLibrary, 1, 0, testing::kOuterGuid, S_OK},
        Lookup{"OlderMinorAccepted", kLibrary, 1, 2, testing::kInnerGuid, S_OK},
        Lookup{"NewerMinorRefused", kLibrary, 1, 3, testing::kInnerGuid, TYPE_E_LIBNOTREGISTERED},
        Lookup{"OtherMajorRefused", kLibrary, 2, 0, testing::kInnerGuid, TYPE_E_LIBNOTREGISTERED},
        Lookup{"UnknownLibrary", GUID_NULL, 1, 0, testing::kInnerGuid, TYPE_E_LIBNOTREGISTERED},
        Lookup{"UnknownRecord", kLibrary, 1, 0, GUID_NULL, TYPE_E_ELEMENTNOTFOUND}),
    [](const ::testing::TestParamInfo<Lookup>& info) { return info.param.name; });

TEST(RecordInfo, DescribesItsRecord)
{
    IRecordInfo* info = testing::OuterInfo();
    ASSERT_NE(info, nullptr);
    ULONG size = 0;
    info->GetSize(&size);
    EXPECT_EQ(size, sizeof(tagOuter));
    Bstr name;
    info->GetName(name.Receive());
    EXPECT_EQ(name.View(), u"tagOuter");

    // A null name array asks for the count alone. It must be 5 before the second call fills the
    // fixed array, whose strings the caller then frees.
    ULONG count = 0;
    info->GetFieldNames(&count, nullptr);
    ASSERT_EQ(count, 5u);
    BSTR names[5] = {};
    info->GetFieldNames(&count, names);
    EXPECT_EQ(BstrView(names[3]), u"stInner");
    for (BSTR n : names)
    {
        SysFreeString(n);
    }
    EXPECT_TRUE(info->IsMatchingType(info));
    EXPECT_FALSE(info->IsMatchingType(RecordInfoOf(testing::kInner)));
}

TEST(RecordInfo, CopiesAndClearsNestedStrings)
{
    IRecordInfo* info = testing::OuterInfo();
    tagOuter source{};
    source.bstrName = SysAllocString(u"O'Brien");
    source.lCount = 3;
    source.dtWhen = 36526.5;
    source.stInner.bstrLabel = SysAllocString(u"inner");
    source.stInner.lValue = -1;

    tagOuter copy{};
    copy.bstrName = SysAllocString(u"replaced"); // freed by the copy
    ASSERT_EQ(info->RecordCopy(&source, &copy), S_OK);
    EXPECT_NE(copy.bstrName, source.bstrName);
    EXPECT_NE(copy.stInner.bstrLabel, source.stInner.bstrLabel);
    EXPECT_EQ(BstrView(copy.stInner.bstrLabel), u"inner");
    EXPECT_EQ(copy.dtWhen, 36526.5);

    // Clearing the source first shows that the copy used below does not share its strings. Plain
    // numbers go back to zero too.
    info->RecordClear(&source);
    EXPECT_EQ(source.bstrName, nullptr);
    EXPECT_EQ(source.stInner.bstrLabel, nullptr);
    EXPECT_EQ(source.lCount, 0);

    void* created = nullptr;
    ASSERT_EQ(info->RecordCreateCopy(&copy, &created), S_OK);
    EXPECT_EQ(BstrView(static_cast<tagOuter*>(created)->bstrName), u"O'Brien");
    // A created copy lies in memory that the record information allocated, so RecordDestroy takes
    // it back; the copy on the stack is only cleared.
    info->RecordDestroy(created);
    info->RecordClear(&copy);
}

TEST(RecordInfo, ReadsAndWritesFieldsByName)
{
    IRecordInfo* info = testing::OuterInfo();
    tagOuter record{};

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"7");
    EXPECT_EQ(info->PutField(0, &record, u"lCount", &value), S_OK)
        << "converted to the field's type";
    EXPECT_EQ(record.lCount, 7);
    // The field gets its own string, so the value still has to be cleared here.
    EXPECT_EQ(info->PutField(0, &record, u"bstrName", &value), S_OK);
    EXPECT_NE(record.bstrName, value.bstrVal);
    VariantClear(&value);
    // Field names are case-sensitive.
    EXPECT_EQ(info->PutField(0, &record, u"lcount", &value), DISP_E_UNKNOWNNAME);

    ASSERT_EQ(info->GetField(&record, u"bstrName", &value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(BstrView(value.bstrVal), u"7");
    VariantClear(&value);

    record.stInner.bstrLabel = SysAllocString(u"nested");
    ASSERT_EQ(info->GetField(&record, u"stInner", &value), S_OK);
    ASSERT_EQ(value.vt, VT_RECORD);
    // The nested record comes out as a copy, which VariantClear frees through the record
    // information.
    EXPECT_NE(static_cast<testing::tagInner*>(value.pvRecord)->bstrLabel, record.stInner.bstrLabel);
    VariantClear(&value);
    info->RecordClear(&record);
}
} // namespace
} // namespace platform::com
