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

    [[nodiscard]] HRESULT GetNumOfTasks(LONG* plErrorID, LONG* plNumOfTasks) override;
    [[nodiscard]] HRESULT GetTaskByIndex(LONG* plErrorID, LONG lIndex,
                                         tagTaskInfo* pTaskInfo) override;
    [[nodiscard]] HRESULT GetAllTasks(LONG* plErrorID, LONG* plNum,
                                      SAFEARRAY** ppTaskInfo) override;
    [[nodiscard]] HRESULT AddTask(LONG* plErrorID, tagTaskInfo* pTaskInfo,
                                  BSTR* pbstrTaskID) override;
    [[nodiscard]] HRESULT DeleteTaskByID(LONG* plErrorID, BSTR bstrTaskID) override;
    [[nodiscard]] HRESULT DeleteAllTasks(LONG* plErrorID) override;
    [[nodiscard]] HRESULT ModifyTaskByID(LONG* plErrorID, BSTR bstrTaskID,
                                         tagTaskInfo* pTaskInfo) override;
    [[nodiscard]] HRESULT GetTaskByID(LONG* plErrorID, BSTR bstrTaskID,
                                      tagTaskInfo* pTaskInfo) override;
    [[nodiscard]] HRESULT ExistTask(LONG* plErrorID, BSTR bstrTaskID,
                                    VARIANT_BOOL* pvbFound) override;

private:
    CPimSql TaskQuery() const;

    CPimRecordCache<tagTaskInfo> m_cache;
};
