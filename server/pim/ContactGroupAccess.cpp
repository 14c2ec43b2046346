#include "server/pim/ContactGroupAccess.h"

namespace
{
constexpr std::array kGroupColumns{
    PIM_COLUMN(tagContactGroupInfo, bstrContactGroupID, "ContactGroupID", Text),
    PIM_COLUMN(tagContactGroupInfo, bstrContactGroupName, "ContactGroupName", Text),
    PIM_COLUMN(tagContactGroupInfo, bToBeSynced, "ToBeSynced", Flag),
    PIM_COLUMN(tagContactGroupInfo, dtModified, "Modified", Date),
};
// What a client writes: the name and the flag.
constexpr PimColumns kGroupData = PimColumns(kGroupColumns).subspan(1, 2);
} // namespace

CPimSql CContactGroupAccess::GroupQuery() const
{
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kGroupColumns)
                         .Sql(u" FROM [tContactGroup] WHERE [ProfileID] = ")
                         .Text(m_strProfileID)
                         .Sql(u";"));
}

HRESULT CContactGroupAccess::GetNumOfContactGroups(LONG* plErrorID, LONG* plNumOfContactGroups)
{
    return CountRecords(
        plErrorID, m_cache, [this] { return GroupQuery(); }, kGroupColumns, plNumOfContactGroups);
}

HRESULT CContactGroupAccess::GetContactGroupByIndex(LONG* plErrorID, LONG lIndex,
                                                    tagContactGroupInfo* pContactGroupInfo)
{
    return RecordAt(plErrorID, m_cache, lIndex, pContactGroupInfo);
}

HRESULT CContactGroupAccess::GetAllContactGroups(LONG* plErrorID, LONG* plNum,
                                                 SAFEARRAY** ppContactGroupInfo)
{
    return ListRecords<tagContactGroupInfo>(
        plErrorID, [this] { return GroupQuery(); }, kGroupColumns, plNum, ppContactGroupInfo);
}

HRESULT CContactGroupAccess::AddContactGroup(LONG* plErrorID,
                                             tagContactGroupInfo* pContactGroupInfo,
                                             BSTR* pbstrContactGroupID)
{
    if (!pContactGroupInfo || IsEmptyText(pContactGroupInfo->bstrContactGroupName))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return Execute(plErrorID,
                                           CPimSql(u"INSERT INTO [tContactGroup] ([ProfileID], ")
                                               .Columns(kGroupData)
                                               .Sql(u", [Modified]) VALUES(")
                                               .Text(m_strProfileID)
                                               .Sql(u", ")
                                               .Values(pContactGroupInfo, kGroupData)
                                               .Sql(u", ")
                                               .Now()
                                               .Sql(u");"),
                                           pbstrContactGroupID);
                        });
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
    if (IsEmptyText(bstrContactGroupID) || !pContactGroupInfo ||
        IsEmptyText(pContactGroupInfo->bstrContactGroupName))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return Execute(plErrorID,
                                           CPimSql(u"UPDATE [tContactGroup] SET ")
                                               .Assignments(pContactGroupInfo, kGroupData)
                                               .Sql(u", [Modified] = ")
                                               .Now()
                                               .Sql(u" WHERE [ContactGroupID] = ")
                                               .Text(bstrContactGroupID)
                                               .Sql(u";"));
                        });
}
