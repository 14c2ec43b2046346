/*
 * Creates the store's objects, walks records field by field through their record information, and
 * gives tests a fixture with an open database. Each creation first registers the server and then
 * asks COM for the object. The fixture opens the same file through two objects: m_management hands
 * out the access interfaces, while m_storekeep runs plain SQL, so a test can look at rows past the
 * interface that wrote them. SetUp has to succeed before Sql, Scalar or UseNewProfile can be used.
 */
#include "server/pim/tests/planwell_test_support.h"

#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/module/library.h"

namespace planwell::testing
{
// Finds the registration export by name and calls it, or returns E_FAIL if the lookup gives null.
// It runs before every creation, so registering must be repeatable.
HRESULT RegisterStore()
{
    using PFN_Export = HRESULT (*)();
    auto registerServer = platform::module::GetProc<PFN_Export>(
        platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
    return registerServer ? registerServer() : E_FAIL;
}

// If registration fails, its HRESULT is returned and no creation is attempted, so the caller sees
// the first cause.
HRESULT CreateStoreObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    HRESULT hr = RegisterStore();
    return SUCCEEDED(hr) ? platform::com::CoCreateInstance(clsid, nullptr, kClassContext, iid, ppv)
                         : hr;
}

namespace
{

// Declared ahead because CompareFields calls it before its definition.
bool SameVariant(const VARIANT& a, const VARIANT& b);

// Descends into nested records and extends the prefix on the way, so a field x inside stRecurrence
// is looked up in the ignored list as "stRecurrence.x". Listing plain "stRecurrence" skips the
// whole nested record.
void CompareFields(IRecordInfo* info, const void* expected, const void* actual,
                   const std::vector<std::u16string>& ignored, const std::u16string& prefix)
{
    ULONG count = 0;
    // With no array the call only reports the number of fields. The second call fills the names,
    // which then belong to this function and are freed one by one in the loop.
    info->GetFieldNames(&count, nullptr);
    std::vector<BSTR> names(count);
    info->GetFieldNames(&count, names.data());
    for (BSTR name : names)
    {
        std::u16string field = prefix + Text(name);
        bool skip = std::find(ignored.begin(), ignored.end(), field) != ignored.end();
        VARIANT e;
        VARIANT a;
        platform::com::VariantInit(&e);
        platform::com::VariantInit(&a);
        // GetField takes a non-const pointer although it only reads the record, hence the cast.
        info->GetField(const_cast<void*>(expected), name, &e);
        info->GetField(const_cast<void*>(actual), name, &a);
        if (!skip && e.vt == VT_RECORD)
        {
            CompareFields(e.pRecInfo, e.pvRecord, a.pvRecord, ignored, field + u".");
        }
        else if (!skip)
        {
            EXPECT_TRUE(SameVariant(e, a)) << "field " << platform::base::Utf16ToUtf8(field);
        }
        // GetField returned copies of strings and nested records, so both variants are cleared for
        // skipped fields too.
        platform::com::VariantClear(&e);
        platform::com::VariantClear(&a);
        platform::com::SysFreeString(name);
    }
}

// Values of different types are never the same, and doubles must match exactly: a date that comes
// back slightly off counts as a difference.
bool SameVariant(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
    {
        return false;
    }
    switch (a.vt)
    {
    case VT_BSTR:
        return platform::com::BstrView(a.bstrVal) == platform::com::BstrView(b.bstrVal);
    case VT_DATE:
    case VT_R8:
        return a.dblVal == b.dblVal;
    default:
        // For a 4-byte type the upper half of the 8-byte union member is not part of the value.
        // Two variants with lVal 5 and different upper halves fail the first comparison and pass
        // the second.
        return a.llVal == b.llVal || (platform::com::VarTypeSize(a.vt) == 4 && a.lVal == b.lVal);
    }
}
} // namespace

HRESULT CreatePimManagement(ComPtr<IPimManagement>* management)
{
    return CreateStoreObject(CLSID_PimManagement, IPimManagement::iid, management->ReceiveVoid());
}

IRecordInfo* RecordInfoOf(const GUID& recordGuid)
{
    IRecordInfo* info = nullptr;
    EXPECT_EQ(platform::com::GetRecordInfoFromGuids(LIBID_PlanwellLib, 1, 0, 0, recordGuid, &info),
              S_OK);
    return info;
}

namespace
{
// Calls `change` with every text field's value and puts back what it returns.
template <class Change>
void ChangeTexts(const GUID& recordGuid, void* record, Change change)
{
    // Visits only the record's own string fields. Nested records have another variant type and are
    // left as they are.
    IRecordInfo* info = RecordInfoOf(recordGuid);
    ULONG count = 0;
    info->GetFieldNames(&count, nullptr);
    std::vector<BSTR> names(count);
    info->GetFieldNames(&count, names.data());
    for (BSTR name : names)
    {
        VARIANT value;
        platform::com::VariantInit(&value);
        info->GetField(record, name, &value);
        if (value.vt == VT_BSTR)
        {
            // The new text is built before the variant is cleared, because clearing frees the
            // string it is made from.
            std::u16string text = change(Text(value.bstrVal));
            platform::com::VariantClear(&value);
            // VariantClear has reset the type to VT_EMPTY, so it must be set again for PutField to
            // see a string.
            value.vt = VT_BSTR;
            value.bstrVal = platform::com::AllocBstr(text);
            // PutField, unlike PutFieldNoCopy, leaves the string with the variant, which is why
            // the variant is cleared afterwards.
            info->PutField(0, record, name, &value);
        }
        platform::com::VariantClear(&value);
        platform::com::SysFreeString(name);
    }
}

} // namespace

void FillTexts(const GUID& recordGuid, void* record, std::u16string_view text)
{
    ChangeTexts(recordGuid, record, [&](const std::u16string&) { return std::u16string(text); });
}

void CutTexts(const GUID& recordGuid, void* record)
{
    ChangeTexts(recordGuid, record, [](const std::u16string& text) { return CutAtNul(text); });
}

void ExpectSameFields(const GUID& recordGuid, const void* expected, const void* actual,
                      const std::vector<std::u16string>& ignored)
{
    CompareFields(RecordInfoOf(recordGuid), expected, actual, ignored, u"");
}

void PlanwellTest::SetUp()
{
    ASSERT_EQ(CreatePimManagement(&m_management), S_OK);
    // The folder must exist before the open, which is only given the path of a file inside it.
    std::filesystem::create_directories(m_root.Root() / "Database");
    m_database = m_root.Root() / "Database" / "pim.db";
    Bstr credential(kCredential);
    Bstr path(platform::base::Utf8ToUtf16(m_database.string()));
    ASSERT_EQ(
        m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
        S_OK);
    ASSERT_EQ(CreateStoreObject(CLSID_PimStorekeep, IPimStorekeep::iid, m_storekeep.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(m_storekeep->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
              S_OK);
}

void PlanwellTest::TearDown()
{
    // GoogleTest calls TearDown even when SetUp stopped at a failed ASSERT, so either pointer may
    // still be null.
    if (m_storekeep)
    {
        EXPECT_EQ(m_storekeep->ClosePimDatabase(nullptr), S_OK);
    }
    if (m_management)
    {
        EXPECT_EQ(m_management->ClosePimDatabase(nullptr), S_OK);
    }
}

std::u16string PlanwellTest::UseNewProfile(const char16_t* name)
{
    ComPtr<IProfileAccess> profiles;
    EXPECT_EQ(m_management->GetProfileAccess(nullptr, profiles.Receive()), S_OK);
    tagProfileInfo profile{};
    Bstr profileName(name);
    // Borrowed from profileName, which keeps ownership and outlives the call. The record itself
    // frees nothing.
    profile.bstrName = profileName.Get();
    Bstr id;
    EXPECT_EQ(profiles->AddProfile(nullptr, &profile, id.Receive()), S_OK);
    m_profileID = Text(id.Get());
    EXPECT_EQ(m_management->SetCurrentProfile(nullptr, id.Get()), S_OK);
    return m_profileID;
}

HRESULT PlanwellTest::Sql(const std::u16string& statement)
{
    Bstr text(statement);
    return m_storekeep->Execute(nullptr, text.Get(), nullptr);
}

// A failed query, a query without rows and a NULL field all give "", so a test that expects ""
// cannot tell them apart.
std::u16string PlanwellTest::Scalar(const std::u16string& query)
{
    Bstr text(query);
    LONG rows = 0;
    LONG columns = 0;
    LONGLONG vm = 0;
    std::u16string value;
    if (SUCCEEDED(m_storekeep->Query(nullptr, text.Get(), &rows, &columns, &vm)) && rows > 0)
    {
        // Room for 65535 characters and the terminator; a longer value arrives cut.
        std::vector<WCHAR> buffer(1 << 16);
        EXPECT_EQ(m_storekeep->GetFieldValue(nullptr, &vm, 0, buffer.data(),
                                             static_cast<ULONG>(buffer.size())),
                  S_OK);
        value = buffer.data();
    }
    // Needs no condition: vm starts as 0, and freeing 0 is allowed.
    EXPECT_EQ(m_storekeep->FreeResultset(nullptr, &vm), S_OK);
    return value;
}
} // namespace planwell::testing
