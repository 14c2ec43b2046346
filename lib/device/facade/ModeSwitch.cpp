// The USB mode switch: brings the current phone into the configuration the
// caller needs. "modeswitch.ini" says whether a switch is needed; the
// connection monitor is paused so that the re-enumeration does not reach
// the main program as a disconnect; Plugmate or the phone SDK switches;
// the listener's events tell when the new interfaces came; the record is
// refreshed and the phone looked for in its new configuration.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Session.h"
#include "lib/device/facade/SwitchDecision.h"
#include "lib/device/massstorage/Bulkvault.h"
#include "lib/device/portable/Portawrap.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <string_view>

using namespace Portprobe;

namespace
{
// RunSwitch picks between the next two by DA_INTERFACE_LONG_WAIT when the target is mass storage;
// for other targets it uses kStoragePresenceWaitMs.
constexpr DWORD kShortPresenceWaitMs = 30000;
constexpr DWORD kLongPresenceWaitMs = 120000;
constexpr DWORD kStoragePresenceWaitMs = 15000;
constexpr DWORD kSwitchDoneWaitMs = 35000;
// How long CheckAfterSwitch waits for a volume, by the target of the switch before this one.
constexpr DWORD kVolumeWaitMs = 5000;
constexpr DWORD kVolumeWaitAfterCompositeMs = 25000;
constexpr DWORD kSettleWaitMs = 180000;
constexpr DWORD kStorageRetryMs = 1000;
// The pause before the second and last search for a mass-storage phone; the longer one is for the
// model "RW537".
constexpr DWORD kExtraWaitMs = 15000;
constexpr DWORD kExtraWaitSlowModelMs = 40000;

// The Brisquel phones offer no mass storage.
constexpr std::int32_t kBrisquelProducts[] = {0x2D71, 0x2D73, 0x2D74, 0x2D76,
                                              0x2DD0, 0x2DD2, 0x2DD3, 0x2DD5};

using facade::Converted;
using facade::Field;

// The whole field is zeroed first, so no tail of a longer earlier text stays behind the new one.
// The size is in characters, not bytes.
void Put(WCHAR* field, std::size_t size, std::u16string_view text)
{
    std::fill(field, field + size, u'\0');
    platform::base::CopyToBuffer(field, size, text);
}

// A missing or empty inclusive list accepts every product, and a missing or empty exclusive list
// refuses none. An id named in both lists is refused.
bool ProductAccepted(const CDeviceSession& session, std::uint32_t productId)
{
    const WCHAR* inclusive = session.Filter(2);
    const WCHAR* exclusive = session.Filter(3);
    const bool included = !inclusive || !*inclusive || ListNamesId(inclusive, productId);
    const bool excluded = exclusive && *exclusive && ListNamesId(exclusive, productId);
    return included && !excluded;
}

void ResetSwitchEvents(CDeviceSession& session)
{
    // Needed after a cancel: the removal callback sets events for interfaces that did not arrive,
    // and one left set would end a wait of the next switch at once.
    for (SessionEvent event :
         {enumEvent_SwitchDone, enumEvent_VolumeArrived, enumEvent_MassStorageArrived,
          enumEvent_MtpArrived, enumEvent_NetworkReady, enumEvent_PtpArrived})
    {
        platform::sync::ResetEvent(session.Event(event));
    }
}

// Finds the phone of the record among the devices one library lists; the
// record's device id becomes the prefix and that entry's id (the last one
// read when none has the record's serial number). The number listed; an id
// that would not fit the record whole leaves it empty.
template <typename Count, typename Read>
std::int32_t FindListed(DeviceInfo& record, std::u16string_view prefix, Count count, Read read)
{
    std::int32_t listed = 0;
    // A failed count is taken as no devices, so the record's id stays untouched and the caller
    // reports DA_E_NOTFOUND.
    if (count(&listed) != DA_S_OK)
    {
        listed = 0;
    }
    const std::u16string serial(Field(record.wszSerialNumber, 64));
    DeviceInfo entry{};
    for (std::int32_t i = 0; i < listed; ++i)
    {
        // Cleared for each read, so that nothing of the previous device mixes with this one.
        entry = DeviceInfo{};
        if (read(i, &entry) != DA_S_OK)
        {
            continue;
        }
        DA_WriteLog(0,
                    u"Internal_CheckDeviceIsSwitchOK: stTmpDevInfo.wszDeviceId_Halden(%s); "
                    u"WidnowsIMEI(%s),KZRSDKIMEI(%s)",
                    std::u16string(Field(entry.wszDeviceId_Halden, 260)).c_str(),
                    std::u16string(Field(entry.wszSerialNumber, 64)).c_str(), serial.c_str());
        // The comparison ignores case. Leaving the loop here keeps the matching entry for the id
        // below.
        if (platform::base::CompareNoCase(Field(entry.wszSerialNumber, 64), serial) == 0)
        {
            break;
        }
    }
    // This does not depend on a match. With three devices listed, all read and none matching, the
    // record gets the id of the third.
    if (listed > 0)
    {
        const std::u16string id =
            std::u16string(prefix) + std::u16string(Field(entry.wszDeviceId_Halden, 260));
        (void)platform::base::CopyWhole(record.wszDeviceId_Halden,
                                        std::size(record.wszDeviceId_Halden), id);
    }
    return listed;
}

// Internal_CheckDeviceIsSwitchOK: whether the phone can be reached in the
// configuration of the kind; fixes the record's device id and protocol.
[[nodiscard]] DeviceResult CheckSwitched(CDeviceSession& session, std::int32_t kind,
                                         DeviceInfo& record, bool useKind)
{
    // Without a usable kind the record's own interface flags decide. Mass storage is tested first,
    // so a phone with both flags counts as mass storage; with neither flag the passed kind stands.
    if (!useKind)
    {
        if (record.ulInterfaceFlags & DA_INTERFACE_MASS_STORAGE)
        {
            kind = DA_MODE_MASS_STORAGE;
        }
        else if (record.ulInterfaceFlags & DA_INTERFACE_MTP)
        {
            kind = DA_MODE_COMPOSITE;
        }
    }
    std::int32_t listed = 0;
    switch (kind)
    {
    case DA_MODE_MASS_STORAGE:
    {
        DA_WriteLog(0, u"CMP_WaitNoPendingInstallEvents Start");
        // Waits up to 180 seconds for pending device installations, since the phone may not be
        // listed before they are done. The outcome is only logged; the search goes on either way.
        const bool settled = session.m_pClock->WaitSettled(kSettleWaitMs);
        DA_WriteLog(0, u"CMP_WaitNoPendingInstallEvents End(%d)", settled ? 0 : 1);
        void* mass = session.m_pMass;
        listed = FindListed(
            record, u"MSC:", [&](std::int32_t* n) { return NMass_GetNum(mass, 0, n); },
            [&](std::int32_t i, DeviceInfo* e) { return NMass_GetDeviceByIndex(mass, i, e); });
        const std::u16string id = Converted(record.wszDeviceId_Halden);
        // Listed is not yet usable: the drives may come later. With m_lStorageWaitCount at 15
        // there are up to 15 attempts with a second between them, so 14 seconds of sleep at most.
        // An empty id, which FindListed leaves when the text did not fit, skips the loop, and a
        // cancel ends it. Running out of attempts is no failure here; the number listed decides.
        for (std::int32_t attempt = 0; listed > 0 && !id.empty() &&
                                       attempt < session.m_lStorageWaitCount && !session.m_bCancel;
             ++attempt)
        {
            std::int32_t drives = 0;
            if (NMass_GetNumOfDrive(mass, id.c_str(), &drives) == DA_S_OK && drives != 0)
            {
                DA_WriteLog(0,
                            u"Internal_CheckDeviceIsSwitchOK: MSC device is ready.storage num of "
                            u"device(%s) is: %d.",
                            id.c_str(), drives);
                break;
            }
            // No sleep after the last attempt, since nothing would be tried after it.
            if (attempt + 1 < session.m_lStorageWaitCount)
            {
                session.m_pClock->Sleep(kStorageRetryMs);
            }
        }
        Put(record.wszProtocol, 32, u"MSC:");
        break;
    }
    case DA_MODE_MTP:
    case DA_MODE_COMPOSITE:
    {
        void* wpd = session.m_hWpd;
        // Being listed is enough for MTP; there are no drives to wait for.
        listed = FindListed(
            record, u"MTP:", [&](std::int32_t* n) { return NWPD_GetNum(wpd, 0, n, nullptr); },
            [&](std::int32_t i, DeviceInfo* e) { return NWPD_GetDeviceByIndex(wpd, i, e); });
        Put(record.wszProtocol, 32, u"MTP:");
        break;
    }
    case DA_MODE_NETWORK:
        // A network phone is not looked up: its id becomes the bare prefix and the answer is
        // success at once.
        Put(record.wszDeviceId_Halden, 260, u"WENK:");
        return DA_S_OK;
    default:
        return DA_E_NOTFOUND;
    }
    // Success means that the library lists at least one device, not that one had the record's
    // serial number.
    return listed > 0 ? DA_S_OK : DA_E_NOTFOUND;
}

// NDevice_ModeSwitch: Plugmate switches the phone.
[[nodiscard]] DeviceResult SwitchByPlugmate(CDeviceSession& session, DeviceInfo& device,
                                            std::int32_t sourceMode, std::int32_t targetMode)
{
    // Serves both the NDevice_ModeSwitch export and the switch from mass storage, so this line is
    // logged for both.
    DA_WriteLog(
        0, u".....NDevice_ModeSwitch: function called by app, SourceMode(%d),TargetMode(%d).....",
        sourceMode, targetMode);
    if (!session.m_pPlugmate)
    {
        return DA_E_HANDLE;
    }
    // Plugmate switches through the phone link core that the SDK starts.
    WaitForPhoneSdk(session);
    return session.m_apis.plugmate.SwitchMode(session.m_pPlugmate, &device, sourceMode, targetMode);
}

// Asks Plugmate for the switch, but only for a phone now in mass storage that is to leave it. On
// the early returns byPlugmate keeps the caller's false, and RunSwitch then turns to the phone
// SDK.
void SwitchFromMassStorage(CDeviceSession& session, DeviceInfo& record, std::int32_t target,
                           bool& byPlugmate)
{
    if (!(record.ulInterfaceFlags & DA_INTERFACE_MASS_STORAGE))
    {
        DA_WriteLog(0, u"Internal_ModeSwitchFromMSC2Composite: exit because enSourceMode(%d).",
                    (record.ulInterfaceFlags & DA_INTERFACE_MTP) ? 4 : 0);
        return;
    }
    if (target == DA_MODE_MASS_STORAGE)
    {
        DA_WriteLog(0, u"Internal_ModeSwitchFromMSC2Composite: exit because enSourceMode(%d).",
                    DA_MODE_MASS_STORAGE);
        return;
    }
    // Only the record's id is wanted of the check: the switch goes on either way.
    (void)CheckSwitched(session, DA_MODE_MASS_STORAGE, record, true);
    // The target is set before the state below. The listener reads the state first, so once it
    // sees a switch under way it also sees this switch's target.
    session.m_lTargetMode = target;
    {
        std::lock_guard guard(session.m_lock);
        session.m_wszSwitchImei = Field(record.wszSerialNumber, 64);
    }
    session.m_lSwitchState = kSwitchStateSwitching;
    // Plugmate's answer is not the switch's: the arrivals and the check after it decide.
    (void)SwitchByPlugmate(session, record, DA_MODE_MASS_STORAGE, target);
    // Set whatever Plugmate answered: once Plugmate was asked, the phone SDK is not asked as well.
    byPlugmate = true;
}

// Internal_RealModeSwitchViaSDK, on a thread of its own.
void RunSwitch(CDeviceSession& session)
{
    DA_WriteLog(0, u"Internal_RealModeSwitchViaSDK enter.thread(%d)",
                static_cast<int>(platform::sync::GetCurrentThreadId()));
    // The record is the caller's own, changed in place. The pointer holds because SwitchIfNeeded
    // waits for this thread before it clears it.
    DeviceInfo& record = *session.m_pSwitchDevice;
    std::int32_t target = session.m_lTargetMode;
    IFacadeClock& clock = *session.m_pClock;

    // 1. The phone must be reachable in its present configuration first.
    DWORD presence = WAIT_TIMEOUT;
    // The interface number through which the phone was seen, passed to the SDK's SwitchMode. The
    // starting 2, the test command, stays when no event comes in time.
    std::int32_t seenThrough = 2;
    if (target == DA_MODE_MASS_STORAGE)
    {
        const HANDLE events[] = {session.Event(enumEvent_MtpArrived),
                                 session.Event(enumEvent_NetworkReady),
                                 session.Event(enumEvent_PtpArrived)};
        const DWORD wait = (record.ulInterfaceFlags & DA_INTERFACE_LONG_WAIT)
                               ? kLongPresenceWaitMs
                               : kShortPresenceWaitMs;
        presence = clock.WaitAny(events, 3, wait);
        // The order must follow the events array: index 0 is MTP (19), 1 the network (2), 2 PTP
        // (20). A change to one array needs the same change in the other.
        static constexpr std::int32_t kinds[] = {19, 2, 20};
        // WAIT_OBJECT_0 is 0 and WAIT_TIMEOUT is 258, so a timeout fails this test and cannot
        // index past the array.
        if (presence < WAIT_OBJECT_0 + 3)
        {
            seenThrough = kinds[presence - WAIT_OBJECT_0];
        }
    }
    else
    {
        const HANDLE storage = session.Event(enumEvent_MassStorageArrived);
        presence = clock.WaitAny(&storage, 1, kStoragePresenceWaitMs);
        seenThrough = presence == WAIT_OBJECT_0 ? 19 : 2;
        // Every target other than mass storage is carried out as composite. This changes the local
        // value; SwitchIfNeeded still checks the phone against the target that the caller gave.
        target = DA_MODE_COMPOSITE;
    }
    DA_WriteLog(0, u"NDevice_ModeSwitch_Start: dwWaitRes(%d)", static_cast<int>(presence));

    // Tested after the wait because the removal callback sets the flag and then ends the wait by
    // setting its events. A plain timeout does not stop the switch; it is only logged.
    if (session.m_bCancel)
    {
        session.m_lSwitchResult = DA_E_CANCELLED;
    }
    else if (target == DA_MODE_MASS_STORAGE &&
             std::find(std::begin(kBrisquelProducts), std::end(kBrisquelProducts),
                       record.ulProductID) != std::end(kBrisquelProducts))
    {
        DA_WriteLog(0, u"ModeSwitch: It's Brisquel invalid mode now. return DA_E_UNSUPPORTED!");
        session.m_lSwitchResult = DA_E_UNSUPPORTED;
    }
    else
    {
        // Paused before the request, because the phone leaves the bus as soon as the switch
        // begins, and the monitor would report that as a disconnect.
        PauseMonitor(session);
        // Reset before the switch is asked for: an interface that arrives
        // while the request is still under way must not be lost.
        platform::sync::ResetEvent(session.Event(enumEvent_SwitchDone));
        platform::sync::ResetEvent(session.Event(enumEvent_VolumeArrived));
        bool byPlugmate = false;
        SwitchFromMassStorage(session, record, target, byPlugmate);
        // Reached when the phone was not in mass storage. DeviceId_KZR holds the connection id
        // that SwitchIfNeeded wrote there as text.
        if (!byPlugmate && session.m_apis.phone.SwitchMode)
        {
            session.m_apis.phone.SwitchMode(record.DeviceId_KZR, target, &seenThrough);
        }
        const HANDLE done = session.Event(enumEvent_SwitchDone);
        // Ends when the listener sees an interface that fits the target, when a cancel sets the
        // event, or after 35 seconds. A timeout is not an error in itself: CheckAfterSwitch finds
        // out whether the phone is there.
        const DWORD switched = clock.WaitAny(&done, 1, kSwitchDoneWaitMs);
        DA_WriteLog(0, u"NDevice_ModeSwitch_Start: Async mode switch Result: %d",
                    static_cast<int>(switched));
        if (session.m_bCancel)
        {
            session.m_lSwitchResult = DA_E_CANCELLED;
        }
        else
        {
            // From here on an arrival no longer counts as the end of a switch for the listener.
            session.m_lSwitchState = 0;
            DA_WriteLog(0, u"Before NPlugmate_UpdateDeviceInfo:oldProductID(%x)",
                        record.ulProductID);
            // The phone may come back under another product id, so the record is refreshed with
            // the session's filters before the check. Without Plugmate it keeps its old values.
            if (session.m_pPlugmate)
            {
                session.m_apis.plugmate.UpdateDeviceInfo(session.m_pPlugmate, session.Filter(0),
                                                         session.Filter(1), session.Filter(2),
                                                         session.Filter(3), &record, 0);
            }
            DA_WriteLog(0, u"After NPlugmate_UpdateDeviceInfo:newProductID(%x)",
                        record.ulProductID);
        }
    }
    // Common to all paths; it has an effect only where the monitor was really paused.
    ResumeMonitor(session);
}

[[nodiscard]] DeviceResult CheckAfterSwitch(CDeviceSession& session, DeviceInfo& device,
                                            std::int32_t target)
{
    if (target == DA_MODE_MASS_STORAGE)
    {
        const HANDLE volume = session.Event(enumEvent_VolumeArrived);
        // m_lLastTargetMode still belongs to the switch before this one, because
        // NDevice_ModeSwitch_Start updates it after SwitchIfNeeded returns. After a composite
        // target the volume gets 25 seconds, otherwise 5. A timeout is only logged.
        const DWORD wait = session.m_lLastTargetMode == DA_MODE_COMPOSITE
                               ? kVolumeWaitAfterCompositeMs
                               : kVolumeWaitMs;
        const DWORD waited = session.m_pClock->WaitAny(&volume, 1, wait);
        DA_WriteLog(0, u"NDevice_ModeSwitch_Start: wait m_hVolumeEvent Result: %d",
                    static_cast<int>(waited));
    }
    DeviceResult result = CheckSwitched(session, target, device, true);
    // A second search is made for mass storage alone, and only when nothing was listed. Other
    // targets and other errors are answered as they are.
    if (result == DA_E_NOTFOUND && target == DA_MODE_MASS_STORAGE)
    {
        DA_WriteLog(0, u"Wait more time! because not found device");
        const bool slowModel = Field(device.wszModel, 260) == u"RW537";
        session.m_pClock->Sleep(slowModel ? kExtraWaitSlowModelMs : kExtraWaitMs);
        result = CheckSwitched(session, DA_MODE_MASS_STORAGE, device, true);
    }
    DA_WriteLog(0, u"lLogRes of Internal_CheckDeviceIsSwitchOK(%x)", result);
    return result;
}

[[nodiscard]] DeviceResult SwitchIfNeeded(CDeviceSession& session, DeviceInfo& device,
                                          std::int32_t target)
{
    // Product id 0 means that the product is not known; such a device passes without the filters.
    if (device.ulProductID != 0 &&
        !ProductAccepted(session, static_cast<std::uint32_t>(device.ulProductID)))
    {
        DA_WriteLog(0, u"get a invalid device with ProductID(%x)", device.ulProductID);
        return DA_E_INVALIDDEVICE;
    }
    {
        std::lock_guard guard(session.m_lock);
        session.m_wszSwitchImei.clear();
    }
    // What an earlier switch left is cleared before anything is waited for. m_lSwitchResult starts
    // as DA_S_OK, and RunSwitch changes it only for a cancel or an unsupported phone.
    session.m_lSwitchState = 0;
    session.m_pSwitchDevice = nullptr;
    session.m_lSwitchResult = DA_S_OK;
    session.m_bCancel = false;
    session.m_lTargetMode = target;
    session.m_lStorageWaitCount = 15;

    WCHAR folder[260] = {};
    SwitchDecision decision;
    // Without the program folder there is no INI to read: the device is
    // taken as one it does not list.
    if (DA_GetAppPath(folder, 260))
    {
        // The file name is added without a separator, so the folder text has to end in one.
        const std::u16string ini = std::u16string(Field(folder, 260)) + u"modeswitch.ini";
        decision =
            DecideSwitch(ini.c_str(), static_cast<std::uint32_t>(device.ulProductID), target);
    }
    else
    {
        DA_WriteLog(0, u"NDevice_ModeSwitch_Start: the program folder is not known.");
    }
    if (!decision.bNeeded)
    {
        // A device that the INI lists is checked against the target. For one it does not list, the
        // last argument is false and the record's interface flags choose the kind.
        const DeviceResult check = CheckSwitched(session, target, device, decision.bKnown);
        DA_WriteLog(0,
                    u"NDevice_ModeSwitch_Start: enTargetMode == "
                    u"enSourceMode(lCheckRes=%x), needn't switch...",
                    check);
        return check;
    }

    // The switch goes through Plugmate or the phone SDK, and sets the
    // switch state that the SDK's binding resets.
    WaitForPhoneSdk(session);
    // The SDK knows the phone by its connection id, written here as decimal text, for example "7".
    // It is read after the wait for the SDK, so that an arrival during the wait is taken in.
    platform::base::FormatToBuffer(device.DeviceId_KZR, 276, u"%d",
                                   static_cast<int>(session.m_ulConnectionId.load()));
    // Set before the thread starts, since RunSwitch reads the pointer without a test for null.
    session.m_pSwitchDevice = &device;
    {
        std::lock_guard guard(session.m_lock);
        session.m_wszSwitchImei = Field(device.wszSerialNumber, 64);
    }
    session.m_lSwitchState = kSwitchStateSwitching;
    // The caller waits for the thread, so the references to the session and the device hold. If no
    // thread can be made, the result stays DA_S_OK and the check below judges the phone as it is.
    if (HANDLE thread = platform::sync::CreateThread(
            [&session]
            {
                RunSwitch(session);
                return DWORD{0};
            }))
    {
        platform::sync::WaitForSingleObject(thread, INFINITE);
        platform::sync::CloseHandle(thread);
    }
    // RunSwitch leaves the state set when it is cancelled or refuses the phone; this clears it for
    // every outcome.
    session.m_lSwitchState = 0;
    session.m_pSwitchDevice = nullptr;
    const DeviceResult result = session.m_lSwitchResult;
    // These two are final. For all others the answer comes from looking for the phone.
    if (result == DA_E_CANCELLED || result == DA_E_UNSUPPORTED)
    {
        return result;
    }
    return CheckAfterSwitch(session, device, target);
}
} // namespace

DeviceResult NDevice_ModeSwitch_Start(DeviceSession handle, std::int32_t, DeviceInfo* device,
                                      std::int32_t, std::int32_t targetMode)
{
    return platform::logging::GuardExport(
        "NDevice_ModeSwitch_Start", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            // The shared pointer keeps the session alive until the switch has ended, even if its
            // handle is given up meanwhile.
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !device)
            {
                return DA_E_INVALIDARG;
            }
            DA_WriteLog(0,
                        u"------------ModeSwitch called by app: ProductID(0x%x),TargetMode(%d), "
                        u"Model(%s),thread(%d)------------",
                        device->ulProductID, targetMode,
                        std::u16string(Field(device->wszModel, 260)).c_str(),
                        static_cast<int>(platform::sync::GetCurrentThreadId()));
            // One switch at a time: a second caller waits for the first to end.
            std::lock_guard operation(session->m_operationLock);
            const DeviceResult result = SwitchIfNeeded(*session, *device, targetMode);
            // Recorded also when the switch failed, and under the operation lock; the next switch
            // chooses its volume wait by it.
            session->m_lLastTargetMode = targetMode;
            // Done while the operation lock is still held, so the next switch starts without the
            // events and the flag of this cancel.
            if (session->m_bCancel)
            {
                DA_WriteLog(
                    0, u"Receive Cancel event from User in mode switching, maybe device had been "
                       u"plug-out! ");
                ResetSwitchEvents(*session);
                session->m_bCancel = false;
            }
            DA_WriteLog(0, u"------------ModeSwitch end with result(%x)------------", result);
            return result;
        });
}

DeviceResult NDevice_ModeSwitch(DeviceSession handle, DeviceInfo* device, std::int32_t sourceMode,
                                std::int32_t targetMode)
{
    return platform::logging::GuardExport(
        "NDevice_ModeSwitch", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || !device)
            {
                DA_WriteLog(0,
                            u".....NDevice_ModeSwitch: function called by app, "
                            u"SourceMode(%d),TargetMode(%d).....",
                            sourceMode, targetMode);
                DA_WriteLog(0, u"ModeSwitch: Passed value is NULL.");
                return DA_E_INVALIDARG;
            }
            // Hands the request straight to Plugmate: this path does not pause the monitor, take
            // the operation lock, wait for arrivals or check the phone.
            return SwitchByPlugmate(*session, *device, sourceMode, targetMode);
        });
}

DeviceResult NDevice_ModeSwtich_DeviceRemoveCbk(DeviceSession handle, WPARAM wParam, LPARAM lParam)
{
    return platform::logging::GuardExport(
        "NDevice_ModeSwtich_DeviceRemoveCbk", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            DA_WriteLog(0, u"---!!!Get Remove Event: wParam:%d, lParam:%d!!!---",
                        static_cast<int>(wParam), static_cast<int>(lParam));
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            // Other removals are only logged and still answered with DA_S_OK. The operation lock
            // is not taken: the running switch holds it, and a cancel would have to wait for that
            // switch to end.
            if (session && lParam == DA_DISCONNECT_IN_MODE_SWITCH)
            {
                DA_WriteLog(0, u"---!!!Get Remove Event: DISCONNECT_EVENT_INMODESWITCHING!!!---");
                // The flag is set before the events, so that a thread woken by one of them already
                // finds the cancel.
                session->m_bCancel = true;
                // One event for each wait of a switch: MtpArrived or MassStorageArrived for the
                // presence wait, SwitchDone for the switch itself, VolumeArrived for the wait in
                // CheckAfterSwitch.
                for (SessionEvent event : {enumEvent_SwitchDone, enumEvent_VolumeArrived,
                                           enumEvent_MassStorageArrived, enumEvent_MtpArrived})
                {
                    platform::sync::SetEvent(session->Event(event));
                }
            }
            return DA_S_OK;
        });
}

DeviceResult NDevice_ModeSwtich_DeviceArriveCbk(DeviceSession, WPARAM wParam, LPARAM lParam)
{
    return platform::logging::GuardExport(
        "NDevice_ModeSwtich_DeviceArriveCbk", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            DA_WriteLog(0, u"---!!!Get Arrive Event: wParam:%d, lParam:%d(DA_E_UNSUPPORTED)!!!---",
                        static_cast<int>(wParam), static_cast<int>(lParam));
            // Arrivals are not taken from the caller; the listener's window and the volume
            // subscription supply them.
            return DA_E_UNSUPPORTED;
        });
}
