#pragma once

// What the store's tests share: a fixture that creates the store's root
// object the way the main program does and opens a fresh "pim.db" in the
// test's own CORVANA_ROOT, and helpers for the record arrays and records
// the store hands out.

#include "platform/com/com_ptr.h"
#include "platform/com/record_info.h"
#include "platform/com/safearray.h"
#include "server/pim/PlanwellLib.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace planwell::testing
{
using platform::com::Bstr;
using platform::com::ComPtr;

// The placeholder credential the main program passes.
inline constexpr char16_t kCredential[] = u"613";

// Creates an object of one of the store's classes through the server's
// class object.
HRESULT CreateStoreObject(REFCLSID clsid, REFIID iid, void** ppv);
// The store's root object, as the main program creates it.
HRESULT CreatePimManagement(ComPtr<IPimManagement>* management);

IRecordInfo* RecordInfoOf(const GUID& recordGuid);

// The records of an array the store made, taken over (the array is destroyed).
template <class Record>
std::vector<Record> TakeRecords(SAFEARRAY* array)
{
    std::vector<Record> records;
    if (!array)
    {
        return records;
    }
    EXPECT_EQ(array->cbElements, sizeof(Record));
    GUID guid{};
    IRecordInfo* info = nullptr;
    platform::com::SafeArrayGetRecordInfo(array, &info);
    EXPECT_NE(info, nullptr);
    if (info)
    {
        info->GetGuid(&guid);
        EXPECT_EQ(guid, Record::guid) << "the array is described by the record's GUID";
        info->Release();
    }
    const auto* data = static_cast<const Record*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    {
        Record copy{};
        RecordInfoOf(Record::guid)->RecordCopy(const_cast<Record*>(&data[i]), &copy);
        records.push_back(copy);
    }
    platform::com::SafeArrayDestroy(array);
    return records;
}

// Owns records filled by the store and frees their strings.
template <class Record>
struct Owned
{
    Record value{};
    Owned() = default;
    explicit Owned(const Record& record)
    {
        RecordInfoOf(Record::guid)->RecordCopy(const_cast<Record*>(&record), &value);
    }
    Owned(const Owned& other) : Owned(other.value) {}
    Owned& operator=(const Owned&) = delete;
    ~Owned() { RecordInfoOf(Record::guid)->RecordClear(&value); }
    Record* operator->() { return &value; }
    Record* get() { return &value; }
};

template <class Record>
std::vector<Owned<Record>> Own(std::vector<Record> records)
{
    std::vector<Owned<Record>> owned;
    for (Record& record : records)
    {
        owned.emplace_back(record);
        RecordInfoOf(Record::guid)->RecordClear(&record);
    }
    return owned;
}

// Every text field of the record set to `text`.
void FillTexts(const GUID& recordGuid, void* record, std::u16string_view text);
// The fields of two records compared by name, through the record
// information; texts compare by content (null equals empty).
void ExpectSameFields(const GUID& recordGuid, const void* expected, const void* actual,
                      const std::vector<std::u16string>& ignored);
template <class Record>
void ExpectSameFields(const Record& expected, const Record& actual,
                      const std::vector<std::u16string>& ignored)
{
    ExpectSameFields(Record::guid, &expected, &actual, ignored);
}

inline std::u16string Text(BSTR text)
{
    return std::u16string(platform::com::BstrView(text));
}

// A text as the store keeps it: up to its first zero character.
inline std::u16string CutAtNul(std::u16string text)
{
    return text.substr(0, text.find(u'\0'));
}

// Every text field of the record cut at its first zero character.
void CutTexts(const GUID& recordGuid, void* record);

class PlanwellTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The access object of an interface, as GetAccessInterface hands it out.
    template <class Itf>
    ComPtr<Itf> Access()
    {
        ComPtr<Itf> access;
        GUID iid = Itf::iid;
        EXPECT_EQ(m_management->GetAccessInterface(nullptr, &iid, access.ReceiveVoid()), S_OK);
        return access;
    }

    // Adds a profile and makes it the current one; its id.
    std::u16string UseNewProfile(const char16_t* name = u"Phone");
    // Runs SQL on the open database through the database object.
    HRESULT Sql(const std::u16string& statement);
    // The first column of the first row of a query, or "" without rows.
    std::u16string Scalar(const std::u16string& query);

    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_database;
    ComPtr<IPimManagement> m_management;
    ComPtr<IPimStorekeep> m_storekeep;
    std::u16string m_profileID;
};
} // namespace planwell::testing
