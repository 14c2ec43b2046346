#pragma once

// The address-book server's COM contract as the main program compiles
// against it: the manager and property-bag classes it creates, the five
// dual interfaces with their methods in slot order, the records of the
// type library RolodeckLib 1.0 and the address-book kinds. Out BOOL states
// are 16-bit automation booleans in the low half of the caller's BOOL
// (callers set 0 first and test the low 16 bits); entry ids are the
// upper-case hexadecimal text of the store's binary ids.

#include "platform/com/dispatch.h"

inline constexpr GUID LIBID_RolodeckLib =
    MakeGuid(0xEF22A1C7, 0x7016, 0x4749, 0x86E0, 0xD1F4483A577E);
inline constexpr CLSID CLSID_NAddrBookManager =
    MakeGuid(0x8B3A0896, 0x2CD0, 0x410A, 0x8BC7, 0xDF7D5F3A1A92);
inline constexpr CLSID CLSID_NPropertyContact =
    MakeGuid(0x610553FF, 0x38FD, 0x4DBE, 0x838A, 0x729F9336C276);

enum AddrBookType : LONG
{
    AddrBookType_Outlook = 0,
    AddrBookType_OutlookExpress = 1,
    AddrBookType_WinMail = 2,
    AddrBookType_WinContacts = 3,
    AddrBookType_WinLiveMail = 4,
};

struct _tagStructuredName
{
    static constexpr GUID guid = MakeGuid(0x2B99F28D, 0xF3FF, 0x41E0, 0x81F0, 0xB078CDEE8AB8);
    LONG bIsPrimary;
    BSTR sDisplayName, sFamilyName, sGivenName, sMiddleName, sPhoneticFamilyName,
        sPhoneticGivenName, sPhoneticMiddleName, sPrefix, sSuffix;
};
struct _tagWebsite
{
    static constexpr GUID guid = MakeGuid(0xFD5CE1EB, 0xA7B9, 0x4C09, 0x93E7, 0xC463B257A801);
    LONG bIsPrimary;
    LONG lType;
    BSTR sUrl, sLabel;
};
struct _tagStructuredPostal
{
    static constexpr GUID guid = MakeGuid(0xF9E326EF, 0xBE2B, 0x4A70, 0x9410, 0x8350B6A2A48E);
    LONG bIsPrimary;
    LONG lType;
    BSTR sCity, sCountry, sFormattedAddress, sNeighborhood, sPoBox, sPostCode, sRegion, sStreet,
        sLabel;
};
struct _tagPhone
{
    static constexpr GUID guid = MakeGuid(0x74C12231, 0x14DF, 0x4AB1, 0xAF9B, 0x442C6188F59B);
    LONG bIsPrimary;
    LONG lType;
    BSTR sNumber, sLabel;
};
struct _tagEmail
{
    static constexpr GUID guid = MakeGuid(0x6722F71D, 0xE743, 0x43E4, 0x8C30, 0x1C554D109BD8);
    LONG bIsPrimary;
    LONG lType;
    BSTR sEmailAddr, sEmailAddrType, sLabel;
};
struct _tagEvent
{
    static constexpr GUID guid = MakeGuid(0xDEA50CF4, 0x31D5, 0x4A37, 0xB4A4, 0x734C73308730);
    LONG bIsPrimary;
    LONG lType;
    DATE dtStartDate;
    BSTR sLabel;
};
struct _tagOrganization
{
    static constexpr GUID guid = MakeGuid(0x97184D90, 0x8C13, 0x4AA2, 0xAB08, 0xAC8F4CE6322F);
    LONG bIsPrimary;
    BSTR sCompany, sDepartment, sJobDescription, sOfficeLocation, sPhoneticName, sSymbol, sTitle,
        sLabel;
};
struct _tagIM
{
    static constexpr GUID guid = MakeGuid(0x2903D40C, 0x2DF5, 0x4F9E, 0xA369, 0x131151DA83A1);
    LONG bIsPrimary;
    LONG lType;
    BSTR sCustomProtocol, sData, sLabel;
};
struct _tagRelation
{
    static constexpr GUID guid = MakeGuid(0x099C03B2, 0xFCAC, 0x43F4, 0xB5EA, 0x2E6A237D9FE4);
    LONG bIsPrimary;
    LONG lType;
    BSTR sName, sLabel;
};
struct _tagUserProperties
{
    static constexpr GUID guid = MakeGuid(0x2D14129C, 0x765E, 0x4073, 0x8861, 0xB36B477498AB);
    BSTR bstrAccount, bstrAddrType, bstrDisplayName, bstrCompany, bstrEmailAddr, bstrFirstName,
        bstrLastName, bstrOfficeLocation, bstrSMTPAddr, bstrTransmitableDisplayName;
};

struct INAddrBook;
struct INContactItem;
struct INContactGroup;

struct INPropertyContact : IDispatch
{
    static constexpr IID iid = MakeGuid(0xAF254E38, 0x1FC3, 0x47C4, 0x8A03, 0x6AD75BE7C93E);

    virtual HRESULT put_Categories(BSTR value) = 0;
    virtual HRESULT Set_StructuredName(_tagStructuredName* pName) = 0;
    virtual HRESULT Set_Websites(SAFEARRAY* pWebsite) = 0;
    virtual HRESULT Set_StructuredPostals(SAFEARRAY* pPostal) = 0;
    virtual HRESULT Set_Phones(SAFEARRAY* pPhones) = 0;
    virtual HRESULT Set_Emails(SAFEARRAY* pEmails) = 0;
    virtual HRESULT put_NickName(BSTR value) = 0;
    virtual HRESULT Set_Events(SAFEARRAY* pEvents) = 0;
    virtual HRESULT Set_Organization(_tagOrganization* pOrg) = 0;
    virtual HRESULT put_Note(BSTR value) = 0;
    virtual HRESULT get_Picture(BSTR* value) = 0;
    virtual HRESULT put_Picture(BSTR value) = 0;
    virtual HRESULT InternalSetPropInterface(IUnknown* pukMAPIProp) = 0;
    virtual HRESULT InternalGetPropsValue(ULONG ulReservationCount, ULONG* pulCount,
                                          LONGLONG* pllPropsValue) = 0;
    virtual HRESULT InternalFreePropsValue(ULONG ulCount, ULONGLONG llPropsValue) = 0;
    virtual HRESULT Set_Ims(SAFEARRAY* pIm) = 0;
    virtual HRESULT Set_Relations(SAFEARRAY* pRelation) = 0;
    virtual HRESULT get_NoteRTF(BSTR* value) = 0;
    virtual HRESULT put_NoteRTF(BSTR value) = 0;
    virtual HRESULT get_IsOnlyGroupChanged(BOOL* value) = 0;
    virtual HRESULT put_IsOnlyGroupChanged(BOOL value) = 0;
    virtual HRESULT Set_Groups(SAFEARRAY* arrEntrys) = 0;
    virtual HRESULT Get_Groups(SAFEARRAY** parrEntrys) = 0;
};

struct INContactItem : IDispatch
{
    static constexpr IID iid = MakeGuid(0x9238EE78, 0x4217, 0x4F76, 0xB7DD, 0x9F2811923839);

    virtual HRESULT get_DisplayName(BSTR* value) = 0;
    virtual HRESULT get_EntryID(BSTR* value) = 0;
    virtual HRESULT InternalSetMailUser(IUnknown* pMailUser) = 0;
    virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    virtual HRESULT get_LastModificationTime(DATE* value) = 0;
    virtual HRESULT InternalSetIMessage(IUnknown* pukMsg) = 0;
    virtual HRESULT Get_StructuredName(_tagStructuredName* pName) = 0;
    virtual HRESULT Get_Websites(SAFEARRAY** value) = 0;
    virtual HRESULT Get_StructuredPostals(SAFEARRAY** value) = 0;
    virtual HRESULT Get_Phones(SAFEARRAY** value) = 0;
    virtual HRESULT Get_Emails(SAFEARRAY** value) = 0;
    virtual HRESULT get_NickName(BSTR* value) = 0;
    virtual HRESULT Get_Events(SAFEARRAY** value) = 0;
    virtual HRESULT Get_Organization(_tagOrganization* pOrg) = 0;
    virtual HRESULT Get_Note(BOOL* pvbRTFFormat, BSTR* value) = 0;
    virtual HRESULT get_Picture(BSTR* value) = 0;
    virtual HRESULT Get_Ims(SAFEARRAY** value) = 0;
    virtual HRESULT Get_Relations(SAFEARRAY** value) = 0;
};

struct INContactGroup : IDispatch
{
    static constexpr IID iid = MakeGuid(0x215FF651, 0xF370, 0x4962, 0xA85D, 0xC19FCC877D6F);

    virtual HRESULT get_DisplayName(BSTR* value) = 0;
    virtual HRESULT get_EntryID(BSTR* value) = 0;
    virtual HRESULT InternalSetDistList(IUnknown* pDistList) = 0;
    virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    virtual HRESULT GetContacts(SAFEARRAY** pparrContactEntrys) = 0;
    virtual HRESULT AddContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    virtual HRESULT AddContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) = 0;
    virtual HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    virtual HRESULT DeleteContacts(SAFEARRAY* arrEntrys, BOOL* pvbState) = 0;
    virtual HRESULT InternalSetMAPI(BSTR bstrEntryID, BSTR bstrName, DATE dtModify,
                                    SAFEARRAY* arrContact) = 0;
    virtual HRESULT get_LastModificationTime(DATE* value) = 0;
};

struct INAddrBook : IDispatch
{
    static constexpr IID iid = MakeGuid(0x49E9FFF9, 0x977E, 0x4FA8, 0xB7A8, 0x52D63614344C);

    virtual HRESULT GetSubFolders(SAFEARRAY** pbstrSubFolders) = 0;
    virtual HRESULT GetSubAddrBook(BSTR bstrEntryID, INAddrBook** ppAddrBook) = 0;
    virtual HRESULT LocateToFirstContent(BOOL* pvbSucceeded) = 0;
    virtual HRESULT GetNextContact(INContactItem** ppContact, BOOL* pvbState) = 0;
    virtual HRESULT GetNextContactGroup(INContactGroup** ppGroup, BOOL* pvbState) = 0;
    virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    virtual HRESULT InternalSetABContainer(IUnknown* pukABContainer) = 0;
    virtual HRESULT NewContact(INPropertyContact* pContactProps, BSTR* pbstrEntryID) = 0;
    virtual HRESULT NewContactGroup(BSTR bstrGroupName, BSTR* pbstrEntryID) = 0;
    virtual HRESULT DeleteContact(BSTR bstrEntryID, BOOL* pvbState) = 0;
    virtual HRESULT DeleteContactGroup(BSTR bstrEntryID, BOOL* pvbState) = 0;
    virtual HRESULT GetContact(BSTR bstrEntryID, INContactItem** ppContact) = 0;
    virtual HRESULT Update(BSTR bstrEntryID, INPropertyContact* pProps, BOOL vbFull,
                           BOOL* pvbState) = 0;
    virtual HRESULT UpdateContactGroup(BSTR bstrEntryID, BSTR bstrNewName, BOOL* pvbState) = 0;
    virtual HRESULT GetContactGroup(BSTR bstrEntryID, INContactGroup** ppGroup) = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Get_UserProperties(_tagUserProperties* pUserProp) = 0;
};

struct INAddrBookManager : IDispatch
{
    static constexpr IID iid = MakeGuid(0xE3F81170, 0x4BA5, 0x4BA3, 0x9E7B, 0x2AE1A01DD71B);

    virtual HRESULT GetAllMailClients(SAFEARRAY** arrMailClients) = 0;
    virtual HRESULT GetDefaultMailClient(BSTR* pbstrDefaultClient) = 0;
    virtual HRESULT GetAddrBook(BSTR bstrMailClient, INAddrBook** ppAddrBook) = 0;
    virtual HRESULT GetAddrBookByType(AddrBookType type, INAddrBook** ppAddrBook) = 0;
};

// The low 16 bits of an out BOOL the server wrote.
inline bool StateIsTrue(BOOL state)
{
    return (state & 0xFFFF) != 0;
}
