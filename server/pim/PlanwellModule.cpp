// The exports of the Planwell COM server.

#include "platform/com/registration.h"
#include "platform/com/server_exports.h"
#include "server/pim/PlanwellClasses.h"
#include "server/pim/PlanwellLib.h"
#include "server/pim/PlanwellRecordInfo.h"

namespace
{
// Pairs each interface id with its name as UTF-16 text. Registration() passes the whole table on,
// so an interface without a row here is not part of what the server registers.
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

// Gathers the values that identify the server into one object for the export macro below, which
// takes this call as its first argument.
platform::com::ServerRegistration Registration()
{
    // The library id and version 1, 0 also appear in PlanwellRecordInfo.cpp, once where the
    // records are registered and once where they are looked up. A new version has to change all of
    // them together.
    return {u"Planwell", APPID_Planwell,   LIBID_PlanwellLib, 1, 0, u"Planwell 1.0 Type Library",
            kInterfaces, PlanwellClasses()};
}
} // namespace

// The records are registered before any object can hand one out.
CORVANA_COM_SERVER_EXPORTS_PREPARED(Registration(), RegisterPlanwellRecords)
