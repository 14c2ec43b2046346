// The device manager's connection events: what the facade's connection
// monitor reports becomes the few ids of the UI callback. Dual-volume
// phones are reported by their disks; two small timer threads count them.

#include "app/shell/main/DeviceMgt.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/variant.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace
{
// These two values index both m_timers and kTimerLimits, so their order must match the limits.
constexpr int kDualVolumeTimer = 0;
constexpr int kDiskUnavailableTimer = 1;
// Ticks of one second after which each timer fires.
constexpr int kTimerLimits[2] = {15, 2};
constexpr std::int32_t kPropertyMonitorQuery = 0x20001;

// The monitor's event codes the manager acts on.
constexpr std::int32_t kDeviceArrival = 3;
constexpr std::int32_t kDeviceRemoval = 4;
constexpr std::int32_t kDiskUnavailable = 7;
constexpr std::int32_t kDiskArrival = 8;
constexpr std::int32_t kDiskRemoval = 9;

} // namespace

// The entry the connection monitor calls; user carries the manager. The answer is 0 unless OnEvent
// sets -1, which it does for an event of another phone and for a removal when the phone turns out
// to be still there.
std::int32_t CDeviceMgt::OnConnectionEvent(void* user, std::int32_t, const DeviceChangeEvent* event,
                                           std::int32_t)
{
    auto* self = static_cast<CDeviceMgt*>(user);
    if (self == nullptr || event == nullptr)
    {
        return 0;
    }
    std::int32_t result = 0;
    self->OnEvent(*event, &result);
    return result;
}

void CDeviceMgt::Report(std::int32_t id, void* user)
{
    // Loaded once into a local, so a callback set to null by another thread between the test and
    // the call does no harm.
    if (DeviceUiCallback callback = m_uiCallback.load())
    {
        callback(user, id);
    }
}

// Events whose serial number differs from the current phone's are refused first; with no current
// phone, every serial passes. Device arrival and removal are then treated alike for all models,
// while disk events go to OnDiskEvent for the models in the dual-volume list.
void CDeviceMgt::OnEvent(const DeviceChangeEvent& event, std::int32_t* result)
{
    const std::u16string dualModels = Setting(u"DualVolumesPhoneModels");
    if (std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
        device &&
        !platform::base::EqualsNoCase(platform::base::FieldText(device->Info().wszSerialNumber),
                                      platform::base::FieldText(event.SerialNumber)))
    {
        *result = -1;
        return;
    }
    const bool dualVolume = ModelInList(dualModels, platform::base::FieldText(event.DeviceID));
    switch (event.EventCode)
    {
    case kDeviceArrival:
        LogDeviceMgtInfo(u"Get device arrival event!");
        Report(enumDeviceEventId_Arrival, this);
        return;
    case kDeviceRemoval:
        LogDeviceMgtInfo(u"Get device Gone event!");
        // A removal can be reported while the phone is still attached; the current phone is then
        // kept and nothing is reported.
        if (IsGenericDevicePresent(event))
        {
            *result = -1;
            return;
        }
        ClearCurrentDevice();
        Report(enumDeviceEventId_Removal, this);
        return;
    case kDiskUnavailable:
    {
        LogDeviceMgtInfo(u"Get device Disk Unavailable event!");
        std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
        const DriveInfo* drive = device ? device->GetSelectedDrive() : nullptr;
        // When the selected drive is "Lun0" and its id differs from the event's volume, another
        // volume of the phone is meant. The current phone is unaffected, so neither a timer nor a
        // report follows.
        if (drive != nullptr &&
            platform::base::EqualsNoCase(platform::base::FieldText(drive->wszModelOrLun),
                                         u"Lun0") &&
            platform::base::FieldText(drive->wszDriveId) !=
                platform::base::FieldText(event.VolumeRootPath))
        {
            LogDeviceMgtInfo(
                u"This device Disk Unavailable event doesn't belong to current drive(internal "
                u"card), so ignore it!");
            return;
        }
        // A dual-volume phone gets a grace time on the disk-unavailable timer; other phones are
        // reported at once.
        if (dualVolume)
        {
            OnDiskEvent(event);
        }
        else
        {
            Report(enumDeviceEventId_DiskUnavailable, this);
        }
        return;
    }
    default:
        // Disk arrivals and removals of a phone with a single volume end here without effect.
        if (dualVolume)
        {
            OnDiskEvent(event);
        }
        return;
    }
}

// Counts the volumes of a dual-volume phone. Two arrivals, or one and the end of the timer, make a
// phone arrival; a removal is sorted into the loss of the second volume or of the phone itself.
void CDeviceMgt::OnDiskEvent(const DeviceChangeEvent& event)
{
    switch (event.EventCode)
    {
    case kDiskArrival:
    {
        LogDeviceMgtInfo(u"Get disk arrival event!");
        // A disk that arrives takes back an unavailable report still waiting on its timer.
        StopTimer(kDiskUnavailableTimer);
        if (IsModeSwitching())
        {
            LogDeviceMgtInfo(u"!!!!! Ignore pelmora disk arrival event while mode switching ");
            return;
        }
        std::unique_lock guard(m_lock);
        if (m_device)
        {
            LogDeviceMgtInfo(u"Dual volumes device external volume arrival ");
            static_cast<void>(ReadDrives(*m_device));
            // Released before the report, so the callback, which calls back into the manager, does
            // not run under this lock.
            guard.unlock();
            Report(enumDeviceEventId_ExternalArrival, this);
            return;
        }
        guard.unlock();
        // The timer must start before the arrival is stored, because StartTimer empties the list.
        if (!m_timers[kDualVolumeTimer].running)
        {
            StartTimer(kDualVolumeTimer);
        }
        std::size_t arrivals = 0;
        {
            std::lock_guard timers(m_timerLock);
            m_diskArrivals.push_back(event.EventCode);
            arrivals = m_diskArrivals.size();
        }
        // The first volume gives a count of 1 and leaves the timer running; the second gives 2,
        // stops it and reports the arrival without waiting for the rest of the time.
        if (arrivals > 1)
        {
            StopTimer(kDualVolumeTimer);
            LogDeviceMgtInfo(u"Dual volumes device connected, DiskArrival count={%d ",
                             static_cast<int>(arrivals));
            Report(enumDeviceEventId_Arrival, this);
        }
        return;
    }
    case kDiskUnavailable:
        // A running timer is not restarted, so the first event sets the deadline and later ones
        // add to the count. The count goes up after the start, which resets it to 0.
        if (!m_timers[kDiskUnavailableTimer].running)
        {
            StartTimer(kDiskUnavailableTimer);
        }
        ++m_timers[kDiskUnavailableTimer].events;
        return;
    case kDiskRemoval:
    {
        LogDeviceMgtInfo(u"Get disk Gone event!");
        if (IsGenericDevicePresent(event))
        {
            return;
        }
        StopTimer(kDiskUnavailableTimer);
        std::unique_lock guard(m_lock);
        const DriveInfo* drive = m_device ? m_device->GetSelectedDrive() : nullptr;
        // A selected drive with a root other than the event's is still there. Without a selected
        // drive, with an empty root or with the same root, the code goes on to treat the phone as
        // gone.
        if (drive != nullptr && drive->wszDriveRoot[0] != 0 &&
            !platform::base::EqualsNoCase(platform::base::FieldText(drive->wszDriveRoot),
                                          platform::base::FieldText(event.VolumeRootPath)))
        {
            // Another volume of the current phone went away.
            static_cast<void>(ReadDrives(*m_device));
            // Read while the lock is still held, since m_device may change once it is released.
            // The removal is reported only when the fresh reading shows no external drive.
            const bool card = m_device->GetExternalDrive() != nullptr;
            guard.unlock();
            if (!card)
            {
                Report(enumDeviceEventId_ExternalRemoval, this);
            }
            return;
        }
        guard.unlock();
        // Stopped so that an arrival counted earlier does not report a phone whose disk has just
        // gone.
        StopTimer(kDualVolumeTimer);
        ClearCurrentDevice();
        std::size_t arrivals = 0;
        {
            std::lock_guard timers(m_timerLock);
            // Taken for the log line alone; the list itself is emptied by the next start of the
            // timer.
            arrivals = m_diskArrivals.size();
        }
        LogDeviceMgtInfo(u"Dual volumes device disconnected, Disconnected count=%d ",
                         static_cast<int>(arrivals));
        // In the composite mode the phone is reached through its portable
        // device: a volume that goes (during the switch to it, or unmounted
        // on the phone) leaves it connected. Out of a switch, with the
        // phone's USB device gone as well, the cable was pulled.
        if (GetCurrentMode() != enumDeviceMode_Composite ||
            (!IsModeSwitching() && !MonitorFindsPhone(event)))
        {
            Report(enumDeviceEventId_Removal, this);
        }
        return;
    }
    default:
        return;
    }
}

// Asks the monitor whether a USB device with the event's serial number is attached. The result has
// three states: yes, no, and empty when there is no session, the facade lacks the function, or the
// answer is not a boolean.
std::optional<bool> CDeviceMgt::QueryMonitorForPhone(const DeviceChangeEvent& event)
{
    auto set = Bind<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
    if (m_pSession == nullptr || set == nullptr)
    {
        return std::nullopt;
    }
    VARIANT input;
    VARIANT answer;
    platform::com::VariantInit(&input);
    platform::com::VariantInit(&answer);
    input.vt = VT_BSTR;
    input.bstrVal = platform::com::SysAllocString(event.SerialNumber);
    std::int32_t kind = PLUGWATCH_QUERY_KIND_BOOL;
    const DiQueryRequest query{PLUGWATCH_QUERY_USB_SERIAL, &input, 1, &kind, &answer};
    // The call's own result is ignored: VariantInit leaves the answer as VT_EMPTY, so a query that
    // fails to fill it in shows by its type below.
    static_cast<void>(set(m_pSession, nullptr, kPropertyMonitorQuery, &query, 0));
    LogDeviceMgtInfo(u"Actually VarResult[0].vt: %s %d %d", event.SerialNumber,
                     static_cast<int>(answer.vt), static_cast<int>(answer.boolVal));
    std::optional<bool> found;
    if (answer.vt == VT_BOOL)
    {
        // VARIANT_TRUE is -1 and not 1, so the value is compared with VARIANT_FALSE.
        found = answer.boolVal != VARIANT_FALSE;
    }
    // Frees the string allocated for the query.
    platform::com::VariantClear(&input);
    platform::com::VariantClear(&answer);
    return found;
}

bool CDeviceMgt::MonitorFindsPhone(const DeviceChangeEvent& event)
{
    // No answer counts as not found, so in composite mode, outside a switch, the removal is then
    // reported.
    return QueryMonitorForPhone(event).value_or(false);
}

// Tells whether the phone of a removal event is really still there. The monitor must find its
// serial; with a current phone, its drives must also be readable and its stored device id must
// match the event's volume path.
bool CDeviceMgt::IsGenericDevicePresent(const DeviceChangeEvent& event)
{
    const std::optional<bool> found = QueryMonitorForPhone(event);
    bool present = false;
    // An empty optional equals neither true nor false, so a query without an answer skips both
    // branches and gives false.
    if (found == true)
    {
        std::shared_ptr<const DeviceEntry> device = GetCurrentDevice();
        if (!device)
        {
            LogDeviceMgtInfo(u"m_pCurrentDevice == NULL, GenericDevicePresent: VARIANT_TRUE");
            present = true;
        }
        else
        {
            // The drives are read into a copy, which leaves those of the current device as they
            // are.
            DeviceEntry scratch(device->Info());
            if (!ReadDrives(scratch))
            {
                LogDeviceMgtInfo(
                    u"GetDriversForDevice == false, GenericDevicePresent: VARIANT_FALSE");
            }
            else if (platform::base::EqualsNoCase(
                         platform::base::FieldText(device->Info().wszDeviceId_Halden),
                         platform::base::FieldText(event.VolumeRootPath)))
            {
                LogDeviceMgtInfo(
                    u"GetDriversForDevice == true, GenericDevicePresent: VARIANT_TRUE");
                present = true;
            }
        }
    }
    else if (found == false)
    {
        LogDeviceMgtInfo(u"GenericDevicePresent: VARIANT_FALSE");
    }
    return present;
}

void CDeviceMgt::StartTimer(int which)
{
    // Needed even after the timer ran out, because its finished thread is still joinable and may
    // not be assigned over. It comes before the lock is taken, as StopTimer takes the same one.
    StopTimer(which);
    Timer& timer = m_timers[which];
    std::lock_guard guard(m_timerLock);
    // Set before the thread is made, or its loop could end at once.
    timer.running = true;
    timer.ticks = 0;
    if (which == kDualVolumeTimer)
    {
        m_diskArrivals.clear();
    }
    else
    {
        timer.events = 0;
    }
    try
    {
        timer.thread = std::thread(
            [this, which]
            {
                Timer& own = m_timers[which];
                while (own.running)
                {
                    // The tick is counted before the sleep: with a limit of 15, ticks reaches 16
                    // after fifteen sleeps of about a second; with 2, it reaches 3 after two.
                    if (++own.ticks > kTimerLimits[which])
                    {
                        // Cleared ahead of the report, so an event that comes in during the
                        // callback can see the timer as ended and start it anew.
                        own.running = false;
                        own.exitCode = 0;
                        bool fire = false;
                        if (which == kDualVolumeTimer)
                        {
                            std::lock_guard timers(m_timerLock);
                            fire = !m_diskArrivals.empty();
                        }
                        else
                        {
                            fire = own.events > 0;
                        }
                        if (fire)
                        {
                            // Runs the callback on the timer's own thread, which is why StopTimer
                            // has a case for being called from there.
                            Report(which == kDualVolumeTimer ? enumDeviceEventId_Arrival
                                                             : enumDeviceEventId_DetectFailed,
                                   this);
                        }
                        return;
                    }
                    // Slept in slices so that a stop is seen at once.
                    for (int slice = 0; slice < 10 && own.running; ++slice)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                // Exit code 1 marks a timer that was stopped, 0 one that ran its full time;
                // StopTimer logs it.
                own.exitCode = 1;
            });
        LogDeviceMgtInfo(which == kDualVolumeTimer
                             ? u"Start dual volume timer thread"
                             : u"Start dual volume disk unavailable timer thread");
    }
    catch (const std::system_error&)
    {
        timer.running = false;
        LogDeviceMgtInfo(which == kDualVolumeTimer
                             ? u"Create dual volume timer thread failed"
                             : u"Create dual volume disk unavailable timer thread failed");
    }
}

void CDeviceMgt::StopTimer(int which)
{
    Timer& timer = m_timers[which];
    // The flag is cleared first, so the thread leaves its loop within one slice of about 100 ms.
    timer.running = false;
    std::thread thread;
    {
        std::lock_guard guard(m_timerLock);
        // Moved out under the lock but joined outside it: the timer thread takes the same lock to
        // look at the arrivals, and joining while holding it could deadlock.
        thread = std::move(timer.thread);
    }
    if (!thread.joinable())
    {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id())
    {
        // A timer's own report ended here: it ends by itself.
        thread.detach();
        return;
    }
    thread.join();
    timer.ticks = 0;
    if (which == kDiskUnavailableTimer)
    {
        timer.events = 0;
    }
    LogDeviceMgtInfo(
        which == kDualVolumeTimer
            ? u"Dual volume timer stopped succeed,thread status code:%d"
            : u"Dual volume disk unavailable timer stopped succeed,thread status code:%d",
        static_cast<int>(timer.exitCode));
}
