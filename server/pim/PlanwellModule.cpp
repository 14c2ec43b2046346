// The exports of the Planwell COM server.

#include "platform/base/export.h"
#include "server/pim/PlanwellClasses.h"
#include "server/pim/PlanwellRecordInfo.h"

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    RegisterPlanwellRecords();
    return platform::com::GetClassObject(PlanwellClasses(), rclsid, riid, ppv);
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    return platform::com::CanUnloadNow();
}
