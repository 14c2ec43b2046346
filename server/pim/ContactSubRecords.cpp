// The addresses, phone numbers, e-mail, web and instant-messaging addresses
// of a contact: five kinds with the same five operations, each kind a row
// of its own table holding the contact's id.

#include "server/pim/ContactAccess.h"
#include "server/pim/ContactColumns.h"

HRESULT CContactAccess::ListSubRecords(LONG* plErrorID, const PimSubRecordTable& table,
                                       BSTR bstrContactID, LONG* plNum, SAFEARRAY** ppArray)
{
    if (IsEmptyText(bstrContactID) || !plNum || !ppArray)
    {
        return InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppArray = nullptr;
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return QueryList(plErrorID,
                                             CPimSql(u"SELECT ")
                                                 .Columns(table.columns)
                                                 .Sql(u" FROM [")
                                                 .Sql(table.name)
                                                 .Sql(u"] WHERE [ContactID] = ")
                                                 .Text(bstrContactID)
                                                 .Sql(u";"),
                                             table.recordGuid, table.columns, plNum, ppArray);
                        });
}

HRESULT CContactAccess::AddSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                     BSTR bstrContactID, const void* pRecord, BSTR* pbstrID)
{
    if (IsEmptyText(bstrContactID) || !pRecord || (table.idRequired && !pbstrID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return Execute(plErrorID,
                                           CPimSql(u"INSERT INTO [")
                                               .Sql(table.name)
                                               .Sql(u"] ([ContactID], ")
                                               .Columns(table.Data())
                                               .Sql(u") VALUES(")
                                               .Text(bstrContactID)
                                               .Sql(u", ")
                                               .Values(pRecord, table.Data())
                                               .Sql(u");"),
                                           pbstrID);
                        });
}

HRESULT CContactAccess::DeleteSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                        BSTR bstrID)
{
    return DeleteWhere(plErrorID, table.name, table.columns[0].name, bstrID);
}

HRESULT CContactAccess::DeleteSubRecordsOfContact(LONG* plErrorID, const PimSubRecordTable& table,
                                                  BSTR bstrContactID)
{
    return DeleteWhere(plErrorID, table.name, u"ContactID", bstrContactID);
}

HRESULT CContactAccess::ModifySubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                        BSTR bstrID, const void* pRecord)
{
    return UpdateWhere(plErrorID, table.name, pRecord, table.Data(), false, table.columns[0].name,
                       bstrID);
}

// The interface's methods, kind by kind.
#define PIM_SUB_RECORDS(Kind, Kinds, Record, Table)                                                \
    HRESULT CContactAccess::Get##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID,           \
                                                    LONG* plNum, SAFEARRAY** ppArray)              \
    {                                                                                              \
        return ListSubRecords(plErrorID, Table, bstrContactID, plNum, ppArray);                    \
    }                                                                                              \
    HRESULT CContactAccess::Add##Kind##ToContact(LONG* plErrorID, BSTR bstrContactID,              \
                                                 Record* pRecord, BSTR* pbstrID)                   \
    {                                                                                              \
        return AddSubRecord(plErrorID, Table, bstrContactID, pRecord, pbstrID);                    \
    }                                                                                              \
    HRESULT CContactAccess::Delete##Kind##ByID(LONG* plErrorID, BSTR bstrID)                       \
    {                                                                                              \
        return DeleteSubRecord(plErrorID, Table, bstrID);                                          \
    }                                                                                              \
    HRESULT CContactAccess::Delete##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID)        \
    {                                                                                              \
        return DeleteSubRecordsOfContact(plErrorID, Table, bstrContactID);                         \
    }                                                                                              \
    HRESULT CContactAccess::Modify##Kind##ByID(LONG* plErrorID, BSTR bstrID, Record* pRecord)      \
    {                                                                                              \
        return ModifySubRecord(plErrorID, Table, bstrID, pRecord);                                 \
    }

PIM_SUB_RECORDS(Address, Addresses, tagAddress, kAddresses)
PIM_SUB_RECORDS(PhoneNumber, PhoneNumbers, tagPhoneNumber, kPhoneNumbers)
PIM_SUB_RECORDS(Email, Emails, tagEmail, kEmails)
PIM_SUB_RECORDS(WebUrl, WebUrls, tagWebUrl, kWebUrls)
PIM_SUB_RECORDS(IM, IMs, tagIM, kIMs)
#undef PIM_SUB_RECORDS
