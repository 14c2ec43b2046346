#include "server/pim/EventCategoryAccess.h"

namespace
{
constexpr std::array kCategoryColumns{
    PIM_COLUMN(tagEventCategoryInfo, bstrEventCategoryID, "EventCategoryID", Text),
    PIM_COLUMN(tagEventCategoryInfo, bstrEventCategoryName, "EventCategoryName", Text),
    PIM_COLUMN(tagEventCategoryInfo, ulColor, "Color", Number),
    PIM_COLUMN(tagEventCategoryInfo, bToBeSynced, "ToBeSynced", Flag),
    PIM_COLUMN(tagEventCategoryInfo, bIsSelected, "IsSelected", Flag),
    PIM_COLUMN(tagEventCategoryInfo, dtModified, "Modified", Date),
};
// What a client writes: all but the key and the modification time.
constexpr PimColumns kCategoryData = PimColumns(kCategoryColumns).subspan(1, 4);
} // namespace

CPimSql CEventCategoryAccess::CategoryQuery() const
{
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kCategoryColumns)
                         .Sql(u" FROM [tEventCategory] WHERE [ProfileID] = ")
                         .Text(m_strProfileID)
                         .Sql(u";"));
}

HRESULT CEventCategoryAccess::GetNumOfEventCategories(LONG* plErrorID, LONG* plNumOfEventCategories)
{
    return CountRecords(
        plErrorID, m_cache, [this] { return CategoryQuery(); }, kCategoryColumns,
        plNumOfEventCategories);
}

HRESULT CEventCategoryAccess::GetEventCategoryByIndex(LONG* plErrorID, LONG lIndex,
                                                      tagEventCategoryInfo* pEventCategoryInfo)
{
    return RecordAt(plErrorID, m_cache, lIndex, pEventCategoryInfo);
}

HRESULT CEventCategoryAccess::GetAllEventCategories(LONG* plErrorID, LONG* plNum,
                                                    SAFEARRAY** ppEventCategoryInfo)
{
    return ListRecords<tagEventCategoryInfo>(
        plErrorID, [this] { return CategoryQuery(); }, kCategoryColumns, plNum,
        ppEventCategoryInfo);
}

HRESULT CEventCategoryAccess::AddEventCategory(LONG* plErrorID,
                                               tagEventCategoryInfo* pEventCategoryInfo,
                                               BSTR* pbstrEventCategoryID)
{
    if (!pEventCategoryInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            return std::move(CPimSql(u"INSERT INTO [tEventCategory] ([ProfileID], ")
                                 .Columns(kCategoryData)
                                 .Sql(u", [Modified]) VALUES(")
                                 .Text(m_strProfileID)
                                 .Sql(u", ")
                                 .Values(pEventCategoryInfo, kCategoryData)
                                 .Sql(u", ")
                                 .Now()
                                 .Sql(u");"));
        },
        pbstrEventCategoryID);
}

HRESULT CEventCategoryAccess::DeleteEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID)
{
    if (IsEmptyText(bstrEventCategoryID))
    {
        return InvalidArgument(plErrorID);
    }
    // The category's events stay (DeleteEventsByEventCategoryID removes them).
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(
                                CPimSql(u"DELETE FROM [tEventCategory] WHERE [EventCategoryID] = ")
                                    .Text(bstrEventCategoryID)
                                    .Sql(u";"));
                        });
}

HRESULT CEventCategoryAccess::ModifyEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID,
                                                      tagEventCategoryInfo* pEventCategoryInfo)
{
    if (IsEmptyText(bstrEventCategoryID) || !pEventCategoryInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"UPDATE [tEventCategory] SET ")
                                                 .Assignments(pEventCategoryInfo, kCategoryData)
                                                 .Sql(u", [Modified] = ")
                                                 .Now()
                                                 .Sql(u" WHERE [EventCategoryID] = ")
                                                 .Text(bstrEventCategoryID)
                                                 .Sql(u";"));
                        });
}
