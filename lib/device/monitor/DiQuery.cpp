// The monitor's device queries: a USB device by its serial number, a
// phone's USB network adapter, and the query entry that answers the former
// as a VARIANT.

#include "lib/device/monitor/Plugwatch.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/logging/export_guard.h"

namespace
{
namespace device = platform::device;

BSTR NewBstr(const std::string& text)
{
    return platform::com::AllocBstr(platform::base::Utf8ToUtf16(text));
}

std::optional<std::string> NetworkAdapterOf(const std::string& instanceId)
{
    return device::FirstInterfaceOfDevice(device::kClassNetworkAdapter, instanceId);
}
} // namespace

std::int32_t PlugwatchDiLocateUSB(const WCHAR* serial, BSTR* out)
{
    return platform::logging::GuardExport(
        "PlugwatchDiLocateUSB", std::int32_t{PLUGWATCH_E_CREATE},
        [&]() -> std::int32_t
        {
            if (!serial)
            {
                return PLUGWATCH_E_INVALIDARG;
            }
            const std::u16string wanted = serial;
            for (const device::HubPort& port : device::ListHubPorts())
            {
                if (!port.instanceId.empty() &&
                    platform::base::EqualsNoCase(platform::base::Utf8ToUtf16(port.serial), wanted))
                {
                    if (out)
                    {
                        *out = NewBstr(port.instanceId);
                    }
                    return 0;
                }
            }
            return PLUGWATCH_E_NOTFOUND;
        });
}

std::int32_t PlugwatchDiLocateWENK(const WCHAR* deviceId, BSTR* out)
{
    return platform::logging::GuardExport(
        "PlugwatchDiLocateWENK", std::int32_t{PLUGWATCH_E_CREATE},
        [&]() -> std::int32_t
        {
            if (!deviceId || !out)
            {
                return PLUGWATCH_E_NOTFOUND;
            }
            for (auto child = device::FirstChildId(platform::base::Utf16ToUtf8(deviceId)); child;
                 child = device::NextSiblingId(*child))
            {
                std::optional<std::string> adapter = NetworkAdapterOf(*child);
                // On Linux the network device hangs below the USB interface it is bound to.
                for (auto grandchild = device::FirstChildId(*child); !adapter && grandchild;
                     grandchild = device::NextSiblingId(*grandchild))
                {
                    adapter = NetworkAdapterOf(*grandchild);
                }
                if (adapter)
                {
                    *out = NewBstr(*adapter);
                    return 0;
                }
            }
            return PLUGWATCH_E_NOTFOUND;
        });
}

std::int32_t PlugwatchDiQuery(std::int32_t code, VARIANT* input, std::uint32_t count,
                              std::int32_t* kinds, VARIANT* results)
{
    return platform::logging::GuardExport(
        "PlugwatchDiQuery", std::int32_t{PLUGWATCH_E_CREATE},
        [&]() -> std::int32_t
        {
            if (!input || !kinds || !results || count == 0)
            {
                return PLUGWATCH_E_INVALIDARG;
            }
            if (code != PLUGWATCH_QUERY_USB_SERIAL)
            {
                return PLUGWATCH_E_UNKNOWN;
            }
            if (input->vt != VT_BSTR || !input->bstrVal)
            {
                return PLUGWATCH_E_INVALIDARG;
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                if (kinds[i] == PLUGWATCH_QUERY_KIND_BOOL)
                {
                    // The serial ends at its first NUL, as a C string does.
                    const bool found = PlugwatchDiLocateUSB(input->bstrVal, nullptr) == 0;
                    results[i].vt = VT_BOOL;
                    results[i].boolVal = platform::com::ToVariantBool(found);
                    return 0;
                }
            }
            return PLUGWATCH_E_INVALIDARG;
        });
}
