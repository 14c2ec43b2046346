#pragma once

// The to-do tasks of one profile (table tTask), listed in the order they
// were created. GetNumOfTasks fills a cache from which GetTaskByIndex
// answers; changes go straight to the database and leave the cache as it
// was.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CTaskAccess
    : public CPimProfileDataAccess<platform::com::DispatchImpl<ITaskAccess, kTaskAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<ITaskAccess, platform::com::Via<IDispatch, ITaskAccess>>;

    CTaskAccess() { SendTrace("CTaskAccess::CTaskAccess.[ENTER]"); }
    ~CTaskAccess() { SendTrace("CTaskAccess::~CTaskAccess.[ENTER]"); }

    HRESULT GetNumOfTasks(LONG* plErrorID, LONG* plNumOfTasks) override;
    HRESULT GetTaskByIndex(LONG* plErrorID, LONG lIndex, tagTaskInfo* pTaskInfo) override;
    HRESULT GetAllTasks(LONG* plErrorID, LONG* plNum, SAFEARRAY** ppTaskInfo) override;
    HRESULT AddTask(LONG* plErrorID, tagTaskInfo* pTaskInfo, BSTR* pbstrTaskID) override;
    HRESULT DeleteTaskByID(LONG* plErrorID, BSTR bstrTaskID) override;
    HRESULT DeleteAllTasks(LONG* plErrorID) override;
    HRESULT ModifyTaskByID(LONG* plErrorID, BSTR bstrTaskID, tagTaskInfo* pTaskInfo) override;
    HRESULT GetTaskByID(LONG* plErrorID, BSTR bstrTaskID, tagTaskInfo* pTaskInfo) override;
    HRESULT ExistTask(LONG* plErrorID, BSTR bstrTaskID, VARIANT_BOOL* pvbFound) override;

private:
    CPimSql TaskQuery() const;

    CPimRecordCache<tagTaskInfo> m_cache;
};
