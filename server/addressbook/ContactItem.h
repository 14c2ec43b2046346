/*
 * Declares one shared reader of contact cards and two thin kinds of it, which differ in the setter
 * that brings the card, the helper they hold and the CardKind they pass to the base. An item is
 * made, given its card by the setter of its kind, then initialised with InternalInit, and only
 * after that do its getters have something to tell.
 */
#pragma once

// The contact items both address books hand out (NMAPIContactItem,
// NWABContactItem): one card, read when the item is made; every getter
// turns the card's lines into the records of the interface. Pictures are
// handed out as copies in files of their own (PictureCopies.h), which the
// item removes when it is released. Items only read: writes go through
// the address book's NewContact and Update.

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/RolodeckDispatch.h"

#include <filesystem>
#include <vector>

class CNContactItemBase : public platform::com::ObjectRoot,
                          public platform::com::DispatchImpl<INContactItem, kContactItemDispatch>,
                          public INContactPhoneIds
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INContactItem, platform::com::Via<IDispatch, INContactItem>,
                                    INContactPhoneIds>;

    [[nodiscard]] HRESULT get_DisplayName(BSTR* pVal) override;
    [[nodiscard]] HRESULT get_EntryID(BSTR* pVal) override;
    [[nodiscard]] HRESULT InternalInit(BOOL* pvbState) override;
    [[nodiscard]] HRESULT get_LastModificationTime(DATE* pVal) override;
    [[nodiscard]] HRESULT Get_StructuredName(_tagStructuredName* pName) override;
    [[nodiscard]] HRESULT Get_Websites(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT Get_StructuredPostals(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT Get_Phones(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT Get_Emails(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT get_NickName(BSTR* pVal) override;
    [[nodiscard]] HRESULT Get_Events(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT Get_Organization(_tagOrganization* pOrg) override;
    [[nodiscard]] HRESULT Get_Note(BOOL* pvbRTFFormat, BSTR* pVal) override;
    [[nodiscard]] HRESULT get_Picture(BSTR* pVal) override;
    [[nodiscard]] HRESULT Get_Ims(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT Get_Relations(SAFEARRAY** pVal) override;
    [[nodiscard]] HRESULT GetPhoneContactId(BSTR bstrPhone, BSTR* pbstrId) override;

    // Not virtual: a derived FinalRelease hides it and has to call it.
    void FinalRelease();

protected:
    explicit CNContactItemBase(CardKind kind) : m_kind(kind) {}
    // Replaces the held entry; shared by the one setter of each kind that does something.
    [[nodiscard]] HRESULT TakeEntry(IUnknown* entry);

    // Fixed at construction; it decides the note's format, whether instant-messaging records are
    // given, and how e-mails are read.
    const CardKind m_kind;
    // Null until the kind's setter has run with a usable object; the getters check for that.
    platform::com::ComPtr<ICardEntry> m_entry;
    // This and the next three fields are filled by InternalInit and hold their defaults before it.
    std::u16string m_entryId;
    std::u16string m_displayName;
    DATE m_lastModified = 0;
    bool m_bUnreadable = false;
    // Paths of files this item has written and must delete.
    std::vector<std::filesystem::path> m_pictureCopies;
};

class CNWABContactItem : public CNContactItemBase
{
public:
    CNWABContactItem() : CNContactItemBase(CardKind::SystemBook) {}
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();
    [[nodiscard]] HRESULT InternalSetMailUser(IUnknown* pMailUser) override
    {
        return TakeEntry(pMailUser);
    }
    // Accepted and ignored: a card brought through this setter is not kept, and InternalInit then
    // fails for want of an entry.
    [[nodiscard]] HRESULT InternalSetIMessage(IUnknown*) override { return S_OK; }

private:
    bool m_helperHeld = false;
};

class CNMAPIContactItem : public CNContactItemBase
{
public:
    CNMAPIContactItem() : CNContactItemBase(CardKind::Outlook) {}
    [[nodiscard]] HRESULT FinalConstruct();
    void FinalRelease();
    [[nodiscard]] HRESULT InternalSetMailUser(IUnknown*) override { return S_OK; }
    // Unlike the setter of the other kind, this one refuses null itself.
    [[nodiscard]] HRESULT InternalSetIMessage(IUnknown* pukMsg) override
    {
        return pukMsg ? TakeEntry(pukMsg) : E_INVALIDARG;
    }

private:
    // True only if Init succeeded, so that one Uninit answers it.
    bool m_helperHeld = false;
};
