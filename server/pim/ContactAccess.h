#pragma once

// The contacts of one profile (table tContact), with their addresses, phone
// numbers, e-mail, web and instant-messaging addresses (one table each,
// tied to the contact by its id) and their memberships in contact groups.
// GetNumOfContacts fills a cache from which GetContactByIndex answers;
// changes go straight to the database and leave the cache as it was. The
// sub-record methods work by ids alone.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

struct PimSubRecordTable;

class CContactAccess : public CPimProfileDataAccess<
                           platform::com::DispatchImpl<IContactAccess, kContactAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IContactAccess, platform::com::Via<IDispatch, IContactAccess>>;

    CContactAccess() { SendTrace("CContactAccess::CContactAccess.[ENTER]"); }
    ~CContactAccess() { SendTrace("CContactAccess::~CContactAccess.[ENTER]"); }

    HRESULT GetNumOfContacts(LONG* plErrorID, LONG* plNumOfContacts) override;
    HRESULT GetContactByIndex(LONG* plErrorID, LONG lIndex, tagContactInfo* pContactInfo) override;
    HRESULT GetAllContacts(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppContactInfo) override;
    HRESULT GetContactsByContactGroupID(LONG* plErrorID, BSTR bstrContactGroupID, LONG* plNum,
                                        SAFEARRAY** ppContactInfo) override;
    HRESULT GetContactGroupsByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                                        SAFEARRAY** ppContactGroupInfo) override;
    HRESULT AddContactToContactGroup(LONG* plErrorID, BSTR bstrContactID, BSTR bstrContactGroupID,
                                     VARIANT_BOOL bMultiple) override;
    HRESULT RemoveContactFromContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                          BSTR bstrContactGroupID) override;
    HRESULT AddContact(LONG* plErrorID, tagContactInfo* pContactInfo,
                       BSTR* pbstrContactID) override;
    HRESULT DeleteContactByID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT DeleteAllContacts(LONG* plErrorID) override;
    HRESULT ModifyContactByID(LONG* plErrorID, BSTR bstrContactID,
                              tagContactInfo* pContactInfo) override;
    // The five sub-record kinds; AddXToContact methods are written out, as
    // they differ in what they require.
#define PIM_SUB_RECORD_METHODS(Kind, Kinds, Record)                                                \
    HRESULT Get##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,              \
                                    SAFEARRAY** ppArray) override;                                 \
    HRESULT Add##Kind##ToContact(LONG* plErrorID, BSTR bstrContactID, Record* pRecord,             \
                                 BSTR* pbstrID) override;                                          \
    HRESULT Delete##Kind##ByID(LONG* plErrorID, BSTR bstrID) override;                             \
    HRESULT Delete##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID) override;              \
    HRESULT Modify##Kind##ByID(LONG* plErrorID, BSTR bstrID, Record* pRecord) override;
    PIM_SUB_RECORD_METHODS(Address, Addresses, tagAddress)
    PIM_SUB_RECORD_METHODS(PhoneNumber, PhoneNumbers, tagPhoneNumber)
    PIM_SUB_RECORD_METHODS(Email, Emails, tagEmail)
    PIM_SUB_RECORD_METHODS(WebUrl, WebUrls, tagWebUrl)
    PIM_SUB_RECORD_METHODS(IM, IMs, tagIM)
#undef PIM_SUB_RECORD_METHODS
    HRESULT GetContactByID(LONG* plErrorID, BSTR bstrContactID,
                           tagContactInfo* pContactInfo) override;
    HRESULT ExistContact(LONG* plErrorID, BSTR bstrContactID, VARIANT_BOOL* pvbFound) override;

private:
    // The five sub-record kinds share their five operations.
    HRESULT ListSubRecords(LONG* plErrorID, const PimSubRecordTable& table, BSTR bstrContactID,
                           LONG* plNum, SAFEARRAY** ppArray);
    HRESULT AddSubRecord(LONG* plErrorID, const PimSubRecordTable& table, BSTR bstrContactID,
                         const void* pRecord, BSTR* pbstrID);
    HRESULT DeleteSubRecord(LONG* plErrorID, const PimSubRecordTable& table, BSTR bstrID);
    HRESULT DeleteSubRecordsOfContact(LONG* plErrorID, const PimSubRecordTable& table,
                                      BSTR bstrContactID);
    HRESULT ModifySubRecord(LONG* plErrorID, const PimSubRecordTable& table, BSTR bstrID,
                            const void* pRecord);

    CPimRecordCache<tagContactInfo> m_cache;
};
