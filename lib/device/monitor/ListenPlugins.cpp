/*
 * Compares each disk or volume notification with the set of interfaces installed so far and gives
 * first installs special treatment. Intercept makes the comparison and passes the result to the
 * virtual arrival and removal methods of the disk or volume plug-in. Those keep state by
 * upper-cased path and ask the host for a timer, and the timer and the opposite notification then
 * compete for the same map entry. Whichever comes second finds the entry gone and does nothing but
 * log. There is no lock here, so calls must stay on the listener thread.
 */
#include "lib/device/monitor/ListenPlugins.h"

#include "lib/device/monitor/InterfaceClasses.h"
#include "lib/device/monitor/Support.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"

namespace Plugwatch
{
namespace
{
constexpr std::uint32_t kDiskLockMs = 30000;
constexpr std::uint32_t kVolumeWaitMs = 5000;

const char16_t* YesNo(bool value)
{
    return value ? u"TRUE" : u"FALSE";
}

const char16_t* Reason(bool fired)
{
    return fired ? u"Expire" : u"Dispose";
}
} // namespace

CDeviceChangeListenPluginFirstInst::CDeviceChangeListenPluginFirstInst(
    IListenPluginHost& host, std::u16string_view classGuid)
    : m_host(host), m_classGuid(Upper(classGuid))
{
    // The scan at construction sets the baseline: whatever is installed now does not count as a
    // first install later.
    ScanInstalledDevice();
}

void CDeviceChangeListenPluginFirstInst::ScanInstalledDevice()
{
    Log(1,
        u"Plugwatch.CDeviceChangeListenPluginFirstInst.ScanInstalledDevice: scan installed device "
        u"for class (%ws)",
        m_classGuid.c_str());
    // The set is rebuilt rather than added to, so a path whose installation has been removed drops
    // out and counts as new when it next arrives. m_firstInstalls is left as it is.
    m_installed.clear();
    for (const std::string& path :
         platform::device::InstalledInterfaces(platform::base::Utf16ToUtf8(m_classGuid)))
    {
        const std::u16string wide = platform::base::Utf8ToUtf16(path);
        Log(1,
            u"Plugwatch.CDeviceChangeListenPluginFirstInst.ScanInstalledDevice: device (%ws) "
            u"installed",
            wide.c_str());
        m_installed.insert(Upper(wide));
    }
}

// On an arrival the path is new exactly when the insert succeeds, and it is then remembered in
// m_firstInstalls. On a removal the erase tells whether this device's arrival was such a first
// one. Example: an unknown path arrives (first is true), leaves (true again, entry erased), and if
// the rescan lists it as installed, its next arrival and removal both report false.
bool CDeviceChangeListenPluginFirstInst::Intercept(std::int32_t eventType,
                                                   const BroadcastHeader* header)
{
    const auto itf = ReadInterfaceHeader(header);
    if (!itf || itf->classGuid != m_classGuid ||
        (eventType != DBT_DEVICEARRIVAL && eventType != DBT_DEVICEREMOVECOMPLETE))
    {
        return false;
    }
    const std::u16string path = Upper(itf->name);
    if (eventType == DBT_DEVICEARRIVAL)
    {
        const bool first = m_installed.insert(path).second;
        if (first)
        {
            m_firstInstalls.insert(path);
        }
        return OnDeviceArrival(path, first);
    }
    ScanInstalledDevice();
    return OnDeviceGone(path, m_firstInstalls.erase(path) != 0);
}

void CDeviceChangeListenPluginFirstInst::RequestTimer(std::uint32_t delayMs,
                                                      const std::u16string& path)
{
    // The path is copied because the caller's string may be gone when the timer fires. The
    // captured this stays valid because the listener disposes of waiting timers before it deletes
    // the plug-ins.
    m_host.RequestTimer(delayMs, [this, path](bool fired) { OnTimerExpire(path, fired); });
}

CDeviceChangeListenPluginDisk::CDeviceChangeListenPluginDisk(IListenPluginHost& host)
    : CDeviceChangeListenPluginFirstInst(host, kClassDisk)
{
}

// Keeps the opened handle in m_locked; the entry's lifetime is the lock. The result is false in
// every case, so the handlers still hear of the disk.
bool CDeviceChangeListenPluginDisk::OnDeviceArrival(const std::u16string& path, bool firstInstall)
{
    Log(3,
        u"Plugwatch.CDeviceChangeListenPluginDisk.OnDeviceArrival: disk (%ws), first install (%ws)",
        path.c_str(), YesNo(firstInstall));
    if (firstInstall)
    {
        // A disk that cannot be opened is simply not locked.
        if (CDeviceHandle handle = m_host.OpenDevice(path); handle.IsOpen())
        {
            m_locked[path] = std::move(handle);
            RequestTimer(kDiskLockMs, path);
            Log(3,
                u"Plugwatch.CDeviceChangeListenPluginDisk.OnDeviceArrival: lock disk (%ws) for "
                u"(%d)ms",
                path.c_str(), static_cast<int>(kDiskLockMs));
        }
    }
    return false;
}

bool CDeviceChangeListenPluginDisk::OnDeviceGone(const std::u16string& path, bool)
{
    // Erasing the entry destroys the handle and so ends the lock. The timer is not cancelled: when
    // a disk leaves after 10 s, the timer still expires at 30 s and finds nothing to erase.
    if (m_locked.erase(path))
    {
        Log(3,
            u"Plugwatch.CDeviceChangeListenPluginDisk.OnDeviceGone: unlock disk (%ws) when disk "
            u"leaves",
            path.c_str());
    }
    else
    {
        Log(3,
            u"Plugwatch.CDeviceChangeListenPluginDisk.OnDeviceGone: disk (%ws) has been unlocked "
            u"when "
            u"locking expired",
            path.c_str());
    }
    return false;
}

void CDeviceChangeListenPluginDisk::OnTimerExpire(const std::u16string& path, bool fired)
{
    if (m_locked.erase(path))
    {
        Log(3,
            u"Plugwatch.CDeviceChangeListenPluginDisk.OnTimerExpire: reason (%ws), unlock disk "
            u"(%ws)",
            Reason(fired), path.c_str());
    }
    else
    {
        Log(3,
            u"Plugwatch.CDeviceChangeListenPluginDisk.OnTimerExpire: reason (%ws), disk (%ws) has "
            u"been "
            u"unlocked when disk leaves",
            Reason(fired), path.c_str());
    }
}

CDeviceChangeListenPluginVolume::CDeviceChangeListenPluginVolume(IListenPluginHost& host)
    : CDeviceChangeListenPluginFirstInst(host, kClassVolume)
{
}

// Consumes the arrival only if a removal of the same path is being held, and drops that removal
// with it. Example: a new volume arrives at 0 s, leaves at 1 s and is back at 3 s; the handlers
// see only the arrival at 0 s, and the timer at 6 s finds no entry. Had it come back at 7 s, they
// would have seen the removal at 6 s and then the new arrival.
bool CDeviceChangeListenPluginVolume::OnDeviceArrival(const std::u16string& path, bool firstInstall)
{
    Log(3,
        u"Plugwatch.CDeviceChangeListenPluginVolume.OnDeviceArrival: volume (%ws), first install "
        u"(%ws)",
        path.c_str(), YesNo(firstInstall));
    if (!m_held.erase(path))
    {
        return false;
    }
    Log(3,
        u"Plugwatch.CDeviceChangeListenPluginVolume.OnDeviceArrival: found buffered event for "
        u"volume "
        u"(%ws), eliminate this event sequence",
        path.c_str());
    return true;
}

bool CDeviceChangeListenPluginVolume::OnDeviceGone(const std::u16string& path, bool firstInstall)
{
    Log(3,
        u"Plugwatch.CDeviceChangeListenPluginVolume.OnDeviceGone: volume (%ws), first install "
        u"(%ws)",
        path.c_str(), YesNo(firstInstall));
    if (!firstInstall)
    {
        return false;
    }
    // The caller's header is valid only during the call, so a copy is built from class and path.
    // The removal sent later thus carries the upper-cased path.
    std::vector<std::uint8_t> header = MakeInterfaceHeader(m_classGuid, path);
    if (header.empty())
    {
        return false; // a name too long for a header is not held back
    }
    m_held[path] = std::move(header);
    RequestTimer(kVolumeWaitMs, path);
    Log(3, u"Plugwatch.CDeviceChangeListenPluginVolume.OnDeviceGone: wait volume (%ws) for (%d)ms",
        path.c_str(), static_cast<int>(kVolumeWaitMs));
    return true;
}

// Ends the wait for a held removal. A fired timer sends it on; a timer disposed of because the
// listener ends drops it.
void CDeviceChangeListenPluginVolume::OnTimerExpire(const std::u16string& path, bool fired)
{
    const auto held = m_held.find(path);
    if (held == m_held.end())
    {
        Log(3,
            u"Plugwatch.CDeviceChangeListenPluginVolume.OnTimerExpire: reason (%ws), volume (%ws) "
            u"has "
            u"arrived",
            Reason(fired), path.c_str());
        return;
    }
    Log(3,
        u"Plugwatch.CDeviceChangeListenPluginVolume.OnTimerExpire: reason (%ws), volume (%ws) has "
        u"not "
        u"yet arrived, action (%ws)",
        Reason(fired), path.c_str(), fired ? u"Sent Event" : u"Skip Event");
    // The bytes move to a local and the entry goes before the host is called, so the plug-in no
    // longer holds the path while handlers run, and the header stays valid until they return.
    const std::vector<std::uint8_t> header = std::move(held->second);
    m_held.erase(held);
    if (fired)
    {
        m_host.ReinjectRemoval(reinterpret_cast<const BroadcastHeader*>(header.data()));
    }
}

std::unique_ptr<IDeviceChangeListenPlugin> MakeListenPlugin(IListenPluginHost& host,
                                                            std::u16string_view classGuid)
{
    const std::u16string cls = Upper(classGuid);
    if (cls == kClassDisk)
    {
        return std::make_unique<CDeviceChangeListenPluginDisk>(host);
    }
    if (cls == kClassVolume)
    {
        return std::make_unique<CDeviceChangeListenPluginVolume>(host);
    }
    return nullptr;
}
} // namespace Plugwatch
