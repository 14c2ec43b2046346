// The exports of the Planwell COM server.

#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/module/library.h"
#include "server/pim/PlanwellClasses.h"
#include "server/pim/PlanwellLib.h"
#include "server/pim/PlanwellRecordInfo.h"

namespace
{
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {IPimManagement::iid, u"IPimManagement"},
    {IPimStorekeep::iid, u"IPimStorekeep"},
    {IProfileAccess::iid, u"IProfileAccess"},
    {IContactGroupAccess::iid, u"IContactGroupAccess"},
    {IContactAccess::iid, u"IContactAccess"},
    {IEventCategoryAccess::iid, u"IEventCategoryAccess"},
    {IEventAccess::iid, u"IEventAccess"},
    {ITaskAccess::iid, u"ITaskAccess"},
    {ISyncOption::iid, u"ISyncOption"},
    {IMostFrequentlyPlayedMusic::iid, u"IMostFrequentlyPlayedMusic"},
    {IMostFrequentlyPlayedPodcast::iid, u"IMostFrequentlyPlayedPodcast"},
};

platform::com::ServerRegistration Registration()
{
    return {u"Planwell", APPID_Planwell,   LIBID_PlanwellLib, 1, 0, u"Planwell 1.0 Type Library",
            kInterfaces, PlanwellClasses()};
}
} // namespace

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    RegisterPlanwellRecords();
    return platform::com::GetClassObject(PlanwellClasses(), rclsid, riid, ppv);
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    return platform::com::CanUnloadNow();
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return platform::com::RegisterServer(
        Registration(),
        platform::module::GetModuleFileNameOf(reinterpret_cast<void*>(&DllRegisterServer)));
}

CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return platform::com::UnregisterServer(Registration());
}
