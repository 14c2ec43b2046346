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
                          public platform::com::DispatchImpl<INContactItem, kContactItemDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<INContactItem, platform::com::Via<IDispatch, INContactItem>>;

    HRESULT get_DisplayName(BSTR* pVal) override;
    HRESULT get_EntryID(BSTR* pVal) override;
    HRESULT InternalInit(BOOL* pvbState) override;
    HRESULT get_LastModificationTime(DATE* pVal) override;
    HRESULT Get_StructuredName(_tagStructuredName* pName) override;
    HRESULT Get_Websites(SAFEARRAY** pVal) override;
    HRESULT Get_StructuredPostals(SAFEARRAY** pVal) override;
    HRESULT Get_Phones(SAFEARRAY** pVal) override;
    HRESULT Get_Emails(SAFEARRAY** pVal) override;
    HRESULT get_NickName(BSTR* pVal) override;
    HRESULT Get_Events(SAFEARRAY** pVal) override;
    HRESULT Get_Organization(_tagOrganization* pOrg) override;
    HRESULT Get_Note(BOOL* pvbRTFFormat, BSTR* pVal) override;
    HRESULT get_Picture(BSTR* pVal) override;
    HRESULT Get_Ims(SAFEARRAY** pVal) override;
    HRESULT Get_Relations(SAFEARRAY** pVal) override;

    void FinalRelease();

protected:
    explicit CNContactItemBase(CardKind kind) : m_kind(kind) {}
    HRESULT TakeEntry(IUnknown* entry);

    const CardKind m_kind;
    platform::com::ComPtr<ICardEntry> m_entry;
    std::u16string m_entryId;
    std::u16string m_displayName;
    DATE m_lastModified = 0;
    std::vector<std::filesystem::path> m_pictureCopies;
};

class CNWABContactItem : public CNContactItemBase
{
public:
    CNWABContactItem() : CNContactItemBase(CardKind::SystemBook) {}
    HRESULT FinalConstruct();
    void FinalRelease();
    HRESULT InternalSetMailUser(IUnknown* pMailUser) override { return TakeEntry(pMailUser); }
    HRESULT InternalSetIMessage(IUnknown*) override { return S_OK; }

private:
    bool m_helperHeld = false;
};

class CNMAPIContactItem : public CNContactItemBase
{
public:
    CNMAPIContactItem() : CNContactItemBase(CardKind::Outlook) {}
    HRESULT FinalConstruct();
    void FinalRelease();
    HRESULT InternalSetMailUser(IUnknown*) override { return S_OK; }
    HRESULT InternalSetIMessage(IUnknown* pukMsg) override
    {
        return pukMsg ? TakeEntry(pukMsg) : E_INVALIDARG;
    }

private:
    bool m_helperHeld = false;
};
