/*
 * Builds SQL statements and runs them through the shared database object, turning result rows into
 * arrays of records or yes/no answers. The statement methods check their arguments first, then
 * pass a lambda to RunStatement or WithDatabase, so the text is built and run under m_lock and
 * only when a database object is set. ExecuteAll and the Query methods take no lock and use
 * m_pPimStorekeep without a null test, so they must be called from inside WithDatabase. Failures
 * reach the caller as an HRESULT, mostly with an error id reported through ReportPimError or by
 * the database object.
 */
#include "server/pim/PimDataAccess.h"

#include "platform/com/safearray.h"
#include "server/pim/PimTransaction.h"

HRESULT CPimDataAccess::SetPimStorekeep(LONG* plErrorID, IPimStorekeep* pPimStorekeep)
{
    std::lock_guard guard(m_lock);
    // A null pointer is refused and the current database object stays, so this method cannot be
    // used to detach one.
    if (!pPimStorekeep)
    {
        return InvalidArgument(plErrorID);
    }
    if (pPimStorekeep != m_pPimStorekeep.Get())
    {
        m_pPimStorekeep = platform::com::ComPtr<IPimStorekeep>(pPimStorekeep);
    }
    return S_OK;
}

HRESULT CPimDataAccess::Execute(LONG* plErrorID, const CPimSql& sql, BSTR* pbstrID)
{
    platform::com::Bstr statement(sql.Get());
    return m_pPimStorekeep->Execute(plErrorID, statement.Get(), pbstrID);
}

HRESULT CPimDataAccess::ExecuteAll(LONG* plErrorID, const std::vector<CPimSql>& statements)
{
    // The lambda's result tells RunInTransaction whether the group succeeded, so it has to return
    // the first failure unchanged.
    return RunInTransaction(m_pPimStorekeep.Get(), plErrorID,
                            [&]
                            {
                                HRESULT hr = S_OK;
                                // The loop stops at the first failure: if the second of three
                                // statements fails, the third is never sent. An empty list runs
                                // nothing and gives S_OK.
                                for (std::size_t i = 0; SUCCEEDED(hr) && i < statements.size(); ++i)
                                {
                                    hr = Execute(plErrorID, statements[i]);
                                }
                                return hr;
                            });
}

// Two causes end in the same report: no record info for the GUID, and an array that could not be
// allocated. In both cases *ppArray is null. A count of 0 is valid and asks for an empty array.
HRESULT CPimDataAccess::CreateRecordArray(LONG* plErrorID, SAFEARRAY** ppArray,
                                          const GUID& recordGuid, ULONG count)
{
    IRecordInfo* info = PlanwellRecordInfo(recordGuid);
    *ppArray = info ? platform::com::SafeArrayCreateVectorEx(VT_RECORD, 0, count, info) : nullptr;
    return *ppArray ? S_OK : ReportPimError(plErrorID, PimErrorId_NotAvailable, E_OUTOFMEMORY);
}

// Builds the whole array in a local and sets both outputs at the end, so a caller never sees a
// half-filled array or a count without its array.
HRESULT CPimDataAccess::QueryList(LONG* plErrorID, const CPimSql& sql, const GUID& recordGuid,
                                  PimColumns columns, LONG* plNum, SAFEARRAY** ppArray)
{
    CPimRows rows(m_pPimStorekeep.Get());
    if (FAILED(rows.Run(plErrorID, sql)))
    {
        return E_UNEXPECTED;
    }
    SAFEARRAY* array = nullptr;
    // A negative row count is clamped to 0 before the cast; a count of -1 would otherwise become
    // 4294967295 elements.
    HRESULT hr = CreateRecordArray(plErrorID, &array, recordGuid,
                                   static_cast<ULONG>(std::max<LONG>(rows.Count(), 0)));
    if (FAILED(hr))
    {
        return hr;
    }
    char* element = nullptr;
    platform::com::SafeArrayAccessData(array, reinterpret_cast<void**>(&element));
    // The step between elements is the array's own cbElements, the record size taken from the
    // record info, because the C++ type is not known here. With 3 rows the loop reads at offsets
    // 0, cbElements and 2 * cbElements.
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i, element += array->cbElements)
    {
        rows.Read(element, array->cbElements, columns);
        rows.Next();
    }
    // The access lock must be given back before the array is handed out, since a locked SAFEARRAY
    // cannot be destroyed by its new owner.
    platform::com::SafeArrayUnaccessData(array);
    *plNum = static_cast<LONG>(array->rgsabound[0].cElements);
    *ppArray = array;
    return S_OK;
}

// When the query fails *pFound is not written, so callers must initialise it, as AnswerExists
// does.
HRESULT CPimDataAccess::QueryExists(LONG* plErrorID, const CPimSql& sql, bool* pFound)
{
    CPimRows rows(m_pPimStorekeep.Get());
    if (FAILED(rows.Run(plErrorID, sql)))
    {
        return E_UNEXPECTED;
    }
    *pFound = rows.Count() > 0;
    return S_OK;
}

HRESULT CPimDataAccess::DeleteWhere(LONG* plErrorID, const char16_t* table, const char16_t* column,
                                    BSTR bstrID)
{
    if (IsEmptyText(bstrID))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            // The lambda's return type is deduced as a plain CPimSql, so the
                            // statement is moved out of the temporary and does not refer to it
                            // after it is gone.
                            return std::move(CPimSql(u"DELETE FROM [")
                                                 .Sql(table)
                                                 .Sql(u"] WHERE [")
                                                 .Sql(column)
                                                 .Sql(u"] = ")
                                                 .Text(bstrID)
                                                 .Sql(u";"));
                        });
}

// Unlike DeleteWhere, this has no check for an empty ID; the text is compared with [ProfileID] as
// given.
HRESULT CPimDataAccess::DeleteOfProfile(LONG* plErrorID, const char16_t* table,
                                        const std::u16string& profileID)
{
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"DELETE FROM [")
                                                 .Sql(table)
                                                 .Sql(u"] WHERE [ProfileID] = ")
                                                 .Text(profileID)
                                                 .Sql(u";"));
                        });
}

HRESULT CPimDataAccess::UpdateWhere(LONG* plErrorID, const char16_t* table, const void* pRecord,
                                    PimColumns columns, bool stampModified, const char16_t* column,
                                    BSTR bstrID)
{
    if (IsEmptyText(bstrID) || !pRecord)
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            CPimSql sql(u"UPDATE [");
            sql.Sql(table).Sql(u"] SET ").Assignments(pRecord, columns);
            // The stamp is written with a leading comma after the assignments, so `columns` must
            // hold at least one entry for the SET list to be well formed.
            if (stampModified)
            {
                sql.Sql(u", [Modified] = ").Now();
            }
            return std::move(sql.Sql(u" WHERE [").Sql(column).Sql(u"] = ").Text(bstrID).Sql(u";"));
        });
}

// The names and the values are separate lists that must match in number and order: the profile
// first, then `columns`, then the stamps. Both halves use the same `columns` for that reason.
// pRecord is not tested for null here, so the caller has to do it.
HRESULT CPimDataAccess::InsertForProfile(LONG* plErrorID, const char16_t* table,
                                         const std::u16string& profileID, const void* pRecord,
                                         PimColumns columns,
                                         std::initializer_list<const char16_t*> stamps,
                                         BSTR* pbstrID)
{
    return RunStatement(
        plErrorID,
        [&]
        {
            // The time is read once, so all stamps of a new row are equal; two separate readings
            // could differ.
            const DATE now = GetCurrentDate();
            CPimSql sql(u"INSERT INTO [");
            sql.Sql(table).Sql(u"] ([ProfileID], ").Columns(columns);
            for (const char16_t* stamp : stamps)
            {
                sql.Sql(u", [").Sql(stamp).Sql(u"]");
            }
            sql.Sql(u") VALUES(").Text(profileID).Sql(u", ").Values(pRecord, columns);
            // Adds one value per stamp name: two stamps add `, now, now` after the record's
            // values.
            for (std::size_t i = 0; i < stamps.size(); ++i)
            {
                sql.Sql(u", ").Date(now);
            }
            return std::move(sql.Sql(u");"));
        },
        pbstrID);
}

HRESULT CPimDataAccess::AnswerExists(LONG* plErrorID, const char16_t* table, const char16_t* column,
                                     BSTR bstrID, VARIANT_BOOL* pvbFound)
{
    if (IsEmptyText(bstrID) || !pvbFound)
    {
        return InvalidArgument(plErrorID);
    }
    *pvbFound = VARIANT_FALSE;
    return WithDatabase(plErrorID,
                        [&]
                        {
                            bool found = false;
                            // The query gets a null error-id pointer, so its failure reaches the
                            // caller only through the HRESULT. `found` then stays false, and so
                            // does *pvbFound.
                            HRESULT hr = QueryExists(nullptr,
                                                     CPimSql(u"SELECT [")
                                                         .Sql(column)
                                                         .Sql(u"] FROM [")
                                                         .Sql(table)
                                                         .Sql(u"] WHERE [")
                                                         .Sql(column)
                                                         .Sql(u"] = ")
                                                         .Text(bstrID)
                                                         .Sql(u";"),
                                                     &found);
                            *pvbFound = platform::com::ToVariantBool(found);
                            return hr;
                        });
}
