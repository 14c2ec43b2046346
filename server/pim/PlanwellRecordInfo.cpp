/*
 * Registers the library's record descriptors with the COM layer and looks up one record's
 * IRecordInfo by GUID, registering first so that a lookup needs no earlier call.
 */
#include "server/pim/PlanwellRecordInfo.h"

#include "server/pim/PlanwellLib.h"

#include <mutex>

void RegisterPlanwellRecords()
{
    static std::once_flag once;
    // Threads that arrive together wait here until the first has finished registering.
    std::call_once(once,
                   [] {
                       platform::com::RegisterRecordLibrary(
                           {LIBID_PlanwellLib, 1, 0, PlanwellRecordDescriptors()});
                   });
}

IRecordInfo* PlanwellRecordInfo(const GUID& recordGuid)
{
    RegisterPlanwellRecords();
    // Stays null when the lookup stores nothing; its HRESULT is not passed on.
    IRecordInfo* info = nullptr;
    platform::com::GetRecordInfoFromGuids(LIBID_PlanwellLib, 1, 0, 0, recordGuid, &info);
    return info;
}
