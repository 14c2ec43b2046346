/*
 * Turns calls on contact groups into SQL over tContactGroup and its membership table
 * tContactGroupMap. The three read methods share GroupQuery as their source, two of them by way of
 * the cache. Arguments are checked before any database work starts, and the helpers of the base
 * class then open the database, run the statement and report the error. Both deletes touch two
 * tables and so hand their statements to ExecuteAll together.
 */
#include "server/pim/ContactGroupAccess.h"

namespace
{
// What a client writes: the name and the flag.
constexpr PimColumns kGroupData = PimColumns(kContactGroupColumns).subspan(1, 2);
} // namespace

// Builds the text and runs nothing. It asks for no order, so the sequence of the groups is
// whatever the database returns.
CPimSql CContactGroupAccess::GroupQuery() const
{
    // The chained calls give back a reference to the temporary, so the result is moved into the
    // return value before the temporary ends at the semicolon.
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kContactGroupColumns)
                         .Sql(u" FROM [tContactGroup] WHERE [ProfileID] = ")
                         .Text(m_strProfileID)
                         .Sql(u";"));
}

HRESULT CContactGroupAccess::GetNumOfContactGroups(LONG* plErrorID, LONG* plNumOfContactGroups)
{
    // The column map passed here is the one GroupQuery writes into its SELECT; the two must stay
    // the same for rows to land in the right fields.
    return CountRecords(
        plErrorID, m_cache, [this] { return GroupQuery(); }, kContactGroupColumns,
        plNumOfContactGroups);
}

HRESULT CContactGroupAccess::GetContactGroupByIndex(LONG* plErrorID, LONG lIndex,
                                                    tagContactGroupInfo* pContactGroupInfo)
{
    return RecordAt(plErrorID, m_cache, lIndex, pContactGroupInfo);
}

HRESULT CContactGroupAccess::GetAllContactGroups(LONG* plErrorID, LONG* plNum,
                                                 SAFEARRAY** ppContactGroupInfo)
{
    // The cache is not passed, so this call neither reads nor refreshes what
    // GetContactGroupByIndex sees.
    return ListRecords<tagContactGroupInfo>(
        plErrorID, [this] { return GroupQuery(); }, kContactGroupColumns, plNum,
        ppContactGroupInfo);
}

HRESULT CContactGroupAccess::AddContactGroup(LONG* plErrorID,
                                             tagContactGroupInfo* pContactGroupInfo,
                                             BSTR* pbstrContactGroupID)
{
    // The null test has to stand first, since the name is read through the pointer.
    if (!pContactGroupInfo || IsEmptyText(pContactGroupInfo->bstrContactGroupName))
    {
        return InvalidArgument(plErrorID);
    }
    // kGroupData starts after the key, so a group id that the client left in the record is not
    // written.
    return InsertForProfile(plErrorID, u"tContactGroup", m_strProfileID, pContactGroupInfo,
                            kGroupData, {u"Modified"}, pbstrContactGroupID);
}

HRESULT CContactGroupAccess::DeleteContactGroupByID(LONG* plErrorID, BSTR bstrContactGroupID)
{
    if (IsEmptyText(bstrContactGroupID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The group's contacts stay; its memberships go with it.
                            return ExecuteAll(
                                plErrorID,
                                CPimSql(u"DELETE FROM [tContactGroup] WHERE [ContactGroupID] = ")
                                    .Text(bstrContactGroupID)
                                    .Sql(u";"),
                                CPimSql(u"DELETE FROM [tContactGroupMap] WHERE [ContactGroupID] = ")
                                    .Text(bstrContactGroupID)
                                    .Sql(u";"));
                        });
}

// If the profile owns groups 4 and 7, the first statement drops the memberships of both and the
// second the groups themselves. Run the other way round, the inner SELECT would find no groups and
// the memberships would be left behind.
HRESULT CContactGroupAccess::DeleteAllContactGroups(LONG* plErrorID)
{
    return WithDatabase(
        plErrorID,
        [&]
        {
            // The memberships are found through the groups, so they go first.
            return ExecuteAll(
                plErrorID,
                CPimSql(u"DELETE FROM [tContactGroupMap] WHERE [ContactGroupID] IN (SELECT "
                        u"[ContactGroupID] FROM [tContactGroup] WHERE [ProfileID] = ")
                    .Text(m_strProfileID)
                    .Sql(u");"),
                CPimSql(u"DELETE FROM [tContactGroup] WHERE [ProfileID] = ")
                    .Text(m_strProfileID)
                    .Sql(u";"));
        });
}

HRESULT CContactGroupAccess::ModifyContactGroupByID(LONG* plErrorID, BSTR bstrContactGroupID,
                                                    tagContactGroupInfo* pContactGroupInfo)
{
    // Keeps the rule of AddContactGroup on a change too: a record with an empty name is turned
    // down, so a rename cannot blank a group.
    if (pContactGroupInfo && IsEmptyText(pContactGroupInfo->bstrContactGroupName))
    {
        return InvalidArgument(plErrorID);
    }
    return UpdateWhere(plErrorID, u"tContactGroup", pContactGroupInfo, kGroupData, true,
                       u"ContactGroupID", bstrContactGroupID);
}
