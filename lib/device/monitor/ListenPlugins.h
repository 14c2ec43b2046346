#pragma once

// The listen plug-ins of the oldest generation of the operating system,
// which see a disk or volume notification before the handlers do. That
// generation reported the disk and volume of a newly installed device in
// the middle of its driver installation: the disk plug-in holds such a
// disk open for 30 s, and the volume plug-in holds back the removal of such
// a volume for 5 s and swallows the pair when the volume is back in time.
// Devices seen before (installed, present or not) pass untouched. Plug-ins
// live on the listener thread and are only loaded when CheckOSVersion asks
// for them (OsVersion.h).

#include "lib/device/monitor/Broadcast.h"
#include "lib/device/monitor/DeviceTree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Plugwatch
{
// What a plug-in asks of its listener, on the listener thread.
class IListenPluginHost
{
public:
    // A one-shot timer: expire(true) when it fires, expire(false) when the
    // listener ends first.
    virtual void RequestTimer(std::uint32_t delayMs, std::function<void(bool fired)> expire) = 0;
    // Hands a held removal to the handlers, past the plug-ins.
    virtual void ReinjectRemoval(const BroadcastHeader* header) = 0;
    virtual CDeviceHandle OpenDevice(const std::u16string& path) = 0;

protected:
    ~IListenPluginHost() = default;
};

class IDeviceChangeListenPlugin
{
public:
    virtual ~IDeviceChangeListenPlugin() = default;
    // True when the plug-in consumes the notification.
    virtual bool Intercept(std::int32_t eventType, const BroadcastHeader* header) = 0;
};

// Tells first installs from devices seen before, for one interface class.
class CDeviceChangeListenPluginFirstInst : public IDeviceChangeListenPlugin
{
public:
    bool Intercept(std::int32_t eventType, const BroadcastHeader* header) override;

protected:
    CDeviceChangeListenPluginFirstInst(IListenPluginHost& host, std::u16string_view classGuid);
    // Paths are upper-cased. True consumes the notification.
    virtual bool OnDeviceArrival(const std::u16string& path, bool firstInstall) = 0;
    virtual bool OnDeviceGone(const std::u16string& path, bool firstInstall) = 0;
    virtual void OnTimerExpire(const std::u16string& path, bool fired) = 0;
    void RequestTimer(std::uint32_t delayMs, const std::u16string& path);

    IListenPluginHost& m_host;
    const std::u16string m_classGuid;

private:
    void ScanInstalledDevice();

    std::set<std::u16string> m_installed;
    std::set<std::u16string> m_firstInstalls; // seen for the first time and not gone yet
};

class CDeviceChangeListenPluginDisk final : public CDeviceChangeListenPluginFirstInst
{
public:
    explicit CDeviceChangeListenPluginDisk(IListenPluginHost& host);

private:
    bool OnDeviceArrival(const std::u16string& path, bool firstInstall) override;
    bool OnDeviceGone(const std::u16string& path, bool firstInstall) override;
    void OnTimerExpire(const std::u16string& path, bool fired) override;

    std::map<std::u16string, CDeviceHandle> m_locked;
};

class CDeviceChangeListenPluginVolume final : public CDeviceChangeListenPluginFirstInst
{
public:
    explicit CDeviceChangeListenPluginVolume(IListenPluginHost& host);

private:
    bool OnDeviceArrival(const std::u16string& path, bool firstInstall) override;
    bool OnDeviceGone(const std::u16string& path, bool firstInstall) override;
    void OnTimerExpire(const std::u16string& path, bool fired) override;

    std::map<std::u16string, std::vector<std::uint8_t>> m_held; // path -> removal header
};

// The plug-in of the disk or the volume class (any case); null for another.
std::unique_ptr<IDeviceChangeListenPlugin> MakeListenPlugin(IListenPluginHost& host,
                                                            std::u16string_view classGuid);
} // namespace Plugwatch
