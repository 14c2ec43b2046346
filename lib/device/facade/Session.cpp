// Creating and destroying the facade's session.

#include "lib/device/facade/Session.h"

#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/portable/Portawrap.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/device/settle.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <memory>

namespace Portprobe
{
namespace
{
class CSystemClock final : public IFacadeClock
{
public:
    DWORD WaitAny(const HANDLE* events, DWORD count, DWORD milliseconds) override
    {
        // FALSE asks for any one of the events instead of all, which gives the WAIT_OBJECT_0 +
        // index answer the interface describes. The count goes first here, unlike in WaitAny.
        return platform::sync::WaitForMultipleObjects(count, events, FALSE, milliseconds);
    }
    void Sleep(DWORD milliseconds) override { platform::sync::Sleep(milliseconds); }
    bool WaitSettled(DWORD milliseconds) override
    {
        return platform::device::WaitNoPendingInstallEvents(milliseconds);
    }
};

void PassFilters(CDeviceSession& session)
{
    void* monitor = session.m_pMonitor;
    auto text = [](const WCHAR* value) { return const_cast<WCHAR*>(value); };
    // The slots have the order filled in NDevice_Create: 0 and 1 are the included and excluded
    // vendors, 2 and 3 the included and excluded products.
    const WCHAR* inclusiveVid = session.Filter(0);
    // A filter the monitor cannot read (an empty list) filters nothing.
    (void)PlugwatchControl(monitor, enumPlugwatchControl_ExcludeVendors, text(session.Filter(1)),
                           0);
    (void)PlugwatchControl(monitor, enumPlugwatchControl_IncludeVendors, text(inclusiveVid), 0);
    // Product filters travel paired with the included vendors, so without those neither product
    // list is passed on.
    if (inclusiveVid)
    {
        VendorProductFilterArgument excluded{inclusiveVid, session.Filter(3)};
        (void)PlugwatchControl(monitor, enumPlugwatchControl_ExcludeProducts, &excluded, 0);
        VendorProductFilterArgument included{inclusiveVid, session.Filter(2)};
        (void)PlugwatchControl(monitor, enumPlugwatchControl_IncludeProducts, &included, 0);
    }
}

void BindPhoneSdk(CDeviceSession& session)
{
    const PhoneApi& phone = session.m_apis.phone;
    if (!phone.Initialize)
    {
        return; // logged by the binding
    }
    std::int32_t answer = 0;
    // Zero means failure. m_bPhoneInitialized then stays false, and Teardown leaves out the
    // matching Uninitialize.
    if (phone.Initialize(0, session.m_lFlags, &answer) == 0)
    {
        DA_WriteLog(0, u"Couldn't initialize KZR phone dll.");
        return;
    }
    session.m_bPhoneInitialized = true;
    session.m_lSwitchState = 0;
}
} // namespace

IFacadeClock& SystemClock()
{
    // A function-local static is made once, even when several threads ask first, and its address
    // stays valid for the sessions that keep it in m_pClock.
    static CSystemClock clock;
    return clock;
}

// Can be called repeatedly, as a finished thread's handle stays signalled. With a null handle, as
// when NDevice_Create bound the SDK on its own thread, it returns at once.
void WaitForPhoneSdk(CDeviceSession& session)
{
    if (session.m_hPhoneSdkThread)
    {
        platform::sync::WaitForSingleObject(session.m_hPhoneSdkThread, INFINITE);
    }
}
} // namespace Portprobe

using namespace Portprobe;
using platform::logging::GuardExport;

namespace
{
// Ends what NDevice_Create began; runs when the last call that found the
// session lets go of it.
void Teardown(CDeviceSession* session)
{
    DA_WriteLog(0, u"NDevice_Destory called via Application!");
    // The binding thread holds a bare pointer to the session and writes m_bPhoneInitialized, read
    // below, so it must end before anything is freed.
    WaitForPhoneSdk(*session);
    if (session->m_hPhoneSdkThread)
    {
        platform::sync::CloseHandle(session->m_hPhoneSdkThread);
    }
    // The listener goes first: it calls the phone SDK for what it hears.
    StopListener(*session);
    if (session->m_bPhoneInitialized && session->m_apis.phone.Uninitialize)
    {
        session->m_apis.phone.Uninitialize(0);
    }
    // Closed after the listener has stopped, because the listener uses these events.
    for (HANDLE event : session->m_hEvents)
    {
        if (event)
        {
            platform::sync::CloseHandle(event);
        }
    }
    if (session->m_pPlugmate)
    {
        session->m_apis.plugmate.Destroy(session->m_pPlugmate, 0);
    }
    if (void* content = session->m_hWpdContent.load())
    {
        NWPD_DestroyContentHandle(content);
    }
    if (session->m_hWpd)
    {
        NWPD_Destroy(session->m_hWpd);
    }
    if (session->m_pMassFs)
    {
        NMass_DestroyFileSysHandle(session->m_pMassFs);
    }
    if (session->m_pMass)
    {
        NMass_Destroy(session->m_pMass);
    }
    if (session->m_pMonitor)
    {
        PlugwatchDestroy(session->m_pMonitor, 0);
    }
    // Copied out because the field is gone after the delete. The binding is released last: the
    // calls above still go through m_apis.
    const bool bound = session->m_bOutsideBound;
    delete session;
    if (bound)
    {
        ReleaseOutside();
    }
}
} // namespace

DeviceSession NDevice_Create(std::int32_t flags, const DeviceFilterSet* filters, std::int32_t,
                             std::int32_t* error)
{
    return GuardExport("NDevice_Create", DeviceSession{nullptr},
                       [&]() -> DeviceSession
                       {
                           // The deleter is in place from the start, so if a later step throws,
                           // Teardown frees what was made so far; its null tests cover the steps
                           // not reached.
                           std::shared_ptr<CDeviceSession> session(new CDeviceSession, &Teardown);
                           DA_WriteLog(0, u"NDevice_Create called via Application!thread(%d)",
                                       static_cast<int>(platform::sync::GetCurrentThreadId()));
                           session->m_lFlags = flags;
                           if (filters)
                           {
                               const WCHAR* texts[4] = {filters->DeviceFilterInclusiveVID,
                                                        filters->DeviceFilterExclusiveVID,
                                                        filters->DeviceFilterInclusivePID,
                                                        filters->DeviceFilterExclusivePID};
                               for (int i = 0; i < 4; ++i)
                               {
                                   // A null text leaves the slot empty, so Filter answers null for
                                   // it, while an empty text is stored and stays distinct.
                                   if (texts[i])
                                   {
                                       session->m_filters[i] = texts[i];
                                   }
                               }
                           }
                           // The events must exist before StartListener below, since the listener
                           // thread works with them.
                           for (HANDLE& event : session->m_hEvents)
                           {
                               event = platform::sync::CreateEvent(TRUE, FALSE);
                           }
                           session->m_apis = AcquireOutside();
                           session->m_bOutsideBound = true;
                           if (session->m_apis.plugmate.Create)
                           {
                               session->m_pPlugmate = session->m_apis.plugmate.Create(0);
                           }
                           session->m_pMass = NMass_Create();
                           session->m_pMassFs = NMass_CreateFileSysHandle();
                           session->m_hWpd = NWPD_Create(error);
                           session->m_pMonitor = PlugwatchCreate(0);
                           if (session->m_pMonitor && filters)
                           {
                               PassFilters(*session);
                           }
                           StartListener(*session);
                           // Teardown waits for the thread before the session goes.
                           CDeviceSession* bound = session.get();
                           // The thread gets a bare pointer, not a share: as the last owner it
                           // would run Teardown itself and wait for its own end.
                           session->m_hPhoneSdkThread = platform::sync::CreateThread(
                               [bound]
                               {
                                   BindPhoneSdk(*bound);
                                   return DWORD{0};
                               });
                           // Without a thread the SDK is bound right here; the handle stays null,
                           // so WaitForPhoneSdk has nothing to wait for.
                           if (!session->m_hPhoneSdkThread)
                           {
                               BindPhoneSdk(*session);
                           }
                           // Added last, so no call can find the session by its handle while it is
                           // still being set up.
                           return Sessions().Add(std::move(session));
                       });
}

void NDevice_Destroy(DeviceSession handle, std::int32_t)
{
    // Taking the entry out makes later calls with this handle find nothing. Teardown runs here if
    // no other call holds the session, otherwise when the last of them returns.
    GuardExport("NDevice_Destroy", [&] { Sessions().Take(handle); });
}
