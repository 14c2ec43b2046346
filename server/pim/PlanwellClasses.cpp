/*
 * Ties each class identity of the store to the C++ class that implements it, in one constant table
 * that also carries the ProgID, the display name and the threading model. PlanwellClasses hands
 * the table out for registration and CreatePlanwellObject creates from it, so both work from the
 * same entries and a new class needs one line here. The ProgID of CProfileAccess keeps the class
 * prefix C, unlike the other ten, so a client must spell it Planwell.CProfileAccess.
 */
#include "server/pim/PlanwellClasses.h"

#include "server/pim/ContactAccess.h"
#include "server/pim/ContactGroupAccess.h"
#include "server/pim/EventAccess.h"
#include "server/pim/EventCategoryAccess.h"
#include "server/pim/MostFrequentlyPlayed.h"
#include "server/pim/PimManagement.h"
#include "server/pim/PimStorekeep.h"
#include "server/pim/ProfileAccess.h"
#include "server/pim/SyncOption.h"
#include "server/pim/TaskAccess.h"

namespace
{
using platform::com::ClassOf;

// In the order they are registered.
constexpr platform::com::ClassEntry kClasses[] = {
    ClassOf<CContactAccess>(CLSID_ContactAccess, u"Planwell.ContactAccess", u"ContactAccess Class",
                            u"Free"),
    ClassOf<CContactGroupAccess>(CLSID_ContactGroupAccess, u"Planwell.ContactGroupAccess",
                                 u"ContactGroupAccess Class", u"Free"),
    ClassOf<CEventAccess>(CLSID_EventAccess, u"Planwell.EventAccess", u"EventAccess Class",
                          u"Free"),
    ClassOf<CEventCategoryAccess>(CLSID_EventCategoryAccess, u"Planwell.EventCategoryAccess",
                                  u"EventCategoryAccess Class", u"Free"),
    ClassOf<CMostFrequentlyPlayedMusic>(CLSID_MostFrequentlyPlayedMusic,
                                        u"Planwell.MostFrequentlyPlayedMusic",
                                        u"MostFrequentlyPlayedMusic Class", u"Both"),
    ClassOf<CMostFrequentlyPlayedPodcast>(CLSID_MostFrequentlyPlayedPodcast,
                                          u"Planwell.MostFrequentlyPlayedPodcast",
                                          u"MostFrequentlyPlayedPodcast Class", u"Apartment"),
    ClassOf<CPimStorekeep>(CLSID_PimStorekeep, u"Planwell.PimStorekeep", u"PimStorekeep Class",
                           u"Free"),
    ClassOf<CPimManagement>(CLSID_PimManagement, u"Planwell.PimManagement", u"PimManagement Class",
                            u"Free"),
    ClassOf<CProfileAccess>(CLSID_ProfileAccess, u"Planwell.CProfileAccess",
                            u"CProfileAccess Class", u"Free"),
    ClassOf<CSyncOption>(CLSID_SyncOption, u"Planwell.SyncOption", u"SyncOption Class", u"Both"),
    ClassOf<CTaskAccess>(CLSID_TaskAccess, u"Planwell.TaskAccess", u"TaskAccess Class", u"Free"),
};
} // namespace

// The span views the static table itself, so it stays valid after the call and the caller frees
// nothing.
std::span<const platform::com::ClassEntry> PlanwellClasses()
{
    return kClasses;
}

// Passes on the HRESULT unchanged; the caller must check it before using *ppv, and owns the
// reference it gets on success.
HRESULT CreatePlanwellObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::com::CreateFromClasses(kClasses, clsid, iid, ppv);
}
