#include "platform/device/usb_libusb.h"

#include <algorithm>
#include <libusb-1.0/libusb.h>
#include <mutex>
#include <string>
#include <vector>

namespace platform::device
{
namespace
{
// One libusb context for the process, made on first use and kept.
libusb_context* Context()
{
    static libusb_context* context = []
    {
        libusb_context* made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return context;
}

std::vector<std::uint8_t> PortNumbers(std::string_view portPath)
{
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < portPath.size())
    {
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

// libusb reads 0 as "no time-out"; a caller's 0 means "do not wait".
unsigned Timeout(unsigned timeoutMs)
{
    return std::max(timeoutMs, 1u);
}

class LibusbInterface : public IUsbInterfaceIo
{
public:
    LibusbInterface(libusb_device_handle* handle, int number) : m_handle(handle), m_nNumber(number)
    {
    }
    ~LibusbInterface() override
    {
        libusb_release_interface(m_handle, m_nNumber);
        libusb_close(m_handle);
    }

    UsbTransferResult Control(const UsbSetupPacket& setup, std::uint8_t* data,
                              unsigned timeoutMs) override
    {
        const int n =
            libusb_control_transfer(m_handle, setup.requestType, setup.request, setup.value,
                                    setup.index, data, setup.length, Timeout(timeoutMs));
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
} // namespace

std::shared_ptr<IUsbInterfaceIo> OpenLibusbInterface(int bus, std::string_view portPath, int number)
{
    libusb_context* context = Context();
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
        if (libusb_get_bus_number(list[i]) == bus && depth == static_cast<int>(wanted.size()) &&
            std::equal(wanted.begin(), wanted.end(), ports))
        {
            if (libusb_open(list[i], &handle) != 0)
            {
                handle = nullptr;
                break;
            }
        }
    }
    if (count >= 0)
    {
        libusb_free_device_list(list, 1);
    }
    if (!handle)
    {
        return nullptr;
    }
    if (libusb_claim_interface(handle, number) != 0)
    {
        libusb_close(handle);
        return nullptr;
    }
    return std::make_shared<LibusbInterface>(handle, number);
}
} // namespace platform::device
