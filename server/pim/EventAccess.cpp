/*
 * Keeps the calendar events of one profile, with plain events, series and the exceptions to a
 * series all in the table tEvent. OriginalEventID tells them apart: it is '0' for an event in its
 * own right and holds the series' id for an exception. Reads start from EventQuery, which ends
 * after the profile test so that each method can append its conditions and the closing semicolon.
 * Adding goes through Insert and changing through Modify, and both set the modification time.
 * Nothing is cached, so each read asks the database.
 */
#include "server/pim/EventAccess.h"

namespace
{
// What a client writes: all but the key and the modification time.
constexpr PimColumns kEventData = PimColumns(kEventColumns).subspan(1, kEventColumns.size() - 2);

// Leaves exceptions out of a query. An exception to event 12 has '12' in this column and is
// dropped, while event 12 itself has '0' and stays. The text begins with AND, so it must follow a
// WHERE condition, as the one in EventQuery.
constexpr char16_t kMasters[] = u" AND [tEvent].[OriginalEventID] = '0'";

// Appends an overlap test, not a containment test. For a window from day 10 to day 20, an event
// from 5 to 25 is in, one from 20 to 22 is in, and one from 21 to 22 is out. It changes the
// statement passed in and returns a reference to it, so that statement must outlive the result.
CPimSql& Window(CPimSql& sql, DATE start, DATE end)
{
    // Both bounds count: an event that ends when the window starts is in it.
    return sql.Sql(u" AND [tEvent].[StartDateTime] <= ")
        .Date(end)
        .Sql(u" AND [tEvent].[EndDateTime] >= ")
        .Date(start);
}
} // namespace

// The statement comes back without a semicolon, to be extended by the caller. Columns carry the
// [tEvent] prefix because a join may bring in a table with a column of the same name, as
// tEventCategory does with EventCategoryID.
CPimSql CEventAccess::EventQuery(std::u16string_view join) const
{
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kEventColumns, u"[tEvent].")
                         .Sql(u" FROM [tEvent]")
                         .Sql(join)
                         .Sql(u" WHERE [tEvent].[ProfileID] = ")
                         .Text(m_strProfileID));
}

HRESULT CEventAccess::GetAllEvents(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppEventInfo)
{
    // Exceptions are not in this list; a client fetches them for each series with
    // GetAllExceptions.
    return ListRecords<tagEventInfo>(
        plErrorID, [this] { return std::move(EventQuery().Sql(kMasters).Sql(u";")); },
        kEventColumns, plNum, ppEventInfo);
}

// Writes a row for AddEvent and AddException, which differ in the value of series alone. That
// value goes into OriginalEventID and decides whether the row counts as an event or as an
// exception.
HRESULT CEventAccess::Insert(LONG* plErrorID, std::u16string_view series, tagEventInfo* pEventInfo,
                             BSTR* pbstrID)
{
    // A subject is required for both, and the null test must come first because the subject is
    // read through the pointer.
    if (!pEventInfo || IsEmptyText(pEventInfo->bstrSubject))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            // The values follow the column list: profile, series, the client's data, then the
            // time. kEventData leaves out the first and the last column of the map, so the key is
            // not written and Modified is named once, with the time from Now() and not one from
            // the client.
            return std::move(CPimSql(u"INSERT INTO [tEvent] ([ProfileID], [OriginalEventID], ")
                                 .Columns(kEventData)
                                 .Sql(u", [Modified]) VALUES(")
                                 .Text(m_strProfileID)
                                 .Sql(u", ")
                                 .Text(series)
                                 .Sql(u", ")
                                 .Values(pEventInfo, kEventData)
                                 .Sql(u", ")
                                 .Now()
                                 .Sql(u");"));
        },
        pbstrID);
}

HRESULT CEventAccess::AddEvent(LONG* plErrorID, tagEventInfo* pEventInfo, BSTR* pbstrEventID)
{
    // The same "0" that kMasters looks for; the two must stay alike or new events would vanish
    // from the lists.
    return Insert(plErrorID, u"0", pEventInfo, pbstrEventID);
}

HRESULT CEventAccess::AddException(LONG* plErrorID, BSTR bstrEventID, tagEventInfo* pEventInfo,
                                   BSTR* pbstrExceptionID)
{
    // The event's id becomes the link to the series. GetAllExceptions and DeleteEventByID find the
    // exception through it.
    return Insert(plErrorID, TextOf(bstrEventID), pEventInfo, pbstrExceptionID);
}

// For event 12, the first statement removes the rows whose OriginalEventID is '12' and the second
// the row whose EventID is '12'. An event without exceptions passes through the first with nothing
// to delete.
HRESULT CEventAccess::DeleteEventByID(LONG* plErrorID, BSTR bstrEventID)
{
    if (IsEmptyText(bstrEventID))
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            // The series' exceptions first; when they cannot go, the series stays
                            // too.
                            return ExecuteAll(plErrorID,
                                              CPimSql(u"DELETE FROM [tEvent] WHERE [ProfileID] = ")
                                                  .Text(m_strProfileID)
                                                  .Sql(u" AND [OriginalEventID] = ")
                                                  .Text(bstrEventID)
                                                  .Sql(u";"),
                                              CPimSql(u"DELETE FROM [tEvent] WHERE [ProfileID] = ")
                                                  .Text(m_strProfileID)
                                                  .Sql(u" AND [EventID] = ")
                                                  .Text(bstrEventID)
                                                  .Sql(u";"));
                        });
}

// Exceptions carry the profile's id like other events, so one delete by profile covers them too.
HRESULT CEventAccess::DeleteAllEvents(LONG* plErrorID)
{
    return DeleteOfProfile(plErrorID, u"tEvent", m_strProfileID);
}

// Serves events and exceptions alike, as both are rows found by EventID. OriginalEventID is not
// among the columns set here by name, unlike in Insert, where it is written for each new row.
HRESULT CEventAccess::Modify(LONG* plErrorID, BSTR bstrID, tagEventInfo* pEventInfo)
{
    if (IsEmptyText(bstrID) || !pEventInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            // The profile is part of the condition, so an id that belongs to
                            // another profile matches no row.
                            return std::move(CPimSql(u"UPDATE [tEvent] SET ")
                                                 .Assignments(pEventInfo, kEventData)
                                                 .Sql(u", [Modified] = ")
                                                 .Now()
                                                 .Sql(u" WHERE [ProfileID] = ")
                                                 .Text(m_strProfileID)
                                                 .Sql(u" AND [EventID] = ")
                                                 .Text(bstrID)
                                                 .Sql(u";"));
                        });
}

HRESULT CEventAccess::ModifyEventByID(LONG* plErrorID, BSTR bstrEventID, tagEventInfo* pEventInfo)
{
    return Modify(plErrorID, bstrEventID, pEventInfo);
}

HRESULT CEventAccess::ModifyExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                          tagEventInfo* pEventInfo)
{
    return Modify(plErrorID, bstrExceptionID, pEventInfo);
}

// Lists the events of one category that overlap the window, without exceptions.
HRESULT CEventAccess::GetEventsByEventCategoryID(LONG* plErrorID, BSTR bstrEventCategoryID,
                                                 DATE dtStartDateTime, DATE dtEndDateTime,
                                                 LONG* plNum, SAFEARRAY** ppEventInfo)
{
    if (IsEmptyText(bstrEventCategoryID))
    {
        return InvalidArgument(plErrorID);
    }
    return ListRecords<tagEventInfo>(
        plErrorID,
        [&]
        {
            // The statement needs a name here because Window takes a non-const reference, which
            // cannot bind to a temporary.
            CPimSql sql = EventQuery();
            sql.Sql(kMasters).Sql(u" AND [tEvent].[EventCategoryID] = ").Text(bstrEventCategoryID);
            // Window returns a reference to the local sql; the move carries its content out before
            // the local is destroyed.
            return std::move(Window(sql, dtStartDateTime, dtEndDateTime).Sql(u";"));
        },
        kEventColumns, plNum, ppEventInfo);
}

// There is no kMasters in the condition, so exceptions filed under the category are deleted along
// with its events. The row in tEventCategory is not touched.
HRESULT CEventAccess::DeleteEventsByEventCategoryID(LONG* plErrorID, BSTR bstrEventCategoryID)
{
    if (IsEmptyText(bstrEventCategoryID))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"DELETE FROM [tEvent] WHERE [ProfileID] = ")
                                                 .Text(m_strProfileID)
                                                 .Sql(u" AND [EventCategoryID] = ")
                                                 .Text(bstrEventCategoryID)
                                                 .Sql(u";"));
                        });
}

// Lists the events in the window whose category is marked as selected.
HRESULT CEventAccess::GetAllSelectedEvents(LONG* plErrorID, DATE dtStartDateTime,
                                           DATE dtEndDateTime, LONG* plNum, SAFEARRAY** ppEventInfo)
{
    return ListRecords<tagEventInfo>(
        plErrorID,
        [&]
        {
            // As an inner join it also drops events whose category id has no row in
            // tEventCategory.
            CPimSql sql =
                EventQuery(u" INNER JOIN [tEventCategory] ON [tEvent].[EventCategoryID] = "
                           u"[tEventCategory].[EventCategoryID]");
            sql.Sql(kMasters).Sql(u" AND [tEventCategory].[IsSelected] = '1'");
            return std::move(Window(sql, dtStartDateTime, dtEndDateTime).Sql(u";"));
        },
        kEventColumns, plNum, ppEventInfo);
}

// kMasters is part of the condition, so the id of an exception finds nothing here;
// GetExceptionByID reads those.
HRESULT CEventAccess::GetEventByID(LONG* plErrorID, BSTR bstrEventID, tagEventInfo* pEventInfo)
{
    if (IsEmptyText(bstrEventID) || !pEventInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(plErrorID,
                        [&]
                        {
                            return QueryRecord(plErrorID,
                                               EventQuery()
                                                   .Sql(kMasters)
                                                   .Sql(u" AND [tEvent].[EventID] = ")
                                                   .Text(bstrEventID)
                                                   .Sql(u";"),
                                               kEventColumns, pEventInfo);
                        });
}

// Leaves kMasters out, as that condition would rule out the very rows wanted: an exception holds
// its series' id there and not '0'.
HRESULT CEventAccess::GetExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                       tagEventInfo* pEventInfo)
{
    if (IsEmptyText(bstrExceptionID) || !pEventInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return WithDatabase(
        plErrorID,
        [&]
        {
            return QueryRecord(
                plErrorID,
                EventQuery().Sql(u" AND [tEvent].[EventID] = ").Text(bstrExceptionID).Sql(u";"),
                kEventColumns, pEventInfo);
        });
}

HRESULT CEventAccess::ExistEvent(LONG* plErrorID, BSTR bstrEventID, VARIANT_BOOL* pvbFound)
{
    return AnswerExists(plErrorID, u"tEvent", u"EventID", bstrEventID, pvbFound);
}

// Takes the series' id, not an exception's, and lists its exceptions whatever their dates. For an
// event that has none, the condition matches no row.
HRESULT CEventAccess::GetAllExceptions(LONG* plErrorID, BSTR bstrEventID, LONG* plNum,
                                       SAFEARRAY** ppEventInfo)
{
    if (IsEmptyText(bstrEventID))
    {
        return InvalidArgument(plErrorID);
    }
    return ListRecords<tagEventInfo>(
        plErrorID,
        [&]
        {
            return std::move(EventQuery()
                                 .Sql(u" AND [tEvent].[OriginalEventID] = ")
                                 .Text(bstrEventID)
                                 .Sql(u";"));
        },
        kEventColumns, plNum, ppEventInfo);
}

// Removes the one row with this id in the profile. The series and its other exceptions stay, as
// their own EventID differs.
HRESULT CEventAccess::DeleteExceptionByID(LONG* plErrorID, BSTR bstrExceptionID)
{
    if (IsEmptyText(bstrExceptionID))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"DELETE FROM [tEvent] WHERE [ProfileID] = ")
                                                 .Text(m_strProfileID)
                                                 .Sql(u" AND [EventID] = ")
                                                 .Text(bstrExceptionID)
                                                 .Sql(u";"));
                        });
}
