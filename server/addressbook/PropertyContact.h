#pragma once

// CNPropertyContact, the bag in which the main program hands one contact
// to an address book: the records it was given (deep copies the bag owns)
// and, on request, the property values an address book writes (Build,
// ContactProps.h). Whether the bag holds a card entry of the MAPI kind
// decides between that kind's rules and the system address book's.
// Called on one thread at a time; it takes no lock.

#include "platform/com/object.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/RolodeckDispatch.h"

#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CNPropertyContact
    : public platform::com::ObjectRoot,
      public platform::com::DispatchImpl<INPropertyContact, kPropertyContactDispatch>,
      public INPropertyPhoneIds
{
public:
    using ComInterfaces = platform::com::InterfaceMap<
        INPropertyContact, platform::com::Via<IDispatch, INPropertyContact>, INPropertyPhoneIds>;

    ~CNPropertyContact();

    [[nodiscard]] HRESULT put_Categories(BSTR newVal) override;
    [[nodiscard]] HRESULT Set_StructuredName(_tagStructuredName* pName) override;
    [[nodiscard]] HRESULT Set_Websites(SAFEARRAY* pWebsite) override;
    [[nodiscard]] HRESULT Set_StructuredPostals(SAFEARRAY* pPostal) override;
    [[nodiscard]] HRESULT Set_Phones(SAFEARRAY* pPhones) override;
    [[nodiscard]] HRESULT Set_Emails(SAFEARRAY* pEmails) override;
    [[nodiscard]] HRESULT put_NickName(BSTR newVal) override;
    [[nodiscard]] HRESULT Set_Events(SAFEARRAY* pEvents) override;
    [[nodiscard]] HRESULT Set_Organization(_tagOrganization* pOrg) override;
    [[nodiscard]] HRESULT put_Note(BSTR newVal) override;
    [[nodiscard]] HRESULT get_Picture(BSTR* pVal) override;
    [[nodiscard]] HRESULT put_Picture(BSTR newVal) override;
    [[nodiscard]] HRESULT InternalSetPropInterface(IUnknown* pukMAPIProp) override;
    [[nodiscard]] HRESULT InternalGetPropsValue(ULONG ulReservationCount, ULONG* pulCount,
                                                LONGLONG* pllPropsValue) override;
    [[nodiscard]] HRESULT InternalFreePropsValue(ULONG ulCount, ULONGLONG llPropsValue) override;
    [[nodiscard]] HRESULT Set_Ims(SAFEARRAY* pIm) override;
    [[nodiscard]] HRESULT Set_Relations(SAFEARRAY* pRelation) override;
    [[nodiscard]] HRESULT get_NoteRTF(BSTR* pVal) override;
    [[nodiscard]] HRESULT put_NoteRTF(BSTR newVal) override;
    [[nodiscard]] HRESULT get_IsOnlyGroupChanged(BOOL* pVal) override;
    [[nodiscard]] HRESULT put_IsOnlyGroupChanged(BOOL newVal) override;
    [[nodiscard]] HRESULT Set_Groups(SAFEARRAY* arrEntrys) override;
    [[nodiscard]] HRESULT Get_Groups(SAFEARRAY** parrEntrys) override;
    [[nodiscard]] HRESULT SetPhoneContactId(BSTR bstrPhone, BSTR bstrId) override;

    // The values of the last build (for tests of the mapping).
    const std::vector<SPropValue>& BuiltValues() const { return m_vecPropValues; }

private:
    void ClearBuiltProps();
    void BuildPropValues();
    void AddText(ULONG tag, BSTR text);
    void AddTime(ULONG tag, const FILETIME& time);
    void AddList(ULONG tag, std::vector<char16_t*> items);

    std::u16string m_bstrCategories;
    std::u16string m_bstrNote;
    std::optional<std::u16string> m_bstrNoteRTF;
    std::u16string m_bstrPicture;
    std::u16string m_bstrNickName;
    std::optional<_tagStructuredName> m_pName;
    std::vector<_tagWebsite> m_vecWebsites;
    std::vector<_tagStructuredPostal> m_vecPostals;
    std::vector<_tagPhone> m_vecPhones;
    std::vector<_tagEmail> m_vecEmails;
    std::vector<_tagEvent> m_vecEvents;
    std::vector<_tagIM> m_vecIms;
    std::vector<_tagRelation> m_vecRelations;
    std::optional<_tagOrganization> m_pOrganization;
    ICardEntry* m_pMAPIProp = nullptr;
    std::vector<SPropValue> m_vecPropValues;
    // The lists and texts the built values point at (a deque moves none of them).
    std::deque<std::vector<char16_t*>> m_builtLists;
    std::deque<std::u16string> m_builtTexts;
    WORD m_bIsOnlyGroupChanged = 0;
    std::vector<std::u16string> m_vecGroups;
    std::u16string m_strFileAs;
    std::set<SPropValue*> m_handedOut;
    // The ids to write, each with its phone's device id.
    std::vector<std::pair<std::u16string, std::u16string>> m_phoneIds;
};
