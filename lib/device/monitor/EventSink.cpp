#include "lib/device/monitor/EventSink.h"

#include "lib/device/monitor/InterfaceClasses.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <mutex>

namespace Plugwatch
{
namespace
{
template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    // Whole or empty: a cut id or path would name another device.
    (void)platform::base::CopyWhole(field, N, text);
}
} // namespace

DeviceChangeEvent MakeEvent(std::int32_t code, std::int32_t interfaceType,
                            std::u16string_view interfaceId, std::u16string_view deviceId,
                            std::u16string_view volumeRoot, std::u16string_view serial)
{
    DeviceChangeEvent e{};
    e.EventCode = code;
    e.InterfaceType = interfaceType;
    Put(e.InterfaceID, interfaceId);
    Put(e.DeviceID, deviceId);
    Put(e.VolumeRootPath, volumeRoot);
    Put(e.SerialNumber, serial);
    return e;
}

std::int32_t InterfaceTypeOf(std::u16string_view classGuid)
{
    // In the order of their interface types, 1 on.
    static constexpr std::u16string_view kClasses[] = {kClassUsb,   kClassVolume, kClassWpd,
                                                       kClassImage, kClassDisk,   kClassNet,
                                                       kClassAdb,   kClassModem};
    const std::u16string upper = platform::base::ToUpperAscii(classGuid);
    for (std::size_t i = 0; i < std::size(kClasses); ++i)
    {
        if (upper == kClasses[i])
        {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}

std::int32_t CDeviceChangeEventSink::Deliver(const DeviceChangeEvent& e, int flags)
{
    switch (e.EventCode)
    {
    case 1:
    case 2:
        Log(3,
            u"Plugwatch.CDeviceChangeEventSink: receive event (EventCode(%d) InterfaceType(%d) "
            u"InterfaceID(%ws))",
            e.EventCode, e.InterfaceType, e.InterfaceID);
        break;
    case 3:
    case 4:
        Log(3,
            u"Plugwatch.CDeviceChangeEventSink: receive event (EventCode(%d) *DeviceID(%ws) "
            u"SerialNumber(%ws))",
            e.EventCode, e.DeviceID, e.SerialNumber);
        break;
    case 5:
    case 6:
        Log(3,
            u"Plugwatch.CDeviceChangeEventSink: receive event (EventCode(%d) VolumeRootPath(%ws))",
            e.EventCode, e.VolumeRootPath);
        break;
    case 7:
    case 8:
    case 9:
        Log(3,
            u"Plugwatch.CDeviceChangeEventSink: receive event (EventCode(%d) *DeviceID(%ws) "
            u"SerialNumber(%ws) "
            u"VolumeRootPath(%ws))",
            e.EventCode, e.DeviceID, e.SerialNumber, e.VolumeRootPath);
        break;
    default:
        break;
    }
    std::lock_guard guard(m_lock);
    const char16_t* outcome = nullptr;
    if (flags & kDeliverFiltered)
    {
        outcome = u"event *filtered -> *not delivered";
    }
    else if (!m_pfnCallback)
    {
        outcome = u"callback *absent -> *not delivered";
    }
    else if (m_bEnabled)
    {
        m_pfnCallback(m_pUserData, PLUGWATCH_MESSAGE, &e, 0);
    }
    else if (flags & kDeliverForced)
    {
        m_pfnCallback(m_pUserData, PLUGWATCH_MESSAGE, &e, 0);
        outcome = u"callback *disabled -> delivered *forcedly";
    }
    else
    {
        outcome = u"callback *disabled -> *not delivered";
    }
    if (outcome)
    {
        Log(3, u"Plugwatch.CDeviceChangeEventSink: %ws", outcome);
    }
    return 0;
}

void CDeviceChangeEventSink::SetCallback(DeviceChangeCallback callback)
{
    std::lock_guard guard(m_lock);
    m_pfnCallback = callback;
}

void CDeviceChangeEventSink::SetUserData(void* userData)
{
    std::lock_guard guard(m_lock);
    m_pUserData = userData;
}

void CDeviceChangeEventSink::SetEnabled(bool enabled)
{
    std::lock_guard guard(m_lock);
    m_bEnabled = enabled;
}
} // namespace Plugwatch
