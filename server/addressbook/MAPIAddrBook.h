#pragma once

// CMAPIAddrBook (MAPIAddrBook): the MAPI kind's address book over the
// desktop's address-book service (Evolution Data Server): the default
// address book of its source registry stands for Outlook's contacts
// folder, its contacts (EContacts, as vCards) for the contact messages,
// and their categories for Outlook's categories, which the book presents
// as its groups (CategoryManager.h). Contact lists of the service play no
// part, as Outlook's distribution lists play none.
//
// A load lists the book once and keeps each contact as it was read, so a
// walk costs no further round trip; a contact that cannot be read is
// logged and skipped. Writes go through the service's own calls; an
// update reads the contact first, reports FALSE when it cannot, and after
// a refused write reads and writes once more. Each book holds its own
// connection to the service and gives it back when it is released. One
// object is used by one thread at a time.

#include "platform/com/object.h"
#include "server/addressbook/CategoryManager.h"
#include "server/addressbook/EdsLibrary.h"
#include "server/addressbook/RolodeckDispatch.h"
#include "server/addressbook/VCard.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMAPIAddrBook : public platform::com::ObjectRoot,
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
    [[nodiscard]] HRESULT InitMAPI();
    void CreateCategoryManager();
    [[nodiscard]] HRESULT LoadContents();
    // The contact's card as the service has it now.
    std::optional<CVCard> ReadContact(const std::string& uid);
    [[nodiscard]] bool WriteContact(const CVCard& card, bool isNew, std::string* addedUid);
    // The bag's values, picture, note and groups written onto the card;
    // false when the bag's groups cannot be read (nothing is then written).
    bool ApplyBag(INPropertyContact* bag, CVCard& card, bool full, bool isNew);
    void ModifyCategoriesInfo(CVCard& card, SAFEARRAY* groups);
    [[nodiscard]] HRESULT MakeGroup(const CategoryInfo& info, INContactGroup** group);

    const EdsFunctions* m_eds = nullptr;
    ESourceRegistry* m_registry = nullptr;
    EBookClient* m_client = nullptr;
    std::string m_sourceUid;
    std::unique_ptr<CCategoryManager> m_pCategoriesMgr;
    std::vector<std::string> m_entryIds; // UIDs, in the listing's order
    std::map<std::string, CVCard> m_loaded;
    std::vector<std::string> m_unreadableIds; // contacts the service gave unreadable
    ULONG m_cursor = 0;
    bool m_bListed = false; // the last listing of the book succeeded
    static constexpr int kListingAttempts = 5;
    static constexpr std::chrono::milliseconds kListingPause{300};
    bool m_helperHeld = false;
};
