/*
 * Reads and changes the contacts of one profile, and the map table that ties contacts to groups. A
 * method checks its arguments where it needs to, builds SQL with CPimSql, and passes it to shared
 * helpers that run it and fill the caller's records or arrays. Ids and other values enter a
 * statement through Text, fixed SQL and table names through Sql. Counting and reading by index
 * share m_cache, so the count has to be asked for first. Changes that take several statements go
 * through ExecuteAll as one unit.
 */
#include "server/pim/ContactAccess.h"

#include "server/pim/ContactColumns.h"

namespace
{
// The groups of a contact: id, name and modification time.
constexpr auto kMembershipColumns =
    SelectColumns(kContactGroupColumns, {u"ContactGroupID", u"ContactGroupName", u"Modified"});
// GetContactsByContactGroupID selects only [ContactID] and reads its rows with this one-column
// list, so the contact id must stay the first entry of kContactColumns.
constexpr PimColumns kContactIdColumn = PimColumns(kContactColumns).first(1);

// The statement is left open, without a semicolon, so that callers can add to it: GetContactByID
// appends an AND condition, the others just close it.
CPimSql ContactQuery(std::u16string_view profileID)
{
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kContactColumns)
                         .Sql(u" FROM [tContact] WHERE [ProfileID] = ")
                         .Text(profileID));
}

// The values must follow the column list, group before contact, which is the reverse of the
// parameters. Nothing here looks for an existing row with the same pair; whether a second one is
// accepted is up to the table.
CPimSql MembershipInsert(BSTR bstrContactID, BSTR bstrContactGroupID)
{
    return std::move(
        CPimSql(u"INSERT INTO [tContactGroupMap] ([ContactGroupID], [ContactID]) VALUES(")
            .Text(bstrContactGroupID)
            .Sql(u", ")
            .Text(bstrContactID)
            .Sql(u");"));
}

// Despite its name this is a DELETE. It removes the contact's rows in the map table and leaves
// both the contact and the groups in place.
CPimSql MembershipsOfContact(BSTR bstrContactID)
{
    return std::move(CPimSql(u"DELETE FROM [tContactGroupMap] WHERE [ContactID] = ")
                         .Text(bstrContactID)
                         .Sql(u";"));
}
} // namespace

HRESULT CContactAccess::GetNumOfContacts(LONG* plErrorID, LONG* plNumOfContacts)
{
    // The query is passed as a lambda, so the profile id is read when CountRecords calls it.
    return CountRecords(
        plErrorID, m_cache, [this] { return std::move(ContactQuery(m_strProfileID).Sql(u";")); },
        kContactColumns, plNumOfContacts);
}

HRESULT CContactAccess::GetContactByIndex(LONG* plErrorID, LONG lIndex,
                                          tagContactInfo* pContactInfo)
{
    // RecordAt gets no query, only the cache that GetNumOfContacts hands to CountRecords. A caller
    // therefore asks for the number first and then walks the indexes; lIndex is not checked here.
    return RecordAt(plErrorID, m_cache, lIndex, pContactInfo);
}

HRESULT CContactAccess::GetAllContacts(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppContactInfo)
{
    // This list does not touch m_cache, so it can be fetched in the middle of a walk by index
    // without disturbing it.
    return ListRecords<tagContactInfo>(
        plErrorID, [this] { return std::move(ContactQuery(m_strProfileID).Sql(u";")); },
        kContactColumns, plNum, ppContactInfo);
}

// The query yields only contact ids, so the other fields of the returned records hold nothing from
// the database; GetContactByID reads a full record.
HRESULT CContactAccess::GetContactsByContactGroupID(LONG* plErrorID, BSTR bstrContactGroupID,
                                                    LONG* plNum, SAFEARRAY** ppContactInfo)
{
    // Refused arguments leave the outputs untouched. Once they pass, the count and array are
    // cleared before the database is used, so a failure there leaves no stale values behind.
    if (IsEmptyText(bstrContactGroupID) || !plNum || !ppContactInfo)
    {
        return InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppContactInfo = nullptr;
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The join gives one row for each map row, so a contact mapped twice
                            // to the group is listed twice. The profile is matched on the
                            // contact's side.
                            return QueryList<tagContactInfo>(
                                plErrorID,
                                CPimSql(u"SELECT [tContact].[ContactID] FROM [tContact] INNER JOIN "
                                        u"[tContactGroupMap] ON "
                                        u"[tContact].[ContactID] = [tContactGroupMap].[ContactID] "
                                        u"WHERE [tContact].[ProfileID] = ")
                                    .Text(m_strProfileID)
                                    .Sql(u" AND [tContactGroupMap].[ContactGroupID] = ")
                                    .Text(bstrContactGroupID)
                                    .Sql(u";"),
                                kContactIdColumn, plNum, ppContactInfo);
                        });
}

HRESULT CContactAccess::GetContactGroupsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                    LONG* plNum, SAFEARRAY** ppContactGroupInfo)
{
    if (IsEmptyText(bstrContactID) || !plNum || !ppContactGroupInfo)
    {
        return InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppContactGroupInfo = nullptr;
    return WithDatabase(
        plErrorID,
        [&]
        {
            // [ContactGroupID] exists in both joined tables, so the columns need the table prefix
            // to be unambiguous. The same column list builds the SELECT and reads the rows, which
            // keeps the two in step. Here the profile is matched on the group's side.
            return QueryList<tagContactGroupInfo>(
                plErrorID,
                CPimSql(u"SELECT ")
                    .Columns(kMembershipColumns, u"[tContactGroup].")
                    .Sql(
                        u" FROM [tContactGroup] INNER JOIN [tContactGroupMap] ON "
                        u"[tContactGroup].[ContactGroupID] = "
                        u"[tContactGroupMap].[ContactGroupID] WHERE [tContactGroup].[ProfileID] = ")
                    .Text(m_strProfileID)
                    .Sql(u" AND [tContactGroupMap].[ContactID] = ")
                    .Text(bstrContactID)
                    .Sql(u";"),
                kMembershipColumns, plNum, ppContactGroupInfo);
        });
}

HRESULT CContactAccess::AddContactToContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                 BSTR bstrContactGroupID, VARIANT_BOOL bMultiple)
{
    // VARIANT_TRUE adds one more membership; anything else makes the group
    // the contact's only one (none for an empty group id).
    const bool addOne = bMultiple == VARIANT_TRUE;
    // An empty group id is an error only when adding. VARIANT_TRUE is -1, so a caller that passes
    // 1 gets the replacing path, and the contact's other memberships are dropped.
    if (IsEmptyText(bstrContactID) || (addOne && IsEmptyText(bstrContactGroupID)))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            if (addOne)
                            {
                                return Execute(plErrorID,
                                               MembershipInsert(bstrContactID, bstrContactGroupID));
                            }
                            if (IsEmptyText(bstrContactGroupID))
                            {
                                return Execute(plErrorID, MembershipsOfContact(bstrContactID));
                            }
                            // The delete must come first, since in the other order it would remove
                            // the new membership too. Running both through ExecuteAll keeps the
                            // old memberships if the insert fails.
                            return ExecuteAll(plErrorID, MembershipsOfContact(bstrContactID),
                                              MembershipInsert(bstrContactID, bstrContactGroupID));
                        });
}

HRESULT CContactAccess::RemoveContactFromContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                      BSTR bstrContactGroupID)
{
    if (IsEmptyText(bstrContactID) || IsEmptyText(bstrContactGroupID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // Both ids must match, so the contact's other groups stay. If the pair
                            // was stored more than once, all its rows go.
                            return Execute(
                                plErrorID,
                                CPimSql(u"DELETE FROM [tContactGroupMap] WHERE [ContactGroupID] = ")
                                    .Text(bstrContactGroupID)
                                    .Sql(u" AND [ContactID] = ")
                                    .Text(bstrContactID)
                                    .Sql(u";"));
                        });
}

HRESULT CContactAccess::AddContact(LONG* plErrorID, tagContactInfo* pContactInfo,
                                   BSTR* pbstrContactID)
{
    if (!pContactInfo)
    {
        return InvalidArgument(plErrorID);
    }
    // Only a null record is refused above; pbstrContactID is passed on unchecked. The row's
    // profile comes from this object.
    return InsertForProfile(plErrorID, u"tContact", m_strProfileID, pContactInfo, kContactData,
                            {u"Modified"}, pbstrContactID);
}

HRESULT CContactAccess::DeleteContactByID(LONG* plErrorID, BSTR bstrContactID)
{
    if (IsEmptyText(bstrContactID))
    {
        return InvalidArgument(plErrorID);
    }
    // What hangs off the contact goes with it, in one transaction.
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // Each statement finds its rows by the contact id itself, so their
                            // order does not matter here, unlike in DeleteAllContacts. The id
                            // alone decides; the profile is not compared.
                            std::vector<CPimSql> statements;
                            statements.push_back(
                                std::move(CPimSql(u"DELETE FROM [tContact] WHERE [ContactID] = ")
                                              .Text(bstrContactID)
                                              .Sql(u";")));
                            for (const PimSubRecordTable* table : kSubRecordTables)
                            {
                                // A table name cannot be a quoted text value, so it goes in
                                // through Sql, inside the brackets; the names come from the fixed
                                // list kSubRecordTables.
                                statements.push_back(std::move(CPimSql(u"DELETE FROM [")
                                                                   .Sql(table->name)
                                                                   .Sql(u"] WHERE [ContactID] = ")
                                                                   .Text(bstrContactID)
                                                                   .Sql(u";")));
                            }
                            statements.push_back(MembershipsOfContact(bstrContactID));
                            return ExecuteAll(plErrorID, statements);
                        });
}

HRESULT CContactAccess::DeleteAllContacts(LONG* plErrorID)
{
    return WithDatabase(
        plErrorID,
        [&]
        {
            // The profile's sub-records and memberships are found through its
            // contacts, so they go first; all of it in one transaction.
            CPimSql ofProfile(
                u" WHERE [ContactID] IN (SELECT [ContactID] FROM [tContact] WHERE [ProfileID] = ");
            // This closes both the subquery and the statement, so the deletes that reuse this tail
            // add no semicolon of their own.
            ofProfile.Text(m_strProfileID).Sql(u");");
            std::vector<CPimSql> statements;
            for (const PimSubRecordTable* table : kSubRecordTables)
            {
                // The tail begins with a space, which parts it from the bracketed table name. Its
                // profile id has already been put in by Text, so the finished tail is added as
                // plain SQL.
                statements.push_back(std::move(
                    CPimSql(u"DELETE FROM [").Sql(table->name).Sql(u"]").Sql(ofProfile.Get())));
            }
            statements.push_back(
                std::move(CPimSql(u"DELETE FROM [tContactGroupMap]").Sql(ofProfile.Get())));
            // Were this to run earlier, the subqueries above would find no contacts, and the
            // sub-records and memberships would stay behind as orphans.
            statements.push_back(std::move(CPimSql(u"DELETE FROM [tContact] WHERE [ProfileID] = ")
                                               .Text(m_strProfileID)
                                               .Sql(u";")));
            return ExecuteAll(plErrorID, statements);
        });
}

HRESULT CContactAccess::ModifyContactByID(LONG* plErrorID, BSTR bstrContactID,
                                          tagContactInfo* pContactInfo)
{
    // No argument is checked here; a null record or an empty id goes to UpdateWhere as it is. The
    // columns are the same kContactData that AddContact writes, so a field added there takes part
    // in both.
    return UpdateWhere(plErrorID, u"tContact", pContactInfo, kContactData, true, u"ContactID",
                       bstrContactID);
}

HRESULT CContactAccess::GetContactByID(LONG* plErrorID, BSTR bstrContactID,
                                       tagContactInfo* pContactInfo)
{
    if (IsEmptyText(bstrContactID) || !pContactInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The profile condition stays in force, so the id of a contact in
                            // another profile matches no row.
                            return QueryRecord(plErrorID,
                                               ContactQuery(m_strProfileID)
                                                   .Sql(u" AND [ContactID] = ")
                                                   .Text(bstrContactID)
                                                   .Sql(u";"),
                                               kContactColumns, pContactInfo);
                        });
}

HRESULT CContactAccess::ExistContact(LONG* plErrorID, BSTR bstrContactID, VARIANT_BOOL* pvbFound)
{
    // The helper is given the table, column and id but no profile id, unlike the query in
    // GetContactByID.
    return AnswerExists(plErrorID, u"tContact", u"ContactID", bstrContactID, pvbFound);
}
