#pragma once

// The base of the album and album-file objects: the access object their
// SQL runs through, the lock held for the whole of every method, and the
// shared steps: turning result rows into record arrays and record fields
// into the quoted values of a statement.
//
// Each method checks its arguments first (E_INVALIDARG), then that an
// access object is set (E_POINTER). No statement spans a transaction with
// another. Texts are quoted with every apostrophe doubled, so a value never
// changes the statement it stands in; the conditions and whole statements
// callers pass are run as they stand.

#include "lib/albumsync/CratewareLib.h"
#include "lib/common/TableColumns.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"

#include <mutex>
#include <string>
#include <string_view>

using MMColumns = tablegen::TableColumns;

class CMMDataAccess : public platform::com::ObjectRoot
{
public:
    [[nodiscard]] HRESULT SetCratewareAccessImpl(ICratewareAccess* pCratewareAccess);

protected:
    virtual ~CMMDataAccess() = default;

    // Runs `work` under the lock when an access object is set; else E_POINTER.
    template <class Work>
    [[nodiscard]] HRESULT WithAccess(Work&& work)
    {
        std::lock_guard guard(m_lock);
        return m_pCratewareAccess ? work() : E_POINTER;
    }

    [[nodiscard]] HRESULT Execute(const std::u16string& sql, BSTR* pbstrID = nullptr);
    // Every row of the query as a record of `recordGuid`, the columns read
    // in turn into the fields `columns` names. A failed query gives
    // E_UNEXPECTED with the outputs untouched.
    [[nodiscard]] HRESULT QueryRecords(const std::u16string& sql, const GUID& recordGuid,
                                       MMColumns columns, ULONG* plNum, SAFEARRAY** ppArray);

    // "SELECT [c], ... FROM [table]" of every column.
    static std::u16string SelectStatement(std::u16string_view table, MMColumns columns);
    // "INSERT INTO [table] (columns) VALUES('v', ...);" of every column.
    static std::u16string InsertStatement(std::u16string_view table, const void* record,
                                          MMColumns columns);
    // "UPDATE [table] SET [c] = 'v', ... WHERE [key] = 'id';".
    static std::u16string UpdateStatement(std::u16string_view table, const void* record,
                                          MMColumns columns, std::u16string_view key, BSTR id);
    static void AppendQuoted(std::u16string& sql, BSTR text);
    // Clears a query's outputs, so a failure leaves no stale array; false
    // when either is missing.
    static bool ClearOutputs(ULONG* plNum, SAFEARRAY** ppArray);

private:
    std::mutex m_lock;
    platform::com::ComPtr<ICratewareAccess> m_pCratewareAccess;
};
