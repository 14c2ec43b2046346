#pragma once

// The album database's one handle on its SQL file: a thin, locked adaptor
// from ICratewareAccess to the SQL library Storekeep. Every use of the
// handle runs under the object's lock; a result set is used across several
// calls, each locked on its own, so two callers sharing one result set can
// still advance it under each other. It never builds or changes a
// statement, and destroying it does not close its database.

#include "platform/com/object.h"
#include "server/crateware/CratewareDispatch.h"
#include "server/crateware/CratewareRowReader.h"

#include <mutex>

class CCratewareAccess
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<ICratewareAccess, kCratewareAccessDispatch>,
      public ICratewareRowReader
{
public:
    using ComInterfaces = platform::com::InterfaceMap<
        ICratewareAccess, platform::com::Via<IDispatch, ICratewareAccess>, ICratewareRowReader>;

    [[nodiscard]] HRESULT OpenMMDatabase(BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) override;
    [[nodiscard]] HRESULT CloseMMDatabase() override;
    [[nodiscard]] HRESULT IsOpenMMDatabase(VARIANT_BOOL* pvbOpen) override;
    [[nodiscard]] HRESULT ExecuteSQL(BSTR bstrSQL, BSTR* pbstrID) override;
    [[nodiscard]] HRESULT QuerySQL(BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                                   LONGLONG* pVM) override;
    [[nodiscard]] HRESULT Reset(LONGLONG* pVM) override;
    [[nodiscard]] HRESULT IsEOF(LONGLONG* pVM, VARIANT_BOOL* pvbEOF) override;
    [[nodiscard]] HRESULT NextRow(LONGLONG* pVM) override;
    [[nodiscard]] HRESULT GetFieldValue(LONGLONG* pVM, LONG lField, WCHAR* lpszFieldValue,
                                        ULONG lSize) override;
    [[nodiscard]] HRESULT FreeResultset(LONGLONG* pVM) override;

    void ReadRecord(LONGLONG* pVM, tablegen::TableColumns columns, char* record) override;

private:
    // Runs `call` under the lock when a database is open; else E_UNEXPECTED.
    template <class Call>
    [[nodiscard]] HRESULT WithOpenDatabase(Call&& call);

    // Commits as the PIM store's own connections do on its file.
    void KeepPimStoreSync();

    std::mutex m_lock;
    INT m_hDatabase = -1;
};
