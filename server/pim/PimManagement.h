#pragma once

// The object through which a client uses the store: it owns the one
// database object, opens and closes the database file and brings its
// schema up to date at every open, keeps the current profile, and hands out
// access objects joined to the database object and (all but the profile
// access object) to the current profile. Its lock serialises its methods,
// the schema step and the creation of access objects included.

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "server/pim/PlanwellDispatch.h"

#include <mutex>
#include <optional>
#include <string>

class CPimManagement : public platform::com::ObjectRoot,
                       public platform::com::DispatchImpl<IPimManagement, kPimManagementDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IPimManagement, platform::com::Via<IDispatch, IPimManagement>>;

    CPimManagement();
    ~CPimManagement();
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd, BSTR bstrDbFile) override;
    HRESULT ClosePimDatabase(LONG* plErrorID) override;
    HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) override;
    HRESULT GetAccessInterface(LONG* plErrorID, GUID* riid, void** ppvObject) override;
    HRESULT SetCurrentProfile(LONG* plErrorID, BSTR bstrProfileID) override;
    HRESULT GetProfileAccess(LONG* plErrorID, IProfileAccess** ppIProfileAccess) override;
    HRESULT GetSyncOption(LONG* plErrorID, ISyncOption** ppISyncOption) override;
    HRESULT GetMostFrequentlyPlayedMusic(
        LONG* plErrorID, IMostFrequentlyPlayedMusic** ppIMostFrequentlyPlayedMusic) override;
    HRESULT GetMostFrequentlyPlayedPodcast(
        LONG* plErrorID, IMostFrequentlyPlayedPodcast** ppIMostFrequentlyPlayedPodcast) override;
    HRESULT GetContactGroupAccess(LONG* plErrorID,
                                  IContactGroupAccess** ppIContactGroupAccess) override;
    HRESULT GetContactAccess(LONG* plErrorID, IContactAccess** ppIContactAccess) override;
    HRESULT GetEventCategoryAccess(LONG* plErrorID,
                                   IEventCategoryAccess** ppIEventCategoryAccess) override;
    HRESULT GetEventAccess(LONG* plErrorID, IEventAccess** ppIEventAccess) override;
    HRESULT GetTaskAccess(LONG* plErrorID, ITaskAccess** ppITaskAccess) override;

private:
    template <class Itf>
    HRESULT GetAccess(LONG* plErrorID, const char* trace, Itf** ppAccess);
    template <class Itf>
    HRESULT CreateAccess(LONG* plErrorID, Itf** ppAccess);

    std::recursive_mutex m_lock;
    platform::com::ComPtr<IPimStorekeep> m_pPimStorekeep;
    std::optional<std::u16string> m_strCurrentProfileID;
};
