/*
 * Declares the binary contract for reading contacts from the address book and writing them back.
 * An item is read through INContactItem and the changes are handed over through INPropertyContact,
 * with the same records on both sides. A name or organization passes as a pointer to one record,
 * while repeating data such as phones travels in a SAFEARRAY. Failures come back as HRESULT
 * values.
 */
#pragma once

// The address-book server's contact interfaces and records as the contact
// conversion compiles against them: the type library RolodeckLib 1.0, its
// contact item (read) and property contact (written), and the records of
// the data kinds. The layouts and slot orders are the server's; the server
// registers the records' descriptors when it is loaded.

#include "platform/base/time.h"
#include "platform/com/dispatch.h"
#include "platform/com/record_info.h"
#include "platform/com/safearray.h"

// COM finds a record's descriptor by library id, library version and record GUID together, so this
// id has to match the library that defines the records.
inline constexpr GUID LIBID_RolodeckLib =
    MakeGuid(0xEF22A1C7, 0x7016, 0x4749, 0x86E0, 0xD1F4483A577E);
inline constexpr CLSID CLSID_NPropertyContact =
    MakeGuid(0x610553FF, 0x38FD, 0x4DBE, 0x838A, 0x729F9336C276);

// Field order and types are the memory layout shared with the server, so inserting or moving a
// field shifts every later one. With 64-bit pointers and natural alignment, the 4-byte LONG is
// followed by 4 bytes of padding and sDisplayName starts at offset 8.
struct _tagStructuredName
{
    LONG bIsPrimary;
    BSTR sDisplayName;
    BSTR sFamilyName;
    BSTR sGivenName;
    BSTR sMiddleName;
    BSTR sPhoneticFamilyName;
    BSTR sPhoneticGivenName;
    BSTR sPhoneticMiddleName;
    BSTR sPrefix;
    BSTR sSuffix;
};

// Here the two LONGs fill 8 bytes, so sUrl starts at offset 8 without padding on 64-bit builds.
struct _tagWebsite
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sUrl;
    BSTR sLabel;
};

struct _tagStructuredPostal
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sCity;
    BSTR sCountry;
    BSTR sFormattedAddress;
    BSTR sNeighborhood;
    BSTR sPoBox;
    BSTR sPostCode;
    BSTR sRegion;
    BSTR sStreet;
    BSTR sLabel;
};

struct _tagPhone
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sNumber;
    BSTR sLabel;
};

struct _tagEmail
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sEmailAddr;
    BSTR sEmailAddrType;
    BSTR sLabel;
};

struct _tagEvent
{
    LONG bIsPrimary;
    LONG lType;
    // An OLE DATE is a double that counts days from 30 December 1899, with the time of day as the
    // fraction: 1.5 is noon on 31 December 1899.
    DATE dtStartDate;
    BSTR sLabel;
};

// A contact has one organization record, passed by pointer like the name, so neither has a GUID
// among the array GUIDs below.
struct _tagOrganization
{
    LONG bIsPrimary;
    BSTR sCompany;
    BSTR sDepartment;
    BSTR sJobDescription;
    BSTR sOfficeLocation;
    BSTR sPhoneticName;
    BSTR sSymbol;
    BSTR sTitle;
    BSTR sLabel;
};

struct _tagIM
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sCustomProtocol;
    BSTR sData;
    BSTR sLabel;
};

struct _tagRelation
{
    LONG bIsPrimary;
    LONG lType;
    BSTR sName;
    BSTR sLabel;
};

// The record GUIDs of the arrays.
inline constexpr GUID GUID_tagEmail = MakeGuid(0x6722F71D, 0xE743, 0x43E4, 0x8C30, 0x1C554D109BD8);
// A record array's GUID must belong to its element type, since the descriptor found through it
// gives the element size and the positions of the strings to free.
inline constexpr GUID GUID_tagWebsite =
    MakeGuid(0xFD5CE1EB, 0xA7B9, 0x4C09, 0x93E7, 0xC463B257A801);
inline constexpr GUID GUID_tagPhone = MakeGuid(0x74C12231, 0x14DF, 0x4AB1, 0xAF9B, 0x442C6188F59B);
inline constexpr GUID GUID_tagEvent = MakeGuid(0xDEA50CF4, 0x31D5, 0x4A37, 0xB4A4, 0x734C73308730);
inline constexpr GUID GUID_tagStructuredPostal =
    MakeGuid(0xF9E326EF, 0xBE2B, 0x4A70, 0x9410, 0x8350B6A2A48E);
inline constexpr GUID GUID_tagIM = MakeGuid(0x2903D40C, 0x2DF5, 0x4F9E, 0xA369, 0x131151DA83A1);
inline constexpr GUID GUID_tagRelation =
    MakeGuid(0x099C03B2, 0xFCAC, 0x43F4, 0xB5EA, 0x2E6A237D9FE4);

// Calls go by vtable slot. After the seven methods of IUnknown and IDispatch, get_DisplayName is
// slot 7 counted from 0 and Get_StructuredName is slot 13, so a method may not be added, removed
// or moved. By COM convention the caller frees the strings and arrays it receives.
struct INContactItem : IDispatch
{
    static constexpr IID iid = MakeGuid(0x9238EE78, 0x4217, 0x4F76, 0xB7DD, 0x9F2811923839);

    virtual HRESULT get_DisplayName(BSTR* pVal) = 0;
    virtual HRESULT get_EntryID(BSTR* pVal) = 0;
    virtual HRESULT InternalSetMailUser(IUnknown* pMailUser) = 0;
    virtual HRESULT InternalInit(BOOL* pvbState) = 0;
    // VersionInBook turns this time into the version number that a write returns.
    virtual HRESULT get_LastModificationTime(DATE* pVal) = 0;
    virtual HRESULT InternalSetIMessage(IUnknown* pukMsg) = 0;
    virtual HRESULT Get_StructuredName(_tagStructuredName* pName) = 0;
    virtual HRESULT Get_Websites(SAFEARRAY** pVal) = 0;
    virtual HRESULT Get_StructuredPostals(SAFEARRAY** pVal) = 0;
    virtual HRESULT Get_Phones(SAFEARRAY** pVal) = 0;
    virtual HRESULT Get_Emails(SAFEARRAY** pVal) = 0;
    virtual HRESULT get_NickName(BSTR* pVal) = 0;
    virtual HRESULT Get_Events(SAFEARRAY** pVal) = 0;
    virtual HRESULT Get_Organization(_tagOrganization* pOrg) = 0;
    virtual HRESULT Get_Note(BOOL* pvbRTFFormat, BSTR* pVal) = 0;
    virtual HRESULT get_Picture(BSTR* pVal) = 0;
    virtual HRESULT Get_Ims(SAFEARRAY** pVal) = 0;
    virtual HRESULT Get_Relations(SAFEARRAY** pVal) = 0;
};

// The same slot rule holds here. Set_ methods take arrays and strings as input, which under COM
// convention stay the caller's to free.
struct INPropertyContact : IDispatch
{
    static constexpr IID iid = MakeGuid(0xAF254E38, 0x1FC3, 0x47C4, 0x8A03, 0x6AD75BE7C93E);

    virtual HRESULT put_Categories(BSTR newVal) = 0;
    virtual HRESULT Set_StructuredName(_tagStructuredName* pName) = 0;
    virtual HRESULT Set_Websites(SAFEARRAY* pWebsite) = 0;
    virtual HRESULT Set_StructuredPostals(SAFEARRAY* pPostal) = 0;
    virtual HRESULT Set_Phones(SAFEARRAY* pPhones) = 0;
    virtual HRESULT Set_Emails(SAFEARRAY* pEmails) = 0;
    virtual HRESULT put_NickName(BSTR newVal) = 0;
    virtual HRESULT Set_Events(SAFEARRAY* pEvents) = 0;
    virtual HRESULT Set_Organization(_tagOrganization* pOrg) = 0;
    virtual HRESULT put_Note(BSTR newVal) = 0;
    virtual HRESULT get_Picture(BSTR* pVal) = 0;
    virtual HRESULT put_Picture(BSTR newVal) = 0;
    virtual HRESULT InternalSetPropInterface(IUnknown* pukMAPIProp) = 0;
    virtual HRESULT InternalGetPropsValue(ULONG ulReservationCount, ULONG* pulCount,
                                          LONGLONG* pllPropsValue) = 0;
    virtual HRESULT InternalFreePropsValue(ULONG ulCount, ULONGLONG llPropsValue) = 0;
    virtual HRESULT Set_Ims(SAFEARRAY* pIm) = 0;
    virtual HRESULT Set_Relations(SAFEARRAY* pRelation) = 0;
    virtual HRESULT get_NoteRTF(BSTR* pVal) = 0;
    virtual HRESULT put_NoteRTF(BSTR newVal) = 0;
    virtual HRESULT get_IsOnlyGroupChanged(BOOL* pVal) = 0;
    virtual HRESULT put_IsOnlyGroupChanged(BOOL newVal) = 0;
    virtual HRESULT Set_Groups(SAFEARRAY* arrEntrys) = 0;
    virtual HRESULT Get_Groups(SAFEARRAY** parrEntrys) = 0;
};
