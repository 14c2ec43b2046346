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
    HRESULT GetAddressesByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                                    SAFEARRAY** ppAddresses) override;
    HRESULT AddAddressToContact(LONG* plErrorID, BSTR bstrContactID, tagAddress* pAddress,
                                BSTR* pbstrAddressID) override;
    HRESULT DeleteAddressByID(LONG* plErrorID, BSTR bstrAddressID) override;
    HRESULT DeleteAddressesByContactID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT ModifyAddressByID(LONG* plErrorID, BSTR bstrAddressID, tagAddress* pAddress) override;
    HRESULT GetPhoneNumbersByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                                       SAFEARRAY** ppPhoneNumber) override;
    HRESULT AddPhoneNumberToContact(LONG* plErrorID, BSTR bstrContactID,
                                    tagPhoneNumber* pPhoneNumber,
                                    BSTR* pbstrPhoneNumberID) override;
    HRESULT DeletePhoneNumberByID(LONG* plErrorID, BSTR bstrPhoneNumberID) override;
    HRESULT DeletePhoneNumbersByContactID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT ModifyPhoneNumberByID(LONG* plErrorID, BSTR bstrPhoneNumberID,
                                  tagPhoneNumber* pPhoneNumber) override;
    HRESULT GetEmailsByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                                 SAFEARRAY** ppEmail) override;
    HRESULT AddEmailToContact(LONG* plErrorID, BSTR bstrContactID, tagEmail* pEmail,
                              BSTR* pbstrEmailID) override;
    HRESULT DeleteEmailByID(LONG* plErrorID, BSTR bstrEmailID) override;
    HRESULT DeleteEmailsByContactID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT ModifyEmailByID(LONG* plErrorID, BSTR bstrEmailID, tagEmail* pEmail) override;
    HRESULT GetWebUrlsByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                                  SAFEARRAY** ppWebUrl) override;
    HRESULT AddWebUrlToContact(LONG* plErrorID, BSTR bstrContactID, tagWebUrl* pWebUrl,
                               BSTR* pbstrWebUrlID) override;
    HRESULT DeleteWebUrlByID(LONG* plErrorID, BSTR bstrWebUrlID) override;
    HRESULT DeleteWebUrlsByContactID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT ModifyWebUrlByID(LONG* plErrorID, BSTR bstrWebUrlID, tagWebUrl* pWebUrl) override;
    HRESULT GetIMsByContactID(LONG* plErrorID, BSTR bstrContactID, LONG* plNum,
                              SAFEARRAY** ppIM) override;
    HRESULT AddIMToContact(LONG* plErrorID, BSTR bstrContactID, tagIM* pIM,
                           BSTR* pbstrIMID) override;
    HRESULT DeleteIMByID(LONG* plErrorID, BSTR bstrIMID) override;
    HRESULT DeleteIMsByContactID(LONG* plErrorID, BSTR bstrContactID) override;
    HRESULT ModifyIMByID(LONG* plErrorID, BSTR bstrIMID, tagIM* pIM) override;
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
