/*
 * Turns task calls into calls of the shared data-access helpers, handing them the table, the
 * columns and the key to use. The count and the full listing build the same query, so an index and
 * a place in the listing follow one order. Adding, listing and deleting all tasks work on the
 * profile in m_strProfileID; calls on a single task go by TaskID.
 */
#include "server/pim/TaskAccess.h"

namespace
{
// What a client writes: Subject to EndBy; the store sets Created and Modified.
constexpr PimColumns kTaskData = PimColumns(kTaskColumns).subspan(1, kTaskColumns.size() - 3);
} // namespace

// TaskID settles the order of tasks with the same Created value, so a recount of unchanged rows
// gives each index the same task.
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
    // Null is tested first because the second test reads through the pointer.
    if (!pTaskInfo || IsEmptyText(pTaskInfo->bstrSubject))
    {
        return InvalidArgument(plErrorID);
    }
    return InsertForProfile(plErrorID, u"tTask", m_strProfileID, pTaskInfo, kTaskData,
                            {u"Created", u"Modified"}, pbstrTaskID);
}

HRESULT CTaskAccess::DeleteTaskByID(LONG* plErrorID, BSTR bstrTaskID)
{
    return DeleteWhere(plErrorID, u"tTask", u"TaskID", bstrTaskID);
}

HRESULT CTaskAccess::DeleteAllTasks(LONG* plErrorID)
{
    return DeleteOfProfile(plErrorID, u"tTask", m_strProfileID);
}

HRESULT CTaskAccess::ModifyTaskByID(LONG* plErrorID, BSTR bstrTaskID, tagTaskInfo* pTaskInfo)
{
    // An empty subject is taken here; Created stays.
    return UpdateWhere(plErrorID, u"tTask", pTaskInfo, kTaskData, true, u"TaskID", bstrTaskID);
}

HRESULT CTaskAccess::GetTaskByID(LONG*, BSTR, tagTaskInfo*)
{
    // Neither the error ID nor the record is written, so a caller has only the HRESULT to go by.
    return E_NOTIMPL;
}

HRESULT CTaskAccess::ExistTask(LONG* plErrorID, BSTR bstrTaskID, VARIANT_BOOL* pvbFound)
{
    return AnswerExists(plErrorID, u"tTask", u"TaskID", bstrTaskID, pvbFound);
}
