// The addresses, phone numbers, e-mail, web and instant-messaging addresses
// of a contact: five kinds with the same five operations, each kind a row
// of its own table holding the contact's id.

#include "server/pim/ContactAccess.h"
#include "server/pim/ContactColumns.h"

// Reads the rows of one kind that belong to a contact. The table supplies the name, the columns
// and the GUID of the record struct, so for kEmails the statement reads from [tEmail] and the
// array is made of tagEmail records.
HRESULT CContactAccess::ListSubRecords(LONG* plErrorID, const PimSubRecordTable& table,
                                       BSTR bstrContactID, LONG* plNum, SAFEARRAY** ppArray)
{
    // Both output pointers are tested here because they are written to right after.
    if (IsEmptyText(bstrContactID) || !plNum || !ppArray)
    {
        return InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppArray = nullptr;
    // The outputs already hold 0 and null at this point, so a database that fails to open leaves
    // the caller with an empty answer and not with old values.
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // Reading takes all columns, the key included, where writing takes
                            // Data(). The client needs that key to name the row in a later delete
                            // or modify. The same column map goes into the SELECT and into
                            // QueryList, so that the selected columns match the fields they fill.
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

// Adds one row of the given kind and ties it to the contact. The key is left out of the statement,
// so the new id comes from the database and goes back through pbstrID.
HRESULT CContactAccess::AddSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                     BSTR bstrContactID, const void* pRecord, BSTR* pbstrID)
{
    // pbstrID is not tested, as the place for the id is required for one kind alone;
    // AddIMToContact tests it before it calls.
    if (IsEmptyText(bstrContactID) || !pRecord)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The column list and the VALUES list must run in the same order: the
                            // contact's id first, then the data columns. ContactID is written
                            // separately because the record does not carry it, and a column map
                            // that named it as well would put it into the INSERT twice.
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

// Deletes a single row by its own id. The name of the key column is taken from columns[0], so each
// column map must keep its key in first place; another column there would make this delete, and
// ModifySubRecord, match on the wrong field.
HRESULT CContactAccess::DeleteSubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                        BSTR bstrID)
{
    // An empty id is refused before the database is opened.
    if (IsEmptyText(bstrID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The table and column names go in as plain SQL because they come from
                            // the constants in ContactColumns.h. The id comes from the client and
                            // goes in through Text, as a value.
                            return Execute(plErrorID, CPimSql(u"DELETE FROM [")
                                                          .Sql(table.name)
                                                          .Sql(u"] WHERE [")
                                                          .Sql(table.columns[0].name)
                                                          .Sql(u"] = ")
                                                          .Text(bstrID)
                                                          .Sql(u";"));
                        });
}

// Differs from DeleteSubRecord in matching on ContactID, so one call may remove several rows or
// none. With three phone numbers stored for a contact, kPhoneNumbers removes all three, while the
// contact and its addresses stay.
HRESULT CContactAccess::DeleteSubRecordsOfContact(LONG* plErrorID, const PimSubRecordTable& table,
                                                  BSTR bstrContactID)
{
    if (IsEmptyText(bstrContactID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return Execute(plErrorID, CPimSql(u"DELETE FROM [")
                                                          .Sql(table.name)
                                                          .Sql(u"] WHERE [ContactID] = ")
                                                          .Text(bstrContactID)
                                                          .Sql(u";"));
                        });
}

// Overwrites the data of one row. Neither the key nor ContactID is among the assignments, so the
// row keeps its id and stays with its contact; moving it to another contact takes a delete and an
// add.
HRESULT CContactAccess::ModifySubRecord(LONG* plErrorID, const PimSubRecordTable& table,
                                        BSTR bstrID, const void* pRecord)
{
    // The record is needed for the SET list, so null is refused along with an empty id.
    if (IsEmptyText(bstrID) || !pRecord)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // Assignments gets the whole of table.Data(), and nothing here picks
                            // out changed fields. A client that wants to change one field should
                            // start from the record as it was read.
                            return Execute(plErrorID, CPimSql(u"UPDATE [")
                                                          .Sql(table.name)
                                                          .Sql(u"] SET ")
                                                          .Assignments(pRecord, table.Data())
                                                          .Sql(u" WHERE [")
                                                          .Sql(table.columns[0].name)
                                                          .Sql(u"] = ")
                                                          .Text(bstrID)
                                                          .Sql(u";"));
                        });
}

// The interface's methods, kind by kind.
#define PIM_SUB_RECORDS(Kind, Kinds, Record, Table)                                                \
    HRESULT CContactAccess::Get##Kinds##ByContactID(LONG* plErrorID, BSTR bstrContactID,           \
                                                    LONG* plNum, SAFEARRAY** ppArray)              \
    {                                                                                              \
        return ListSubRecords(plErrorID, Table, bstrContactID, plNum, ppArray);                    \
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

// Defines four methods for each kind, 20 in all; the Add methods follow by hand. Record and Table
// on a line must belong together: ModifySubRecord takes a const void*, so pairing tagEmail with
// kPhoneNumbers would compile and then read the fields by the wrong column map.
PIM_SUB_RECORDS(Address, Addresses, tagAddress, kAddresses)
PIM_SUB_RECORDS(PhoneNumber, PhoneNumbers, tagPhoneNumber, kPhoneNumbers)
PIM_SUB_RECORDS(Email, Emails, tagEmail, kEmails)
PIM_SUB_RECORDS(WebUrl, WebUrls, tagWebUrl, kWebUrls)
PIM_SUB_RECORDS(IM, IMs, tagIM, kIMs)
#undef PIM_SUB_RECORDS

HRESULT CContactAccess::AddAddressToContact(LONG* plErrorID, BSTR bstrContactID,
                                            tagAddress* pAddress, BSTR* pbstrAddressID)
{
    // The typed parameter is the last check that the record is an address; from here on it travels
    // as const void*, with kAddresses to describe it.
    return AddSubRecord(plErrorID, kAddresses, bstrContactID, pAddress, pbstrAddressID);
}

HRESULT CContactAccess::AddPhoneNumberToContact(LONG* plErrorID, BSTR bstrContactID,
                                                tagPhoneNumber* pPhoneNumber,
                                                BSTR* pbstrPhoneNumberID)
{
    // The descriptor and the parameter type have to change together, as the compiler does not link
    // them.
    return AddSubRecord(plErrorID, kPhoneNumbers, bstrContactID, pPhoneNumber, pbstrPhoneNumberID);
}

HRESULT CContactAccess::AddEmailToContact(LONG* plErrorID, BSTR bstrContactID, tagEmail* pEmail,
                                          BSTR* pbstrEmailID)
{
    return AddSubRecord(plErrorID, kEmails, bstrContactID, pEmail, pbstrEmailID);
}

HRESULT CContactAccess::AddWebUrlToContact(LONG* plErrorID, BSTR bstrContactID, tagWebUrl* pWebUrl,
                                           BSTR* pbstrWebUrlID)
{
    return AddSubRecord(plErrorID, kWebUrls, bstrContactID, pWebUrl, pbstrWebUrlID);
}

// Tests the place for the id itself, since AddSubRecord does not. The test comes before the
// insert, so a call without that place adds no row.
HRESULT CContactAccess::AddIMToContact(LONG* plErrorID, BSTR bstrContactID, tagIM* pIM,
                                       BSTR* pbstrIMID)
{
    // Of the five, only this one wants the new id back.
    if (!pbstrIMID)
    {
        return InvalidArgument(plErrorID);
    }
    // The contact's id and the record are still unchecked here; AddSubRecord refuses an empty id
    // or a null record.
    return AddSubRecord(plErrorID, kIMs, bstrContactID, pIM, pbstrIMID);
}
