/*
 * Declares the COM object through which clients read and change a profile's contacts. Its methods
 * report through the returned HRESULT and through plErrorID, which comes first in each parameter
 * list. The calls on sub-records are declared by one macro and end in five private helpers, which
 * take a PimSubRecordTable naming the table and its columns. An operation common to the kinds
 * therefore has its SQL in one helper, with a thin typed method on top for each kind.
 */
#pragma once

// The contacts of one profile (table tContact), with their addresses, phone
// numbers, e-mail, web and instant-messaging addresses (one table each,
// tied to the contact by its id) and their memberships in contact groups.
// GetNumOfContacts fills a cache from which GetContactByIndex answers;
// changes go straight to the database and leave the cache as it was. The
// sub-record methods work by ids alone.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

// The class uses this type by reference alone, so a forward declaration is enough and the column
// maps stay out of this header. Code that calls the helpers below needs the full definition.
struct PimSubRecordTable;

class CContactAccess : public CPimProfileDataAccess<
                           platform::com::DispatchImpl<IContactAccess, kContactAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IContactAccess, platform::com::Via<IDispatch, IContactAccess>>;

    CContactAccess() { SendTrace("CContactAccess::CContactAccess.[ENTER]"); }
    ~CContactAccess() { SendTrace("CContactAccess::~CContactAccess.[ENTER]"); }

    [[nodiscard]] HRESULT GetNumOfContacts(LONG* plErrorID, LONG* plNumOfContacts) override;
    [[nodiscard]] HRESULT GetContactByIndex(LONG* plErrorID, LONG lIndex,
                                            tagContactInfo* pContactInfo) override;
    // By the COM rules for out parameters, the array that comes back belongs to the caller, who
    // destroys it; the same goes for the other SAFEARRAY results.
    [[nodiscard]] HRESULT GetAllContacts(LONG* plErrorID, LONG* plNum,
                                         SAFEARRAY** ppContactInfo) override;
    [[nodiscard]] HRESULT GetContactsByContactGroupID(LONG* plErrorID, BSTR bstrContactGroupID,
                                                      LONG* plNum,
                                                      SAFEARRAY** ppContactInfo) override;
    [[nodiscard]] HRESULT GetContactGroupsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                      LONG* plNum,
                                                      SAFEARRAY** ppContactGroupInfo) override;
    [[nodiscard]] HRESULT AddContactToContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                   BSTR bstrContactGroupID,
                                                   VARIANT_BOOL bMultiple) override;
    [[nodiscard]] HRESULT RemoveContactFromContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                        BSTR bstrContactGroupID) override;
    [[nodiscard]] HRESULT AddContact(LONG* plErrorID, tagContactInfo* pContactInfo,
                                     BSTR* pbstrContactID) override;
    [[nodiscard]] HRESULT DeleteContactByID(LONG* plErrorID, BSTR bstrContactID) override;
    [[nodiscard]] HRESULT DeleteAllContacts(LONG* plErrorID) override;
    [[nodiscard]] HRESULT ModifyContactByID(LONG* plErrorID, BSTR bstrContactID,
                                            tagContactInfo* pContactInfo) override;
    // The five sub-record kinds; AddXToContact methods are written out, as
    // they differ in what they require.
#define PIM_SUB_RECORD_METHODS(Kind, Kinds, Record)                                                \
    [[nodiscard]] HRESULT Get##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID,             \
                                                  LONG* plNum, SAFEARRAY** ppArray) override;      \
    [[nodiscard]] HRESULT Add##Kind##ToContact(LONG* plErrorID, BSTR bstrContactID,                \
                                               Record* pRecord, BSTR* pbstrID) override;           \
    [[nodiscard]] HRESULT Delete##Kind##ByID(LONG* plErrorID, BSTR bstrID) override;               \
    [[nodiscard]] HRESULT Delete##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID)          \
        override;                                                                                  \
    [[nodiscard]] HRESULT Modify##Kind##ByID(LONG* plErrorID, BSTR bstrID, Record* pRecord)        \
        override;
    // Each line declares five overrides. The first gives GetAddressesByContactID,
    // AddAddressToContact, DeleteAddressByID, DeleteAddressesByContactID and ModifyAddressByID.
    // The plural is an argument of its own because adding an s would not turn Address into
    // Addresses.
    PIM_SUB_RECORD_METHODS(Address, Addresses, tagAddress)
    PIM_SUB_RECORD_METHODS(PhoneNumber, PhoneNumbers, tagPhoneNumber)
    PIM_SUB_RECORD_METHODS(Email, Emails, tagEmail)
    PIM_SUB_RECORD_METHODS(WebUrl, WebUrls, tagWebUrl)
    PIM_SUB_RECORD_METHODS(IM, IMs, tagIM)
#undef PIM_SUB_RECORD_METHODS
    [[nodiscard]] HRESULT GetContactByID(LONG* plErrorID, BSTR bstrContactID,
                                         tagContactInfo* pContactInfo) override;
    [[nodiscard]] HRESULT ExistContact(LONG* plErrorID, BSTR bstrContactID,
                                       VARIANT_BOOL* pvbFound) override;

private:
    // The five sub-record kinds share their five operations.
    [[nodiscard]] HRESULT ListSubRecords(LONG* plErrorID, const PimSubRecordTable& table,
                                         BSTR bstrContactID, LONG* plNum, SAFEARRAY** ppArray);
    // pRecord has lost its type, so the compiler cannot tell whether it fits the table. The caller
    // must pass the struct that the table's columns describe, as the values are taken from it by
    // those columns.
    [[nodiscard]] HRESULT AddSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                       BSTR bstrContactID, const void* pRecord, BSTR* pbstrID);
    // bstrID is the sub-record's own id, compared with the first column of the table, and not the
    // contact's id.
    [[nodiscard]] HRESULT DeleteSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                          BSTR bstrID);
    // Clears one kind for the contact; its rows in the other four tables stay.
    [[nodiscard]] HRESULT DeleteSubRecordsOfContact(LONG* plErrorID, const PimSubRecordTable& table,
                                                    BSTR bstrContactID);
    [[nodiscard]] HRESULT ModifySubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                          BSTR bstrID, const void* pRecord);

    // Holds the contacts as the last GetNumOfContacts found them. After an AddContact the new
    // contact has no index here until the count is taken again.
    CPimRecordCache<tagContactInfo> m_cache;
};
