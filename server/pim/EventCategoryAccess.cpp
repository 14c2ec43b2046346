/*
 * Builds the statements and column lists for the category rows of one profile and hands them to
 * the base class helpers, which run them. Counting and listing share the query of CategoryQuery,
 * while adding and modifying share the column range kCategoryData. Access by index works on
 * m_cache alone, so a count has to come first.
 */
#include "server/pim/EventCategoryAccess.h"

namespace
{
// What a client writes: all but the key and the modification time.
constexpr PimColumns kCategoryData = PimColumns(kEventCategoryColumns).subspan(1, 4);
} // namespace

CPimSql CEventCategoryAccess::CategoryQuery() const
{
    // The chained calls return a reference to the temporary, so std::move takes the text out
    // without a copy before the temporary ends. The query sets no order, so a caller can't rely on
    // the position of a category.
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kEventCategoryColumns)
                         .Sql(u" FROM [tEventCategory] WHERE [ProfileID] = ")
                         .Text(m_strProfileID)
                         .Sql(u";"));
}

HRESULT CEventCategoryAccess::GetNumOfEventCategories(LONG* plErrorID, LONG* plNumOfEventCategories)
{
    return CountRecords(
        plErrorID, m_cache, [this] { return CategoryQuery(); }, kEventCategoryColumns,
        plNumOfEventCategories);
}

HRESULT CEventCategoryAccess::GetEventCategoryByIndex(LONG* plErrorID, LONG lIndex,
                                                      tagEventCategoryInfo* pEventCategoryInfo)
{
    // No query is passed here, so a category added since the last count can't be reached by index
    // until GetNumOfEventCategories runs again.
    return RecordAt(plErrorID, m_cache, lIndex, pEventCategoryInfo);
}

HRESULT CEventCategoryAccess::GetAllEventCategories(LONG* plErrorID, LONG* plNum,
                                                    SAFEARRAY** ppEventCategoryInfo)
{
    return ListRecords<tagEventCategoryInfo>(
        plErrorID, [this] { return CategoryQuery(); }, kEventCategoryColumns, plNum,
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
    // Modified is named separately because kCategoryData leaves it out.
    return InsertForProfile(plErrorID, u"tEventCategory", m_strProfileID, pEventCategoryInfo,
                            kCategoryData, {u"Modified"}, pbstrEventCategoryID);
}

HRESULT CEventCategoryAccess::DeleteEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID)
{
    // The category's events stay (DeleteEventsByEventCategoryID removes them).
    return DeleteWhere(plErrorID, u"tEventCategory", u"EventCategoryID", bstrEventCategoryID);
}

HRESULT CEventCategoryAccess::ModifyEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID,
                                                      tagEventCategoryInfo* pEventCategoryInfo)
{
    return UpdateWhere(plErrorID, u"tEventCategory", pEventCategoryInfo, kCategoryData, true,
                       u"EventCategoryID", bstrEventCategoryID);
}
