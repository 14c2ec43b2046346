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
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) override;
    HRESULT ClosePimDatabase(LONG* plErrorID) override;
    HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) override;
    HRESULT Execute(LONG* plErrorID, BSTR bstrSQL, BSTR* pbstrID) override;
    HRESULT Query(LONG* plErrorID, BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                  LONGLONG* pVM) override;
    HRESULT Reset(LONG* plErrorID, LONGLONG* pVM) override;
    HRESULT IsEOF(LONG* plErrorID, LONGLONG* pVM, VARIANT_BOOL* pvbEOF) override;
    HRESULT NextRow(LONG* plErrorID, LONGLONG* pVM) override;
    HRESULT GetFieldValue(LONG* plErrorID, LONGLONG* pVM, LONG lField, WCHAR* lpszFieldValue,
                          ULONG lSize) override;
    HRESULT FreeResultset(LONG* plErrorID, LONGLONG* pVM) override;

    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

private:
    // Runs `call` under the lock when a database is open; else reports 0x5004.
    template <class Call>
    HRESULT WithOpenDatabase(LONG* plErrorID, Call&& call);

    // Re-entrant: a transaction holds it across the calls it makes.
    std::recursive_mutex m_lock;
    INT m_hDatabase = -1;
};
