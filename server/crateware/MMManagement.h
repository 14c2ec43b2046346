#pragma once

// The album database's root object: it owns a private access object (so
// two management objects on one file hold two handles), opens and closes
// the database through it, keeps the selected profile, and hands out album
// and album-file objects joined to that access object. Its lock serialises
// forwarding and creation.

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "server/crateware/CratewareDispatch.h"

#include <mutex>
#include <string>

class CMMManagement : public platform::com::ObjectRoot,
                      public platform::com::DispatchImpl<IMMManagement, kMMManagementDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IMMManagement, platform::com::Via<IDispatch, IMMManagement>>;

    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT OpenMMDatabase(BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) override;
    [[nodiscard]] HRESULT CloseMMDatabase() override;
    [[nodiscard]] HRESULT IsOpenMMDatabase(VARIANT_BOOL* pvbOpen) override;
    [[nodiscard]] HRESULT GetAccessInterface(GUID* riid, void** ppvObject) override;
    [[nodiscard]] HRESULT SelectProfile(BSTR bstrProfileID) override;

private:
    template <class Itf>
    [[nodiscard]] HRESULT CreateDataAccess(REFCLSID clsid, void** ppvObject);

    std::mutex m_lock;
    platform::com::ComPtr<ICratewareAccess> m_pCratewareAccess;
    std::u16string m_strProfileID;
};
