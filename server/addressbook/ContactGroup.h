#pragma once

// The contact groups both address books hand out. A group of the system
// address book (NWABContactGroup) stands over a group card of the vCard
// folder and changes its members there; a group of the MAPI kind
// (NMAPIContactGroup) is a snapshot of one category, whose members follow
// the contacts' categories and never change through the group.

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/RolodeckDispatch.h"

#include <string>
#include <vector>

class CNContactGroupBase : public platform::com::ObjectRoot,
                           public platform::com::DispatchImpl<INContactGroup, kContactGroupDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INContactGroup, platform::com::Via<IDispatch, INContactGroup>>;

    [[nodiscard]] HRESULT get_DisplayName(BSTR* pVal) override;
    [[nodiscard]] HRESULT get_EntryID(BSTR* pVal) override;
    [[nodiscard]] HRESULT get_LastModificationTime(DATE* pVal) override;

protected:
    std::u16string m_entryId;
    std::u16string m_displayName;
    DATE m_lastModified = 0;
};

class CNWABContactGroup : public CNContactGroupBase
{
public:
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT InternalSetDistList(IUnknown* pDistList) override;
    [[nodiscard]] HRESULT InternalInit(BOOL* pvbState) override;
    [[nodiscard]] HRESULT GetContacts(SAFEARRAY** pparrContactEntrys) override;
    [[nodiscard]] HRESULT AddContact(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT AddContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) override;
    [[nodiscard]] HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT DeleteContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) override;
    [[nodiscard]] HRESULT InternalSetMAPI(BSTR, BSTR, DATE, SAFEARRAY*) override { return S_OK; }

private:
    // Adds and removes members by entry id and writes the card once; false
    // when nothing could be written (a changed card is read again once).
    bool ChangeMembers(const std::vector<std::u16string>& add,
                       const std::vector<std::u16string>& remove);

    platform::com::ComPtr<ICardEntry> m_list;
    bool m_helperHeld = false;
};

class CNMAPIContactGroup : public CNContactGroupBase
{
public:
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();

    [[nodiscard]] HRESULT InternalSetDistList(IUnknown*) override { return S_OK; }
    [[nodiscard]] HRESULT InternalInit(BOOL* pvbState) override;
    [[nodiscard]] HRESULT GetContacts(SAFEARRAY** pparrContactEntrys) override;
    [[nodiscard]] HRESULT AddContact(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT AddContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) override;
    [[nodiscard]] HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) override;
    [[nodiscard]] HRESULT DeleteContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) override;
    [[nodiscard]] HRESULT InternalSetMAPI(BSTR bstrEntryID, BSTR bstrName, DATE dtModify,
                                          SAFEARRAY* arrContact) override;

private:
    std::vector<std::u16string> m_members;
    bool m_helperHeld = false;
};
