/*
 * Walks the attached portable devices one at a time and answers from the first that reports the
 * wanted serial number.
 */
#include "app/shell/main/PhoneSoftware.h"

#include "platform/wpd/device.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/values.h"

std::u16string PhoneSoftwareVersion(const std::u16string& serial)
{
    namespace wpd = platform::wpd;
    const std::shared_ptr<wpd::IBackend> backend = wpd::Backend();
    if (serial.empty() || !backend || !backend->RuntimeInstalled() ||
        FAILED(backend->RefreshDeviceList()))
    {
        return {};
    }
    wpd::ValueSet client;
    client.Set(wpd::WPD_CLIENT_NAME, std::u16string(u"TSY"));
    const wpd::KeyList keys{wpd::WPD_DEVICE_SERIAL_NUMBER, wpd::WPD_DEVICE_FIRMWARE_VERSION};
    for (const std::u16string& id : backend->Devices())
    {
        std::unique_ptr<wpd::IPortableDevice> device = backend->CreateDevice();
        wpd::ValueSet values;
        // A device that cannot be made or opened is passed over, so that it does not end the
        // search among the others.
        if (!device || FAILED(device->Open(id, client)))
        {
            continue;
        }
        const HRESULT read = device->GetValues(wpd::kDeviceObjectId, keys, values);
        // Closed before the answer is judged, so a match, a mismatch and a failed read all leave
        // the device closed.
        static_cast<void>(device->Close());
        if (SUCCEEDED(read) && values.String(wpd::WPD_DEVICE_SERIAL_NUMBER) == serial)
        {
            return values.String(wpd::WPD_DEVICE_FIRMWARE_VERSION).value_or(u"");
        }
    }
    return {};
}
