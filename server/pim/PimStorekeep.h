#pragma once

// The one object through which the store reaches its database file: a thin,
// locked adaptor from IPimStorekeep to the SQL library Storekeep. Every
// Storekeep call and every use of the database handle runs under the
// object's lock, so all access objects that share it reach the database one
// call at a time; a result set is used across several calls, each locked
// on its own. The store's transactions hold the same lock from their
// BEGIN to their COMMIT. The object never builds or changes a statement.

#include "platform/com/object.h"
#include "server/pim/PimTransaction.h"
#include "server/pim/PlanwellDispatch.h"

#include <mutex>

class CPimStorekeep : public platform::com::ObjectRoot,
                      public platform::com::DispatchImpl<IPimStorekeep, kPimStorekeepDispatch>,
                      public IPimStorekeepLock
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IPimStorekeep, platform::com::Via<IDispatch, IPimStorekeep>,
                                    IPimStorekeepLock>;

    CPimStorekeep();
    ~CPimStorekeep();
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd,
                                          BSTR bstrDbFile) override;
    [[nodiscard]] HRESULT ClosePimDatabase(LONG* plErrorID) override;
    [[nodiscard]] HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) override;
    [[nodiscard]] HRESULT Execute(LONG* plErrorID, BSTR bstrSQL, BSTR* pbstrID) override;
    [[nodiscard]] HRESULT Query(LONG* plErrorID, BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                                LONGLONG* pVM) override;
    [[nodiscard]] HRESULT Reset(LONG* plErrorID, LONGLONG* pVM) override;
    [[nodiscard]] HRESULT IsEOF(LONG* plErrorID, LONGLONG* pVM, VARIANT_BOOL* pvbEOF) override;
    [[nodiscard]] HRESULT NextRow(LONG* plErrorID, LONGLONG* pVM) override;
    [[nodiscard]] HRESULT GetFieldValue(LONG* plErrorID, LONGLONG* pVM, LONG lField,
                                        WCHAR* lpszFieldValue, ULONG lSize) override;
    [[nodiscard]] HRESULT FreeResultset(LONG* plErrorID, LONGLONG* pVM) override;

    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

private:
    // Runs `call` under the lock when a database is open; else reports 0x5004.
    template <class Call>
    [[nodiscard]] HRESULT WithOpenDatabase(LONG* plErrorID, Call&& call);

    // Re-entrant: a transaction holds it across the calls it makes.
    std::recursive_mutex m_lock;
    INT m_hDatabase = -1;
};
