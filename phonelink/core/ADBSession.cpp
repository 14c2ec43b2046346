/*
 * Claims a phone's ADB interface and moves data through its pair of bulk endpoints. AddInterface
 * reads the descriptors, lets FindBulkPipes choose the endpoints, and opens the interface; the
 * handle and both endpoint addresses stay in the session. ReadData and WriteData look that handle
 * up on every call, so they fail until an interface has been added.
 */
#include "phonelink/core/ADBSession.h"

#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/usb_io.h"

#include <cstring>

namespace dev = platform::device;

namespace
{
constexpr int kAdbPipe = 2;
constexpr std::size_t kMaxAdbTransfer = 1024 * 1024;
} // namespace

// Walks the descriptors, stepping by the length in the first byte of each. For example, 07 05 81
// 02 is an endpoint (type 5) with address 0x81 and bulk attributes, so within the wanted interface
// it becomes *in.
bool FindBulkPipes(const std::vector<BYTE>& configuration, int interfaceNumber, BYTE* in, BYTE* out)
{
    *in = *out = 0;
    bool inside = false;
    for (std::size_t at = 0; at + 2 <= configuration.size();)
    {
        const std::size_t length = configuration[at];
        // A zero length cannot be stepped over: the walk ends there.
        if (length < 2 || at + length > configuration.size())
        {
            break;
        }
        const BYTE type = configuration[at + 1];
        if (type == 4 && length >= 9)
        {
            // Endpoints belong to the interface descriptor before them, so this holds until the
            // next one. Another alternate setting of the same interface keeps it true.
            inside = configuration[at + 2] == interfaceNumber;
        }
        else if (type == 5 && length >= 7 && inside && (configuration[at + 3] & 3) == 2)
        {
            // The top bit of the address marks IN. Zero means not found yet, so later endpoints of
            // the same direction do not replace the first.
            BYTE& pipe = configuration[at + 2] & 0x80 ? *in : *out;
            pipe = pipe ? pipe : configuration[at + 2];
        }
        at += length;
    }
    return *in != 0 && *out != 0;
}

CVYXADBUSBSession::CVYXADBUSBSession()
{
    m_nSessionType = enumSessionType_Adb;
}

int CVYXADBUSBSession::AddInterface(const char* path, const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    // The lock covers both this search and the later Add, so two calls with one path cannot both
    // claim it.
    const int held = FindPathIndex(path);
    if (held >= 0)
    {
        return m_interfaces[held].m_nKind;
    }
    BYTE descriptor[9] = {};
    std::vector<BYTE> configuration;
    BYTE in = 0;
    BYTE out = 0;
    // These checks come before the interface is opened, so a device without both pipes is left
    // unclaimed. Byte 2 of the descriptor is the interface number.
    if (CVYXUSBUtilities::GetInterfaceDescriptor(path, descriptor) != VYX_OK ||
        CVYXUSBUtilities::GetConfigurationDescriptor(path, &configuration) != VYX_OK ||
        !FindBulkPipes(configuration, descriptor[2], &in, &out))
    {
        return 0;
    }
    std::optional<dev::OpenedUsbInterface> opened = dev::OpenUsbInterface(path);
    if (!opened)
    {
        return 0;
    }
    CInterface record;
    record.m_strDevicePath = path;
    record.m_strName = name;
    record.m_nKind = VYX_INTF_ADB;
    record.m_hHandle = m_hBulk = OpenHandle(std::move(opened->io));
    // Leaves out the length and type bytes: 9 - 2 = 7 bytes remain, starting at the interface
    // number.
    std::memcpy(record.m_descriptor, descriptor + 2, 7);
    m_byReadEndpoint = in;
    m_byWriteEndpoint = out;
    m_interfaces.Add(record);
    return VYX_INTF_ADB;
}

bool CVYXADBUSBSession::CloseAllInterfaces()
{
    // No notification: the removal reports the interface.
    CloseInterfaceHandles();
    return true;
}

int CVYXADBUSBSession::ReadData(int, int pipe, void* buffer, DWORD* length, DWORD timeoutMs, int)
{
    // The shared pointer keeps the I/O object alive through the transfer, even if the handle is
    // closed meanwhile.
    std::shared_ptr<dev::IUsbInterfaceIo> io = LookupHandle(m_hBulk);
    if (pipe != kAdbPipe || !io || !buffer || !length)
    {
        return VYX_READ_FAILED;
    }
    // A request above 1 MiB is shortened here, whereas WriteData refuses one. If the transfer
    // fails, *length keeps the requested size.
    const dev::UsbTransferResult result =
        io->Bulk(m_byReadEndpoint, static_cast<std::uint8_t*>(buffer),
                 std::min<std::size_t>(*length, kMaxAdbTransfer), timeoutMs);
    if (result.status != dev::UsbTransferStatus::Completed)
    {
        return VYX_READ_FAILED;
    }
    *length = static_cast<DWORD>(std::min<std::size_t>(result.length, *length));
    return VYX_OK;
}

bool CVYXADBUSBSession::WriteData(int, int pipe, const void* buffer, DWORD* length, DWORD timeoutMs)
{
    std::shared_ptr<dev::IUsbInterfaceIo> io = LookupHandle(m_hBulk);
    if (pipe != kAdbPipe || !io || !buffer || !length || *length > kMaxAdbTransfer)
    {
        return false;
    }
    // Bulk also fills buffers on reads and takes a writable pointer, so the caller's const data is
    // copied first.
    std::vector<std::uint8_t> data(static_cast<const BYTE*>(buffer),
                                   static_cast<const BYTE*>(buffer) + *length);
    // The count goes to *length whatever the status, so a caller can see how much of a failed
    // write went out.
    const dev::UsbTransferResult result =
        io->Bulk(m_byWriteEndpoint, data.data(), data.size(), timeoutMs);
    *length = static_cast<DWORD>(result.length);
    return result.status == dev::UsbTransferStatus::Completed;
}
