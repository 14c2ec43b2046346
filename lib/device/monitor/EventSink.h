#pragma once

// The one place that decides whether an event reaches the client's
// callback. The callback runs with the sink's lock held (it may set the
// callback again from inside); the event is valid only during the call.

#include "lib/device/monitor/Plugwatch.h"
#include "lib/device/monitor/Support.h"

#include <string_view>

namespace Plugwatch
{
constexpr int kDeliverForced = 1;
constexpr int kDeliverFiltered = 2;

class CDeviceChangeEventSink
{
public:
    std::int32_t Deliver(const DeviceChangeEvent& event, int flags);
    void SetCallback(DeviceChangeCallback callback);
    void SetUserData(void* userData);
    void SetEnabled(bool enabled);

private:
    CLock m_lock;
    DeviceChangeCallback m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    bool m_bEnabled = true;
};

// A zeroed event with the texts copied in, cut to fit their fields.
DeviceChangeEvent MakeEvent(std::int32_t code, std::int32_t interfaceType = 0,
                            std::u16string_view interfaceId = {}, std::u16string_view deviceId = {},
                            std::u16string_view volumeRoot = {}, std::u16string_view serial = {});
// The InterfaceType of a class GUID string (0 for a class outside the table).
std::int32_t InterfaceTypeOf(std::u16string_view classGuid);
} // namespace Plugwatch
