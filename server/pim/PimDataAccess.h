#pragma once

// The base of every access object of the store (profiles, contacts, groups,
// event categories, events, tasks, sync options, most-played lists): the
// database object it runs its SQL through, the lock that serialises its
// methods, and the shared steps of those methods.
//
// Every interface method checks its arguments first (0x5002, E_INVALIDARG)
// and then does its work under the object's lock, which is re-entrant; a
// missing database object reports 0x5004. The database object serialises
// the calls of all access objects that share it.

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "server/pim/PimError.h"
#include "server/pim/PimRows.h"
#include "server/pim/PimTrace.h"
#include "server/pim/PlanwellRecordInfo.h"

#include <concepts>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// True for a null or empty text.
inline bool IsEmptyText(BSTR text)
{
    return TextOf(text).empty();
}

template <class Record>
class CPimRecordCache;

class CPimDataAccess : public platform::com::ObjectRoot
{
public:
    [[nodiscard]] HRESULT SetPimStorekeep(LONG* plErrorID, IPimStorekeep* pPimStorekeep);

protected:
    CPimDataAccess() { SendTrace("CPimDataAccess::CPimDataAccess.[ENTER]"); }
    ~CPimDataAccess() { SendTrace("CPimDataAccess::~CPimDataAccess.[ENTER]"); }

    [[nodiscard]] static HRESULT InvalidArgument(LONG* plErrorID)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }

    // Runs `work` under the lock when there is a database object; else
    // reports 0x5004 with `noDatabase`.
    template <class Work>
    [[nodiscard]] HRESULT WithDatabase(LONG* plErrorID, Work&& work, HRESULT noDatabase = E_POINTER)
    {
        std::lock_guard guard(m_lock);
        if (!m_pPimStorekeep)
        {
            return ReportPimError(plErrorID, PimErrorId_NoDatabase, noDatabase);
        }
        return work();
    }

    // A statement through the database object (which reports its failure).
    [[nodiscard]] HRESULT Execute(LONG* plErrorID, const CPimSql& sql, BSTR* pbstrID = nullptr);
    // The statement `makeSql` builds, under the lock.
    template <class MakeSql>
    [[nodiscard]] HRESULT RunStatement(LONG* plErrorID, MakeSql&& makeSql, BSTR* pbstrID = nullptr)
    {
        return WithDatabase(plErrorID, [&] { return Execute(plErrorID, makeSql(), pbstrID); });
    }
    // Statements that belong together, each run in turn in one transaction:
    // all of them take effect, or none.
    [[nodiscard]] HRESULT ExecuteAll(LONG* plErrorID, const std::vector<CPimSql>& statements);
    template <class... Sql>
    requires(std::same_as<std::remove_cvref_t<Sql>, CPimSql>&&...) [[nodiscard]] HRESULT
        ExecuteAll(LONG* plErrorID, Sql&&... statements)
    {
        std::vector<CPimSql> all;
        (all.push_back(std::forward<Sql>(statements)), ...);
        return ExecuteAll(plErrorID, all);
    }

    // The statements most kinds share, each after its argument checks and
    // under the lock:
    //   DELETE FROM [table] WHERE [column] = 'id';
    [[nodiscard]] HRESULT DeleteWhere(LONG* plErrorID, const char16_t* table,
                                      const char16_t* column, BSTR bstrID);
    //   DELETE FROM [table] WHERE [ProfileID] = 'profile';
    [[nodiscard]] HRESULT DeleteOfProfile(LONG* plErrorID, const char16_t* table,
                                          const std::u16string& profileID);
    //   UPDATE [table] SET [A] = 'a', ... (, [Modified] = 'now') WHERE [column] = 'id';
    [[nodiscard]] HRESULT UpdateWhere(LONG* plErrorID, const char16_t* table, const void* pRecord,
                                      PimColumns columns, bool stampModified,
                                      const char16_t* column, BSTR bstrID);
    //   INSERT INTO [table] ([ProfileID], [A], ..., stamps) VALUES('profile', 'a', ..., 'now',
    //   ...);
    [[nodiscard]] HRESULT InsertForProfile(LONG* plErrorID, const char16_t* table,
                                           const std::u16string& profileID, const void* pRecord,
                                           PimColumns columns,
                                           std::initializer_list<const char16_t*> stamps,
                                           BSTR* pbstrID);
    // Whether a row of the id exists, in any profile.
    [[nodiscard]] HRESULT AnswerExists(LONG* plErrorID, const char16_t* table,
                                       const char16_t* column, BSTR bstrID, VARIANT_BOOL* pvbFound);

    // A list query into a new array of the record type: one element per
    // row, read by `columns`. A failed query gives E_UNEXPECTED (reported
    // by the database object), outputs untouched.
    [[nodiscard]] HRESULT QueryList(LONG* plErrorID, const CPimSql& sql, const GUID& recordGuid,
                                    PimColumns columns, LONG* plNum, SAFEARRAY** ppArray);
    template <class Record>
    [[nodiscard]] HRESULT QueryList(LONG* plErrorID, const CPimSql& sql, PimColumns columns,
                                    LONG* plNum, SAFEARRAY** ppArray)
    {
        return QueryList(plErrorID, sql, Record::guid, columns, plNum, ppArray);
    }

    // The frames of the list methods: arguments checked and outputs cleared,
    // then the query `makeSql` builds, under the lock.
    template <class Record, class MakeSql>
    [[nodiscard]] HRESULT ListRecords(LONG* plErrorID, MakeSql&& makeSql, PimColumns columns,
                                      LONG* plNum, SAFEARRAY** ppArray);
    template <class Record, class MakeSql>
    [[nodiscard]] HRESULT CountRecords(LONG* plErrorID, CPimRecordCache<Record>& cache,
                                       MakeSql&& makeSql, PimColumns columns, LONG* plCount);
    template <class Record>
    [[nodiscard]] HRESULT RecordAt(LONG* plErrorID, const CPimRecordCache<Record>& cache,
                                   LONG lIndex, Record* pRecord);

    // The first row of the query into the caller's record (overwritten, not
    // freed); E_UNEXPECTED when the query fails or finds nothing.
    template <class Record>
    [[nodiscard]] HRESULT QueryRecord(LONG* plErrorID, const CPimSql& sql, PimColumns columns,
                                      Record* pRecord)
    {
        CPimRows rows(m_pPimStorekeep.Get());
        if (FAILED(rows.Run(plErrorID, sql)) || rows.Count() == 0)
        {
            return E_UNEXPECTED;
        }
        rows.Read(*pRecord, columns);
        return S_OK;
    }

    // Whether the query finds a row; E_UNEXPECTED when it fails.
    [[nodiscard]] HRESULT QueryExists(LONG* plErrorID, const CPimSql& sql, bool* pFound);

    // A new one-dimensional array of `count` zeroed records of the type.
    [[nodiscard]] static HRESULT CreateRecordArray(LONG* plErrorID, SAFEARRAY** ppArray,
                                                   const GUID& recordGuid, ULONG count);

    std::recursive_mutex m_lock;
    platform::com::ComPtr<IPimStorekeep> m_pPimStorekeep;
};

// The objects bound to one profile: all access objects but the profile one.
template <class Itf>
class CPimProfileDataAccess : public CPimDataAccess, public Itf
{
public:
    [[nodiscard]] HRESULT SetPimStorekeep(LONG* plErrorID, IPimStorekeep* pPimStorekeep) override
    {
        return CPimDataAccess::SetPimStorekeep(plErrorID, pPimStorekeep);
    }
    [[nodiscard]] HRESULT SetProfileID(LONG*, BSTR bstrProfileID) override
    {
        std::lock_guard guard(m_lock);
        m_strProfileID.assign(TextOf(bstrProfileID));
        return S_OK;
    }

protected:
    std::u16string m_strProfileID;
};

// The records a "GetNumOf" method read, served by its "ByIndex" method.
template <class Record>
class CPimRecordCache
{
public:
    CPimRecordCache() = default;
    CPimRecordCache(const CPimRecordCache&) = delete;
    CPimRecordCache& operator=(const CPimRecordCache&) = delete;
    ~CPimRecordCache() { Clear(); }

    void Clear()
    {
        IRecordInfo* info = PlanwellRecordInfo(Record::guid);
        for (Record& record : m_records)
        {
            info->RecordClear(&record);
        }
        m_records.clear();
    }
    // Replaces the cache with the rows of the query; E_UNEXPECTED when it
    // fails (the cache then stays as it was).
    [[nodiscard]] HRESULT Fill(IPimStorekeep* pPimStorekeep, LONG* plErrorID, const CPimSql& sql,
                               PimColumns columns, LONG* plCount)
    {
        CPimRows rows(pPimStorekeep);
        if (FAILED(rows.Run(plErrorID, sql)))
        {
            return E_UNEXPECTED;
        }
        Clear();
        m_records.resize(static_cast<std::size_t>(std::max<LONG>(rows.Count(), 0)));
        for (Record& record : m_records)
        {
            rows.Read(record, columns);
            rows.Next();
        }
        *plCount = static_cast<LONG>(m_records.size());
        return S_OK;
    }
    // Copies the record at `index` into the caller's record (overwritten,
    // not freed); 0x5002 for an index outside the cache.
    [[nodiscard]] HRESULT CopyOut(LONG* plErrorID, LONG index, Record* out) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
        {
            return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
        }
        *out = Record{};
        return PlanwellRecordInfo(Record::guid)
            ->RecordCopy(const_cast<Record*>(&m_records[static_cast<std::size_t>(index)]), out);
    }

private:
    std::vector<Record> m_records;
};

template <class Record, class MakeSql>
[[nodiscard]] HRESULT CPimDataAccess::ListRecords(LONG* plErrorID, MakeSql&& makeSql,
                                                  PimColumns columns, LONG* plNum,
                                                  SAFEARRAY** ppArray)
{
    if (!plNum || !ppArray)
    {
        return InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppArray = nullptr;
    return WithDatabase(
        plErrorID,
        [&] { return QueryList<Record>(plErrorID, makeSql(), columns, plNum, ppArray); });
}

template <class Record, class MakeSql>
[[nodiscard]] HRESULT CPimDataAccess::CountRecords(LONG* plErrorID, CPimRecordCache<Record>& cache,
                                                   MakeSql&& makeSql, PimColumns columns,
                                                   LONG* plCount)
{
    if (!plCount)
    {
        return InvalidArgument(plErrorID);
    }
    *plCount = 0;
    return WithDatabase(
        plErrorID,
        [&] { return cache.Fill(m_pPimStorekeep.Get(), plErrorID, makeSql(), columns, plCount); });
}

template <class Record>
[[nodiscard]] HRESULT CPimDataAccess::RecordAt(LONG* plErrorID,
                                               const CPimRecordCache<Record>& cache, LONG lIndex,
                                               Record* pRecord)
{
    if (!pRecord)
    {
        return InvalidArgument(plErrorID);
    }
    // The index is checked under the lock, against the cache it reads.
    std::lock_guard guard(m_lock);
    return cache.CopyOut(plErrorID, lIndex, pRecord);
}
