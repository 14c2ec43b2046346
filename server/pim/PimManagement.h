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
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd,
                                          BSTR bstrDbFile) override;
    [[nodiscard]] HRESULT ClosePimDatabase(LONG* plErrorID) override;
    [[nodiscard]] HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) override;
    [[nodiscard]] HRESULT GetAccessInterface(LONG* plErrorID, GUID* riid,
                                             void** ppvObject) override;
    [[nodiscard]] HRESULT SetCurrentProfile(LONG* plErrorID, BSTR bstrProfileID) override;
    [[nodiscard]] HRESULT GetProfileAccess(LONG* plErrorID,
                                           IProfileAccess** ppIProfileAccess) override;
    [[nodiscard]] HRESULT GetSyncOption(LONG* plErrorID, ISyncOption** ppISyncOption) override;
    [[nodiscard]] HRESULT GetMostFrequentlyPlayedMusic(
        LONG* plErrorID, IMostFrequentlyPlayedMusic** ppIMostFrequentlyPlayedMusic) override;
    [[nodiscard]] HRESULT GetMostFrequentlyPlayedPodcast(
        LONG* plErrorID, IMostFrequentlyPlayedPodcast** ppIMostFrequentlyPlayedPodcast) override;
    [[nodiscard]] HRESULT
    GetContactGroupAccess(LONG* plErrorID, IContactGroupAccess** ppIContactGroupAccess) override;
    [[nodiscard]] HRESULT GetContactAccess(LONG* plErrorID,
                                           IContactAccess** ppIContactAccess) override;
    [[nodiscard]] HRESULT
    GetEventCategoryAccess(LONG* plErrorID, IEventCategoryAccess** ppIEventCategoryAccess) override;
    [[nodiscard]] HRESULT GetEventAccess(LONG* plErrorID, IEventAccess** ppIEventAccess) override;
    [[nodiscard]] HRESULT GetTaskAccess(LONG* plErrorID, ITaskAccess** ppITaskAccess) override;

private:
    template <class Itf>
    [[nodiscard]] HRESULT GetAccess(LONG* plErrorID, const char* trace, Itf** ppAccess);
    template <class Itf>
    [[nodiscard]] HRESULT CreateAccess(LONG* plErrorID, Itf** ppAccess);

    std::recursive_mutex m_lock;
    platform::com::ComPtr<IPimStorekeep> m_pPimStorekeep;
    std::optional<std::u16string> m_strCurrentProfileID;
};
