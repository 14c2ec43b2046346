#pragma once

// The address-book server's COM interface as its clients compile against
// it: the type library RolodeckLib 1.0, its eight classes, its five dual
// interfaces and its records (RolodeckRecords.h, generated from
// records.table). Out BOOL states are automation booleans written into the
// low 16 bits of the caller's BOOL (0xFFFF true); the caller presets it to 0.
// Contacts, groups and sub-address books are named by the upper-case
// hexadecimal text of their entry ids.

#include "platform/com/dispatch.h"
#include "server/addressbook/RolodeckRecords.h"

inline constexpr GUID LIBID_RolodeckLib =
    MakeGuid(0xEF22A1C7, 0x7016, 0x4749, 0x86E0, 0xD1F4483A577E);
inline constexpr GUID APPID_Rolodeck = MakeGuid(0xDBB3C460, 0x3F81, 0x4C03, 0x8965, 0x942FD76E9198);

inline constexpr CLSID CLSID_NAddrBookManager =
    MakeGuid(0x8B3A0896, 0x2CD0, 0x410A, 0x8BC7, 0xDF7D5F3A1A92);
inline constexpr CLSID CLSID_NPropertyContact =
    MakeGuid(0x610553FF, 0x38FD, 0x4DBE, 0x838A, 0x729F9336C276);
inline constexpr CLSID CLSID_WABAddrBook =
    MakeGuid(0x196E8220, 0xDC3E, 0x420E, 0xA6E7, 0x4ACD15B8E712);
inline constexpr CLSID CLSID_MAPIAddrBook =
    MakeGuid(0xAD32EA6A, 0x23E7, 0x4646, 0xA6EA, 0xC1D25BBE93C7);
inline constexpr CLSID CLSID_NWABContactItem =
    MakeGuid(0xC4762E19, 0x59DE, 0x413A, 0xB716, 0xC467847C9DFA);
inline constexpr CLSID CLSID_NMAPIContactItem =
    MakeGuid(0xC43C2687, 0xE0DD, 0x4DCA, 0xBBFB, 0x4049D07CA1F9);
inline constexpr CLSID CLSID_NWABContactGroup =
    MakeGuid(0xA5509FD2, 0x2078, 0x45C3, 0xB6E4, 0x6007919BC53F);
inline constexpr CLSID CLSID_NMAPIContactGroup =
    MakeGuid(0xAF15EB59, 0x97C9, 0x4C09, 0xBD83, 0xB8CE831349EB);

struct INAddrBook;
struct INContactItem;
struct INContactGroup;
struct INPropertyContact;

struct INAddrBookManager : IDispatch
{
    static constexpr IID iid = MakeGuid(0xE3F81170, 0x4BA5, 0x4BA3, 0x9E7B, 0x2AE1A01DD71B);

    [[nodiscard]] virtual HRESULT GetAllMailClients(SAFEARRAY** arrMailClients) = 0;
    [[nodiscard]] virtual HRESULT GetDefaultMailClient(BSTR* pbstrDefaultClient) = 0;
    [[nodiscard]] virtual HRESULT GetAddrBook(BSTR bstrMailClient, INAddrBook** ppAddrBook) = 0;
    [[nodiscard]] virtual HRESULT GetAddrBookByType(AddrBookType type, INAddrBook** ppAddrBook) = 0;
};

struct INAddrBook : IDispatch
{
    static constexpr IID iid = MakeGuid(0x49E9FFF9, 0x977E, 0x4FA8, 0xB7A8, 0x52D63614344C);

    [[nodiscard]] virtual HRESULT GetSubFolders(SAFEARRAY** pbstrSubFolders) = 0;
    [[nodiscard]] virtual HRESULT GetSubAddrBook(BSTR bstrEntryID, INAddrBook** ppAddrBook) = 0;
    [[nodiscard]] virtual HRESULT LocateToFirstContent(BOOL* pvbSucceeded) = 0;
    [[nodiscard]] virtual HRESULT GetNextContact(INContactItem** ppContact, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT GetNextContactGroup(INContactGroup** ppGroup, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT InternalSetABContainer(IUnknown* pukABContainer) = 0;
    [[nodiscard]] virtual HRESULT NewContact(INPropertyContact* pContactProps,
                                             BSTR* pbstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT NewContactGroup(BSTR bstrGroupName, BSTR* pbstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT DeleteContactGroup(BSTR bstrEntryID, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT GetContact(BSTR bstrEntryID, INContactItem** ppContact) = 0;
    [[nodiscard]] virtual HRESULT Update(BSTR bstrEntryID, INPropertyContact* pProps, BOOL vbFull,
                                         BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT UpdateContactGroup(BSTR bstrEntryID, BSTR bstrNewName,
                                                     BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT GetContactGroup(BSTR bstrEntryID, INContactGroup** ppGroup) = 0;
    [[nodiscard]] virtual HRESULT Refresh() = 0;
    [[nodiscard]] virtual HRESULT Get_UserProperties(_tagUserProperties* pUserProp) = 0;
};

struct INContactItem : IDispatch
{
    static constexpr IID iid = MakeGuid(0x9238EE78, 0x4217, 0x4F76, 0xB7DD, 0x9F2811923839);

    [[nodiscard]] virtual HRESULT get_DisplayName(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT get_EntryID(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT InternalSetMailUser(IUnknown* pMailUser) = 0;
    [[nodiscard]] virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT get_LastModificationTime(DATE* pVal) = 0;
    [[nodiscard]] virtual HRESULT InternalSetIMessage(IUnknown* pukMsg) = 0;
    [[nodiscard]] virtual HRESULT Get_StructuredName(_tagStructuredName* pName) = 0;
    [[nodiscard]] virtual HRESULT Get_Websites(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_StructuredPostals(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Phones(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Emails(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT get_NickName(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Events(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Organization(_tagOrganization* pOrg) = 0;
    [[nodiscard]] virtual HRESULT Get_Note(BOOL* pvbRTFFormat, BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT get_Picture(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Ims(SAFEARRAY** pVal) = 0;
    [[nodiscard]] virtual HRESULT Get_Relations(SAFEARRAY** pVal) = 0;
};

struct INContactGroup : IDispatch
{
    static constexpr IID iid = MakeGuid(0x215FF651, 0xF370, 0x4962, 0xA85D, 0xC19FCC877D6F);

    [[nodiscard]] virtual HRESULT get_DisplayName(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT get_EntryID(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT InternalSetDistList(IUnknown* pDistList) = 0;
    [[nodiscard]] virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT GetContacts(SAFEARRAY** pparrContactEntrys) = 0;
    [[nodiscard]] virtual HRESULT AddContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT AddContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT DeleteContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) = 0;
    [[nodiscard]] virtual HRESULT InternalSetMAPI(BSTR bstrEntryID, BSTR bstrName, DATE dtModify,
                                                  SAFEARRAY* arrContact) = 0;
    [[nodiscard]] virtual HRESULT get_LastModificationTime(DATE* pVal) = 0;
};

struct INPropertyContact : IDispatch
{
    static constexpr IID iid = MakeGuid(0xAF254E38, 0x1FC3, 0x47C4, 0x8A03, 0x6AD75BE7C93E);

    [[nodiscard]] virtual HRESULT put_Categories(BSTR newVal) = 0;
    [[nodiscard]] virtual HRESULT Set_StructuredName(_tagStructuredName* pName) = 0;
    [[nodiscard]] virtual HRESULT Set_Websites(SAFEARRAY* pWebsite) = 0;
    [[nodiscard]] virtual HRESULT Set_StructuredPostals(SAFEARRAY* pPostal) = 0;
    [[nodiscard]] virtual HRESULT Set_Phones(SAFEARRAY* pPhones) = 0;
    [[nodiscard]] virtual HRESULT Set_Emails(SAFEARRAY* pEmails) = 0;
    [[nodiscard]] virtual HRESULT put_NickName(BSTR newVal) = 0;
    [[nodiscard]] virtual HRESULT Set_Events(SAFEARRAY* pEvents) = 0;
    [[nodiscard]] virtual HRESULT Set_Organization(_tagOrganization* pOrg) = 0;
    [[nodiscard]] virtual HRESULT put_Note(BSTR newVal) = 0;
    [[nodiscard]] virtual HRESULT get_Picture(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT put_Picture(BSTR newVal) = 0;
    [[nodiscard]] virtual HRESULT InternalSetPropInterface(IUnknown* pukMAPIProp) = 0;
    [[nodiscard]] virtual HRESULT InternalGetPropsValue(ULONG ulReservationCount, ULONG* pulCount,
                                                        LONGLONG* pllPropsValue) = 0;
    [[nodiscard]] virtual HRESULT InternalFreePropsValue(ULONG ulCount, ULONGLONG llPropsValue) = 0;
    [[nodiscard]] virtual HRESULT Set_Ims(SAFEARRAY* pIm) = 0;
    [[nodiscard]] virtual HRESULT Set_Relations(SAFEARRAY* pRelation) = 0;
    [[nodiscard]] virtual HRESULT get_NoteRTF(BSTR* pVal) = 0;
    [[nodiscard]] virtual HRESULT put_NoteRTF(BSTR newVal) = 0;
    [[nodiscard]] virtual HRESULT get_IsOnlyGroupChanged(BOOL* pVal) = 0;
    [[nodiscard]] virtual HRESULT put_IsOnlyGroupChanged(BOOL newVal) = 0;
    [[nodiscard]] virtual HRESULT Set_Groups(SAFEARRAY* arrEntrys) = 0;
    [[nodiscard]] virtual HRESULT Get_Groups(SAFEARRAY** parrEntrys) = 0;
};

// A contact's id on a phone it is synced with, kept on the card in a line of
// the server's own that both books keep: the contacts sync gives the PC
// copy it makes of a phone's contact that contact's id, so that a sync
// whose pairing of the two was lost still finds them. A phone is named by
// its device id; a card names one contact of each phone at most.
// The contact items answer it, read from the card.
struct INContactPhoneIds : IUnknown
{
    static constexpr IID iid = MakeGuid(0x3D0F5B2E, 0x8C41, 0x4A7D, 0x9E36, 0x51B7C2A0F48D);

    // The contact's id on that phone; an empty string when the card names none.
    [[nodiscard]] virtual HRESULT GetPhoneContactId(BSTR bstrPhone, BSTR* pbstrId) = 0;
};

// The property contacts take it, and the card gets it when the bag is written.
struct INPropertyPhoneIds : IUnknown
{
    static constexpr IID iid = MakeGuid(0x7A2C9E41, 0x0B6D, 0x4F58, 0xA3C7, 0x2E94D1B6C05F);

    // The id the card is to name for that phone; an empty id removes it.
    [[nodiscard]] virtual HRESULT SetPhoneContactId(BSTR bstrPhone, BSTR bstrId) = 0;
};
