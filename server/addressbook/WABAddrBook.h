#pragma once

// CWABAddrBook (WABAddrBook): the system address book, over the vCard
// folder (VCardFolder.h). A load reads every card once and keeps the
// contacts' and groups' entry ids with what was read; a walk hands out the
// card as it is at that moment (read again when its file changed), skips a
// card removed or spoilt since the load (logged), and ends only after the
// last one. One object is used by one thread at a time; the folder's state
// shared between objects is locked.

#include "platform/com/object.h"
#include "server/addressbook/RolodeckDispatch.h"
#include "server/addressbook/VCardFolder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CWABAddrBook : public platform::com::ObjectRoot,
                     public platform::com::DispatchImpl<INAddrBook, kAddrBookDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INAddrBook, platform::com::Via<IDispatch, INAddrBook>>;

    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT GetSubFolders(SAFEARRAY** pbstrSubFolders) override;
    [[nodiscard]] HRESULT GetSubAddrBook(BSTR bstrEntryID, INAddrBook** ppAddrBook) override;
    [[nodiscard]] HRESULT LocateToFirstContent(BOOL* pvbSucceeded) override;
    [[nodiscard]] HRESULT GetNextContact(INContactItem** ppContact, BOOL* pvbState) override;
    [[nodiscard]] HRESULT GetNextContactGroup(INContactGroup** ppGroup, BOOL* pvbState) override;
    [[nodiscard]] HRESULT InternalInit(BOOL* pvbState) override;
    [[nodiscard]] HRESULT InternalSetABContainer(IUnknown* pukABContainer) override;
    [[nodiscard]] HRESULT NewContact(INPropertyContact* pContactProps, BSTR* pbstrEntryID) override;
    [[nodiscard]] HRESULT NewContactGroup(BSTR bstrGroupName, BSTR* pbstrEntryID) override;
    [[nodiscard]] HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT DeleteContactGroup(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT GetContact(BSTR bstrEntryID, INContactItem** ppContact) override;
    [[nodiscard]] HRESULT Update(BSTR bstrEntryID, INPropertyContact* pProps, BOOL vbFull,
                                 BOOL* pvbState) override;
    [[nodiscard]] HRESULT UpdateContactGroup(BSTR bstrEntryID, BSTR bstrNewName,
                                             BOOL* pvbState) override;
    [[nodiscard]] HRESULT GetContactGroup(BSTR bstrEntryID, INContactGroup** ppGroup) override;
    [[nodiscard]] HRESULT Refresh() override;
    [[nodiscard]] HRESULT Get_UserProperties(_tagUserProperties* pUserProp) override;

private:
    [[nodiscard]] HRESULT LoadContents();
    // The card of an entry at this moment: the loaded one while its file is
    // unchanged (handed over once; a second walk reads the file), else read
    // again; nullopt when it is gone or malformed.
    std::optional<CFolderCard> Current(const std::string& id);
    // Writes the bag's values onto the card (after clearing the listed
    // fields on a full update).
    [[nodiscard]] static HRESULT ApplyBag(INPropertyContact* bag, CVCard& card, bool full);

    std::shared_ptr<CVCardFolder> m_folder;
    std::vector<std::string> m_vecContactEntryIDs;
    // Cards of the folder that could not be read (handed out after the
    // others, as unreadable contacts), by their file's stem.
    std::vector<std::string> m_vecUnreadableIDs;
    ULONG m_nContactIndex = 0;
    std::vector<std::string> m_vecGroupEntryIDs;
    ULONG m_nGroupIndex = 0;
    std::unordered_map<std::string, CFolderCard> m_loaded;
    bool m_helperHeld = false;
};
