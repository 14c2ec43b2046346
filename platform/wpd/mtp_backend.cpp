/*
 * Finds attached MTP devices through libmtp and gives each an id taken from the device tree, so
 * that callers see interface paths instead of USB numbers. A refresh rebuilds a list that is
 * guarded by its own lock and shared with the device objects' factory; Devices reports the ids as
 * of that refresh. MtpError turns libmtp's error stack into one HRESULT.
 */
#include "platform/wpd/mtp_backend.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_internal.h"

#include <cstdlib>

namespace platform::wpd
{
namespace
{
// The USB device node of a raw device, as usbfs names it.
std::string NodeOf(const LIBMTP_raw_device_t& raw)
{
    // Both numbers are padded to three digits: bus 1, device 7 gives /dev/bus/usb/001/007.
    return base::Format("/dev/bus/usb/%03u/%03u", raw.bus_location, raw.devnum);
}

// The device tree's name for the phone's MTP interface, or one built from
// the USB numbers when the tree does not show it, with what the tree knows
// of the device.
std::pair<std::u16string, MtpRawDevice> DeviceOf(const LIBMTP_raw_device_t& raw,
                                                 const device::DeviceTree& tree)
{
    MtpRawDevice found{raw, NodeOf(raw), {}};
    for (const device::DeviceNode& node : tree.Nodes())
    {
        // The device node path, where the tree knows it, tells two phones of the same model on one
        // bus apart.
        if (node.record.devtype != "usb_device" ||
            node.record.vendorId != raw.device_entry.vendor_id ||
            node.record.productId != raw.device_entry.product_id ||
            node.record.busNumber != static_cast<int>(raw.bus_location) ||
            (!node.record.devNode.empty() && node.record.devNode != found.node))
        {
            continue;
        }
        // Stored before the interface search, so the fallback at the end still carries the
        // descriptors when no interface matches.
        found.descriptors = node.record.descriptors;
        for (const device::DeviceInterface& itf : node.interfaces)
        {
            if (itf.classGuid == device::kClassPortableDevice)
            {
                return {base::Utf8ToUtf16(itf.path), found};
            }
        }
        for (const std::string& child : node.children)
        {
            // Find may return null for a child; the loop then runs over an empty list.
            const device::DeviceNode* interfaceNode = tree.Find(child);
            for (const device::DeviceInterface& itf :
                 interfaceNode ? interfaceNode->interfaces : std::vector<device::DeviceInterface>())
            {
                if (itf.classGuid == device::kClassPortableDevice)
                {
                    return {base::Utf8ToUtf16(itf.path), found};
                }
            }
        }
    }
    // The device number is part of this name, and USB assigns it anew on connection, so the id can
    // change after replugging.
    const std::string instance =
        device::UsbDeviceInstanceId(raw.device_entry.vendor_id, raw.device_entry.product_id, "",
                                    static_cast<int>(raw.bus_location), std::to_string(raw.devnum));
    return {base::Utf8ToUtf16(device::MakeInterfacePath(instance, device::kClassPortableDevice)),
            found};
}

class MtpBackend : public IBackend
{
public:
    MtpBackend() : m_list(std::make_shared<MtpDeviceList>())
    {
        // Initialises libmtp once per process, however many backends are made.
        static std::once_flag once;
        std::call_once(once, [] { LIBMTP_Init(); });
    }

    bool RuntimeInstalled() override { return true; }

    HRESULT RefreshDeviceList() override
    {
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        // Detection runs before the lock is taken, so a slow USB scan does not block Devices.
        const LIBMTP_error_number_t error = LIBMTP_Detect_Raw_Devices(&raw, &count);
        std::lock_guard guard(m_list->lock);
        m_list->devices.clear();
        m_list->order.clear();
        // Having no device attached is a successful refresh with an empty list. On other errors
        // the list has already been cleared, so stale ids are gone.
        if (error != LIBMTP_ERROR_NONE && error != LIBMTP_ERROR_NO_DEVICE_ATTACHED)
        {
            std::free(raw);
            return HR_GEN_FAILURE;
        }
        const device::DeviceTree tree = device::Snapshot();
        for (int i = 0; i < count; ++i)
        {
            auto [id, device] = DeviceOf(raw[i], tree);
            // If two devices yield the same id, the first one stays and order lists the id once.
            if (m_list->devices.emplace(id, std::move(device)).second)
            {
                m_list->order.push_back(id);
            }
        }
        // libmtp allocates the array and leaves freeing it to the caller; the entries were copied
        // in DeviceOf.
        std::free(raw);
        return S_OK;
    }

    Strings Devices() override
    {
        std::lock_guard guard(m_list->lock);
        return m_list->order;
    }

    std::unique_ptr<IPortableDevice> CreateDevice() override { return MakeMtpDevice(m_list); }

private:
    // Hold its lock when touching devices or order, and change the two together.
    std::shared_ptr<MtpDeviceList> m_list;
};
} // namespace

std::shared_ptr<IBackend> MakeMtpBackend()
{
    return std::make_shared<MtpBackend>();
}

// The last recognised error on the stack wins, since unknown entries leave hr as it is: storage
// full followed by a general error still gives HR_MTP_STORE_FULL. A null device gives
// HR_GEN_FAILURE.
HRESULT MtpError(LIBMTP_mtpdevice_t* device)
{
    HRESULT hr = HR_GEN_FAILURE;
    for (LIBMTP_error_t* error = device ? LIBMTP_Get_Errorstack(device) : nullptr; error;
         error = error->next)
    {
        switch (error->errornumber)
        {
        case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
            hr = HR_DEVICE_NOT_CONNECTED;
            break;
        case LIBMTP_ERROR_CANCELLED:
            hr = HR_CANCELLED;
            break;
        case LIBMTP_ERROR_STORAGE_FULL:
            hr = HR_MTP_STORE_FULL;
            break;
        case LIBMTP_ERROR_CONNECTING:
            hr = E_WPD_DEVICE_NOT_OPEN;
            break;
        default:
            break;
        }
    }
    if (device)
    {
        // Clearing comes after the walk because it frees the entries; without it, old errors would
        // colour the next call's result.
        LIBMTP_Clear_Errorstack(device);
    }
    return hr;
}
} // namespace platform::wpd
