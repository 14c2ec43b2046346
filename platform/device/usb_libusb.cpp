/*
 * Drives USB interfaces through libusb in two ways. OpenLibusbInterface finds the device by bus
 * and port path, claims the interface and returns an object that holds the claim until it is
 * destroyed. SendBulkOnlyCommand opens and claims for a single SCSI command, runs the three stages
 * of the bulk-only transport and gives everything back before it returns. Both start at
 * OpenDevice, which uses the one shared context, and every handle it returns must be closed on
 * each way out.
 */
#include "platform/device/usb_libusb.h"

#include <algorithm>
#include <libusb-1.0/libusb.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::device
{
namespace
{
// One libusb context for the process, made on first use and kept.
libusb_context* Context()
{
    // A function-local static is initialised once even when threads race for it. A failed
    // libusb_init is kept as null too, so it is not tried again and every later OpenDevice returns
    // null.
    static libusb_context* context = []
    {
        libusb_context* made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return context;
}

// Splits a port path at its dots: "1.4.2" becomes 1, 4, 2. Each part must start with a decimal
// number, since std::stoi throws otherwise.
std::vector<std::uint8_t> PortNumbers(std::string_view portPath)
{
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < portPath.size())
    {
        // After the last dot find returns npos; the minimum turns that into the end of the text,
        // and the next step then ends the loop.
        const std::size_t dot = std::min(portPath.find('.', at), portPath.size());
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(portPath.substr(at, dot - at)))));
        at = dot + 1;
    }
    return out;
}

UsbTransferResult Result(int code, int transferred)
{
    UsbTransferResult r;
    // The count is kept whatever the code says, because a bulk transfer that times out may already
    // have moved some bytes.
    r.length = transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
    switch (code)
    {
    case LIBUSB_SUCCESS:
        r.status = UsbTransferStatus::Completed;
        break;
    case LIBUSB_ERROR_TIMEOUT:
        r.status = UsbTransferStatus::TimedOut;
        break;
    case LIBUSB_ERROR_PIPE:
        r.status = UsbTransferStatus::Stalled;
        break;
    case LIBUSB_ERROR_NO_DEVICE:
        r.status = UsbTransferStatus::NoDevice;
        break;
    default:
        r.status = UsbTransferStatus::Failed;
        break;
    }
    return r;
}

// The bulk-only transport's wrappers: "USBC" and "USBS", little-endian.
constexpr std::uint32_t kCommandSignature = 0x43425355;
constexpr std::uint32_t kStatusSignature = 0x53425355;
// 15 bytes of header and 16 bytes of room for the command block.
constexpr std::size_t kCommandWrapperLength = 31;
constexpr std::size_t kStatusWrapperLength = 13;

// libusb reads 0 as "no time-out"; a caller's 0 means "do not wait".
unsigned Timeout(unsigned timeoutMs)
{
    return std::max(timeoutMs, 1u);
}

// Owns an open handle on which the interface is already claimed; nothing else may close that
// handle.
class LibusbInterface : public IUsbInterfaceIo
{
public:
    LibusbInterface(libusb_device_handle* handle, int number) : m_handle(handle), m_nNumber(number)
    {
    }
    ~LibusbInterface() override
    {
        // The release needs an open handle, so it comes before the close.
        libusb_release_interface(m_handle, m_nNumber);
        libusb_close(m_handle);
    }

    UsbTransferResult Control(const UsbSetupPacket& setup, std::uint8_t* data,
                              unsigned timeoutMs) override
    {
        const int n =
            libusb_control_transfer(m_handle, setup.requestType, setup.request, setup.value,
                                    setup.index, data, setup.length, Timeout(timeoutMs));
        // libusb returns the byte count or a negative error in one number: 18 becomes Completed
        // with length 18, a negative code becomes its status with length 0.
        return n >= 0 ? Result(LIBUSB_SUCCESS, n) : Result(n, 0);
    }

    UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                           unsigned timeoutMs) override
    {
        int transferred = 0;
        const int code = libusb_bulk_transfer(m_handle, endpoint, data, static_cast<int>(length),
                                              &transferred, Timeout(timeoutMs));
        return Result(code, transferred);
    }

private:
    libusb_device_handle* m_handle;
    int m_nNumber;
};
// Opens the device on `bus` at `portPath`; null when there is none or
// libusb cannot open it.
libusb_device_handle* OpenDevice(int bus, std::string_view portPath)
{
    libusb_context* context = Context();
    // An empty path would give an empty port list, which matches the root hub of the bus, as that
    // has no port numbers.
    if (!context || portPath.empty())
    {
        return nullptr;
    }
    const std::vector<std::uint8_t> wanted = PortNumbers(portPath);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count && !handle; ++i)
    {
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        // The depth is compared first, so only entries that libusb filled in are compared with the
        // wanted ports. A negative depth, which is an error, never equals a size.
        if (libusb_get_bus_number(list[i]) == bus && depth == static_cast<int>(wanted.size()) &&
            std::equal(wanted.begin(), wanted.end(), ports))
        {
            // Bus and port path name one place, so after a failed open there is no other candidate
            // to look for.
            if (libusb_open(list[i], &handle) != 0)
            {
                handle = nullptr;
                break;
            }
        }
    }
    if (count >= 0)
    {
        // The 1 also drops the list's reference on each device; an open handle keeps its own
        // reference, so the chosen device stays valid.
        libusb_free_device_list(list, 1);
    }
    return handle;
}

// The bulk endpoints of interface `number` (alternate setting 0) of the
// active configuration: IN first; zeros when it has none.
std::pair<std::uint8_t, std::uint8_t> BulkEndpoints(libusb_device_handle* handle, int number)
{
    libusb_config_descriptor* config = nullptr;
    std::pair<std::uint8_t, std::uint8_t> found{0, 0};
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) != 0)
    {
        return found;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1 || itf.altsetting[0].bInterfaceNumber != number)
        {
            continue;
        }
        const libusb_interface_descriptor& setting = itf.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e)
        {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            // The low two bits of bmAttributes hold the transfer type. For bulk endpoints bit 7 of
            // the address gives the direction: 0x81 goes to the IN slot, 0x02 to the OUT slot, and
            // a later endpoint of the same direction replaces an earlier one.
            if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK)
            {
                continue;
            }
            (endpoint.bEndpointAddress & 0x80 ? found.first : found.second) =
                endpoint.bEndpointAddress;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

void PutLittle32(std::uint8_t* at, std::uint32_t value)
{
    // Shifting makes the result independent of the host's byte order: 0x12345678 is stored as 78
    // 56 34 12.
    for (int i = 0; i < 4; ++i)
    {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t Little32(const std::uint8_t* at)
{
    // The top byte is widened to unsigned before its shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    return static_cast<std::uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) |
           (static_cast<std::uint32_t>(at[3]) << 24);
}

// Meant for codes other than 0: success has no case here and would come out as Failed.
ScsiStatus StatusOfTransfer(int code)
{
    switch (code)
    {
    case LIBUSB_ERROR_TIMEOUT:
        return ScsiStatus::TimedOut;
    case LIBUSB_ERROR_NO_DEVICE:
        return ScsiStatus::NoDevice;
    case LIBUSB_ERROR_ACCESS:
        return ScsiStatus::NotPermitted;
    default:
        return ScsiStatus::Failed;
    }
}

// One bulk transfer; a stalled endpoint is cleared for the next one.
int Transfer(libusb_device_handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
             int* moved, unsigned timeoutMs)
{
    const int code =
        libusb_bulk_transfer(handle, endpoint, data, length, moved, Timeout(timeoutMs));
    // The stall is still returned after the clearing, so BulkOnlyExchange can decide whether to go
    // on or read again.
    if (code == LIBUSB_ERROR_PIPE)
    {
        libusb_clear_halt(handle, endpoint);
    }
    return code;
}

// The command wrapper, the data and the status wrapper of the bulk-only
// transport on a claimed interface.
ScsiResult BulkOnlyExchange(libusb_device_handle* handle, std::uint8_t in, std::uint8_t out,
                            int lun, const ScsiCommand& command)
{
    // One command in flight on an interface claimed for it alone.
    constexpr std::uint32_t tag = 1;
    // Zeroed first, so the unused end of the command block is sent as zeros when the command is
    // shorter than 16 bytes.
    std::uint8_t wrapper[kCommandWrapperLength] = {};
    PutLittle32(wrapper, kCommandSignature);
    PutLittle32(wrapper + 4, tag);
    // The number of data bytes the host expects to move: 4096 is stored as 00 10 00 00.
    PutLittle32(wrapper + 8, static_cast<std::uint32_t>(command.length));
    wrapper[12] = command.direction == ScsiDirection::In ? 0x80 : 0x00;
    wrapper[13] = static_cast<std::uint8_t>(lun & 0x0F);
    wrapper[14] = static_cast<std::uint8_t>(command.cdb.size());
    std::copy(command.cdb.begin(), command.cdb.end(), wrapper + 15);
    int moved = 0;
    int code = Transfer(handle, out, wrapper, sizeof wrapper, &moved, command.timeoutMs);
    if (code != 0 || moved != static_cast<int>(sizeof wrapper))
    {
        return {code != 0 ? StatusOfTransfer(code) : ScsiStatus::Failed, 0};
    }
    int data = 0;
    // Without data the device goes straight from the command to the status, so a transfer here
    // would wait for bytes that do not come.
    if (command.direction != ScsiDirection::None && command.length != 0)
    {
        code = Transfer(handle, command.direction == ScsiDirection::In ? in : out, command.data,
                        static_cast<int>(command.length), &data, command.timeoutMs);
        // A stall is how a device ends the data stage early. Its status wrapper is still to come,
        // so the exchange goes on, and data keeps the count moved so far.
        if (code != 0 && code != LIBUSB_ERROR_PIPE)
        {
            return {StatusOfTransfer(code), 0};
        }
    }
    std::uint8_t status[kStatusWrapperLength] = {};
    code = Transfer(handle, in, status, sizeof status, &moved, command.timeoutMs);
    // A stall on the first read of the status is allowed by the transport: Transfer has cleared
    // the endpoint, and one second read follows. A second stall ends as Failed.
    if (code == LIBUSB_ERROR_PIPE)
    {
        code = Transfer(handle, in, status, sizeof status, &moved, command.timeoutMs);
    }
    if (code != 0)
    {
        return {StatusOfTransfer(code), 0};
    }
    // The device repeats the command's tag in its status. A short wrapper, a wrong signature or
    // another tag means that these bytes do not answer this command.
    if (moved != static_cast<int>(sizeof status) || Little32(status) != kStatusSignature ||
        Little32(status + 4) != tag)
    {
        return {ScsiStatus::Failed, 0};
    }
    const auto length = static_cast<std::size_t>(data);
    switch (status[12])
    {
    case 0:
        return {ScsiStatus::Good, length};
    case 1:
        return {ScsiStatus::CheckCondition, length};
    default:
        return {ScsiStatus::Failed, 0}; // a phase error
    }
}
} // namespace

std::shared_ptr<IUsbInterfaceIo> OpenLibusbInterface(int bus, std::string_view portPath, int number)
{
    libusb_device_handle* handle = OpenDevice(bus, portPath);
    if (!handle)
    {
        return nullptr;
    }
    // Automatic detaching is not turned on here, so the claim fails while a kernel driver holds
    // the interface. The handle has no owner yet and must be closed by hand.
    if (libusb_claim_interface(handle, number) != 0)
    {
        libusb_close(handle);
        return nullptr;
    }
    return std::make_shared<LibusbInterface>(handle, number);
}

ScsiResult SendBulkOnlyCommand(int bus, std::string_view portPath, int number, int lun,
                               const ScsiCommand& command)
{
    libusb_device_handle* handle = OpenDevice(bus, portPath);
    if (!handle)
    {
        // OpenDevice returns null both for an absent device and for one it cannot open, so both
        // are reported as NotPermitted.
        return {ScsiStatus::NotPermitted, 0};
    }
    const auto [in, out] = BulkEndpoints(handle, number);
    // Checked before the kernel driver is disturbed: without an endpoint in each direction no
    // command could be sent or answered.
    if (in == 0 || out == 0)
    {
        libusb_close(handle);
        return {ScsiStatus::Failed, 0};
    }
    // The kernel's driver lets the interface go while the command runs and
    // takes it back afterwards: what the disk's volumes still hold in
    // memory is written out first.
    sync();
    // This must come before the claim: libusb then detaches the kernel driver when claiming and
    // attaches it again on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, number);
    if (claimed != 0)
    {
        libusb_close(handle);
        return {StatusOfTransfer(claimed), 0};
    }
    const ScsiResult result = BulkOnlyExchange(handle, in, out, lun, command);
    // Releasing before the close is what hands the interface back to the kernel driver. The result
    // is already a copy, so it outlives the handle.
    libusb_release_interface(handle, number);
    libusb_close(handle);
    return result;
}
} // namespace platform::device
