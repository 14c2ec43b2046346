#include "server/pim/TaskAccess.h"

namespace
{
constexpr std::array kTaskHead{
    PIM_COLUMN(tagTaskInfo, bstrTaskID, "TaskID", Text),
    PIM_COLUMN(tagTaskInfo, bstrSubject, "Subject", Text),
    PIM_COLUMN(tagTaskInfo, eTaskStatus, "Status", Number),
    PIM_COLUMN(tagTaskInfo, ulCompletePercent, "CompletePercent", Number),
    PIM_COLUMN(tagTaskInfo, dtStartDate, "StartDate", Date),
    PIM_COLUMN(tagTaskInfo, dtEndDate, "EndDate", Date),
    PIM_COLUMN(tagTaskInfo, eTaskPriority, "Priority", Number),
    PIM_COLUMN(tagTaskInfo, bPrivate, "PrivateFlag", Flag),
    PIM_COLUMN(tagTaskInfo, eTaskCategory, "TaskType", Number),
    PIM_COLUMN(tagTaskInfo, bstrDescription, "Description", Text),
    PIM_COLUMN(tagTaskInfo, lReminderTime, "ReminderTime", Number),
    PIM_COLUMN(tagTaskInfo, bstrReminderAudio, "ReminderAudio", Text),
    PIM_COLUMN(tagTaskInfo, dtDateCompleted, "DateCompleted", Date),
};
constexpr std::array kTaskTail{
    PIM_COLUMN(tagTaskInfo, dtCreated, "Created", Date),
    PIM_COLUMN(tagTaskInfo, dtModified, "Modified", Date),
};
// The key, the 41 columns from Subject to Modified.
constexpr auto kTaskColumns = JoinColumns(
    kTaskHead, NestColumns(kRecurrenceColumns, offsetof(tagTaskInfo, stRecurrence)), kTaskTail);
// What a client writes: Subject to EndBy; the store sets Created and Modified.
constexpr PimColumns kTaskData = PimColumns(kTaskColumns).subspan(1, kTaskColumns.size() - 3);
} // namespace

CPimSql CTaskAccess::TaskQuery() const
{
    return std::move(CPimSql(u"SELECT ")
                         .Columns(kTaskColumns)
                         .Sql(u" FROM [tTask] WHERE [ProfileID] = ")
                         .Text(m_strProfileID)
                         .Sql(u" ORDER BY [Created] ASC, [TaskID] ASC;"));
}

HRESULT CTaskAccess::GetNumOfTasks(LONG* plErrorID, LONG* plNumOfTasks)
{
    return CountRecords(
        plErrorID, m_cache, [this] { return TaskQuery(); }, kTaskColumns, plNumOfTasks);
}

HRESULT CTaskAccess::GetTaskByIndex(LONG* plErrorID, LONG lIndex, tagTaskInfo* pTaskInfo)
{
    return RecordAt(plErrorID, m_cache, lIndex, pTaskInfo);
}

HRESULT CTaskAccess::GetAllTasks(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppTaskInfo)
{
    return ListRecords<tagTaskInfo>(
        plErrorID, [this] { return TaskQuery(); }, kTaskColumns, plNum, ppTaskInfo);
}

HRESULT CTaskAccess::AddTask(LONG* plErrorID, tagTaskInfo* pTaskInfo, BSTR* pbstrTaskID)
{
    if (!pTaskInfo || IsEmptyText(pTaskInfo->bstrSubject))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            const DATE now = GetCurrentDate();
            return std::move(CPimSql(u"INSERT INTO [tTask] ([ProfileID], ")
                                 .Columns(kTaskData)
                                 .Sql(u", [Created], [Modified]) VALUES(")
                                 .Text(m_strProfileID)
                                 .Sql(u", ")
                                 .Values(pTaskInfo, kTaskData)
                                 .Sql(u", ")
                                 .Date(now)
                                 .Sql(u", ")
                                 .Date(now)
                                 .Sql(u");"));
        },
        pbstrTaskID);
}

HRESULT CTaskAccess::DeleteTaskByID(LONG* plErrorID, BSTR bstrTaskID)
{
    if (IsEmptyText(bstrTaskID))
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(
        plErrorID,
        [&]
        {
            return std::move(
                CPimSql(u"DELETE FROM [tTask] WHERE [TaskID] = ").Text(bstrTaskID).Sql(u";"));
        });
}

HRESULT CTaskAccess::DeleteAllTasks(LONG* plErrorID)
{
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"DELETE FROM [tTask] WHERE [ProfileID] = ")
                                                 .Text(m_strProfileID)
                                                 .Sql(u";"));
                        });
}

HRESULT CTaskAccess::ModifyTaskByID(LONG* plErrorID, BSTR bstrTaskID, tagTaskInfo* pTaskInfo)
{
    if (IsEmptyText(bstrTaskID) || !pTaskInfo)
    {
        return InvalidArgument(plErrorID);
    }
    return RunStatement(plErrorID,
                        [&]
                        {
                            return std::move(CPimSql(u"UPDATE [tTask] SET ")
                                                 .Assignments(pTaskInfo, kTaskData)
                                                 .Sql(u", [Modified] = ")
                                                 .Now()
                                                 .Sql(u" WHERE [TaskID] = ")
                                                 .Text(bstrTaskID)
                                                 .Sql(u";"));
                        });
}

HRESULT CTaskAccess::GetTaskByID(LONG*, BSTR, tagTaskInfo*)
{
    return E_NOTIMPL;
}

HRESULT CTaskAccess::ExistTask(LONG* plErrorID, BSTR bstrTaskID, VARIANT_BOOL* pvbFound)
{
    if (IsEmptyText(bstrTaskID) || !pvbFound)
    {
        return InvalidArgument(plErrorID);
    }
    *pvbFound = VARIANT_FALSE;
    return WithDatabase(plErrorID,
                        [&]
                        {
                            bool found = false;
                            HRESULT hr = QueryExists(
                                nullptr,
                                CPimSql(u"SELECT [TaskID] FROM [tTask] WHERE [TaskID] = ")
                                    .Text(bstrTaskID)
                                    .Sql(u";"),
                                &found);
                            *pvbFound = platform::com::ToVariantBool(found);
                            return hr;
                        });
}
