/*
 * Brackets a run of statements on one database object. The constructor takes the object's lock if
 * it offers one, Begin and Commit send their statements through Run, and the destructor rolls back
 * what is still open before it lets other callers in.
 */
#include "server/pim/PimTransaction.h"

#include "platform/com/bstr.h"

// The database object is kept without a reference of its own, so it must outlive the transaction.
CPimTransaction::CPimTransaction(IPimStorekeep* pPimStorekeep) : m_pPimStorekeep(pPimStorekeep)
{
    if (SUCCEEDED(m_pPimStorekeep->QueryInterface(IPimStorekeepLock::iid,
                                                  reinterpret_cast<void**>(&m_pLock))))
    {
        m_pLock->Lock();
    }
}

CPimTransaction::~CPimTransaction()
{
    if (m_bOpen)
    {
        // A rollback fails only when the store ended the transaction itself.
        static_cast<void>(Run(nullptr, u"ROLLBACK;"));
    }
    if (m_pLock)
    {
        m_pLock->Unlock();
        m_pLock->Release();
    }
}

HRESULT CPimTransaction::Run(LONG* plErrorID, const char16_t* statement)
{
    platform::com::Bstr text(statement);
    return m_pPimStorekeep->Execute(plErrorID, text.Get(), nullptr);
}

HRESULT CPimTransaction::Begin(LONG* plErrorID)
{
    HRESULT hr = Run(plErrorID, u"BEGIN IMMEDIATE;");
    m_bOpen = SUCCEEDED(hr);
    return hr;
}

HRESULT CPimTransaction::Commit(LONG* plErrorID)
{
    HRESULT hr = Run(plErrorID, u"COMMIT;");
    // A failed commit counts as still open, so the destructor sends the rollback.
    m_bOpen = FAILED(hr);
    return hr;
}
