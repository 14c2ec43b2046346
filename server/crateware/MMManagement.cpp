/*
 * Creates one access object when a management object is constructed and sends the open, close and
 * state calls through it under the lock. Album and album-file objects are made on request and
 * given that same access object and the selected profile before the caller sees them, so they work
 * on the database opened here. The profile is passed on at that moment: selecting another one
 * later reaches only objects requested after it.
 */
#include "server/crateware/MMManagement.h"

#include "lib/common/PimValueForms.h"
#include "platform/com/bstr.h"
#include "server/crateware/CratewareClasses.h"

HRESULT CMMManagement::FinalConstruct()
{
    return CreateCratewareObject(CLSID_CratewareAccess, ICratewareAccess::iid,
                                 m_pCratewareAccess.ReceiveVoid());
}

void CMMManagement::FinalRelease()
{
    m_pCratewareAccess.Reset();
}

HRESULT CMMManagement::OpenMMDatabase(BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile)
{
    if (TextOf(bstrUser).empty() || TextOf(bstrPwd).empty() || TextOf(bstrDbFile).empty())
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    // A missing access object and a refused open both come back as E_FAIL; the access object's own
    // code is not passed on.
    return m_pCratewareAccess &&
                   SUCCEEDED(m_pCratewareAccess->OpenMMDatabase(bstrUser, bstrPwd, bstrDbFile))
               ? S_OK
               : E_FAIL;
}

HRESULT CMMManagement::CloseMMDatabase()
{
    std::lock_guard guard(m_lock);
    if (!m_pCratewareAccess)
    {
        return E_FAIL;
    }
    const HRESULT closed = m_pCratewareAccess->CloseMMDatabase();
    return SUCCEEDED(closed) ? S_OK : closed;
}

HRESULT CMMManagement::IsOpenMMDatabase(VARIANT_BOOL* pvbOpen)
{
    if (!pvbOpen)
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    return m_pCratewareAccess ? m_pCratewareAccess->IsOpenMMDatabase(pvbOpen) : E_FAIL;
}

// The caller holds m_lock, since the access object and the profile are read here without taking
// it.
template <class Itf>
HRESULT CMMManagement::CreateDataAccess(REFCLSID clsid, void** ppvObject)
{
    Itf* access = nullptr;
    if (FAILED(CreateCratewareObject(clsid, Itf::iid, reinterpret_cast<void**>(&access))))
    {
        *ppvObject = nullptr;
        return E_FAIL;
    }
    platform::com::Bstr profile(m_strProfileID);
    // Success codes other than S_OK count as failure too, and the half-joined object is released
    // before the caller can see it.
    if (access->SetCratewareAccess(m_pCratewareAccess.Get()) != S_OK ||
        access->SetProfileID(profile.Get()) != S_OK)
    {
        access->Release();
        *ppvObject = nullptr;
        return E_FAIL;
    }
    *ppvObject = access;
    return S_OK;
}

HRESULT CMMManagement::GetAccessInterface(GUID* riid, void** ppvObject)
{
    if (!riid || !ppvObject)
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    if (*riid == IAlbum::iid)
    {
        return CreateDataAccess<IAlbum>(CLSID_Album, ppvObject);
    }
    if (*riid == IAlbumFile::iid)
    {
        return CreateDataAccess<IAlbumFile>(CLSID_AlbumFile, ppvObject);
    }
    // No object of that interface: the caller must not mistake its
    // untouched pointer for one.
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

HRESULT CMMManagement::SelectProfile(BSTR bstrProfileID)
{
    if (TextOf(bstrProfileID).empty())
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    m_strProfileID = TextOf(bstrProfileID);
    return S_OK;
}
