/*
 * Runs control and bulk transfers over the USB interfaces a session has claimed. AddInterface
 * opens a device path and stores a record with an integer handle; ReadData and WriteData turn that
 * handle back into a shared transfer object. The lock on the record table is not held by these two
 * during a transfer, so a slow device does not block changes to the table through them.
 * AddInterface also leaves the interface's descriptor behind for SetWRBProtocol, which uses it
 * once and so has to follow it. UpdateProductString relies on both transfer methods to question a
 * phone in its boot stage.
 */
#include "phonelink/core/USBSession.h"

#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/Messages.h"
#include "phonelink/core/MsgDispatcher.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/ODMParser.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <cstring>

namespace dev = platform::device;

namespace
{
// The most bytes one transfer may ask for: a longer read is cut to this, a longer bulk write is
// refused.
constexpr DWORD kMaxTransfer = 4096;

// Needs at least 8 readable bytes, which both callers check first. The 16-bit fields have their
// low byte first: bytes 0x34, 0x12 at offset 2 give the value 0x1234.
dev::UsbSetupPacket SetupOf(const BYTE* block)
{
    dev::UsbSetupPacket setup;
    setup.requestType = block[0];
    setup.request = block[1];
    setup.value = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    setup.index = static_cast<std::uint16_t>(block[4] | block[5] << 8);
    setup.length = static_cast<std::uint16_t>(block[6] | block[7] << 8);
    return setup;
}

// Keeps a time-out apart from the other failures, so that callers can tell a silent device from a
// broken transfer.
int ReadResultOf(dev::UsbTransferStatus status)
{
    switch (status)
    {
    case dev::UsbTransferStatus::Completed:
        return VYX_OK;
    case dev::UsbTransferStatus::TimedOut:
        return VYX_READ_TIMEOUT;
    default:
        return VYX_READ_FAILED;
    }
}
} // namespace

CVYXUSBSession::CVYXUSBSession()
{
    m_wDeviceId = 0;
    m_nState = -1;
    m_nSessionType = enumSessionType_UsbTestCommand;
    m_nWRBProtocol = 0;
}

CVYXUSBSession::~CVYXUSBSession()
{
    // In a destructor this call runs this class's own version, since any derived part is already
    // gone.
    CloseInterfaceHandles();
    // A session with m_bRemoved set leaves the bus of its device id alone; another session may be
    // using that id.
    if (!m_bRemoved)
    {
        ReleaseBusInterface(m_wDeviceId);
    }
}

// Returns the interface's kind, or 0 when the path cannot be opened. A path already held is not
// opened again; its stored kind is returned.
int CVYXUSBSession::AddInterface(const char* path, const CString& name)
{
    std::lock_guard hold(m_interfaceLock);
    // Cleared first, so that a failed or repeated add leaves no older interface's descriptor for
    // SetWRBProtocol.
    m_bDescriptorValid = false;
    const int held = FindPathIndex(path);
    if (held >= 0)
    {
        return m_interfaces[held].m_nKind;
    }
    int kind = 0;
    if (std::optional<dev::OpenedUsbInterface> opened = dev::OpenUsbInterface(path))
    {
        CInterface record;
        record.m_strDevicePath = path;
        record.m_strName = name;
        kind = GetInterfaceKindByName(name.Str());
        record.m_nKind = kind;
        // Ownership of the open interface moves to the handle table; the record keeps just the
        // number, so copying a record does not copy the claim.
        record.m_hHandle = OpenHandle(std::move(opened->io));
        std::copy(opened->descriptor.begin(), opened->descriptor.end(), m_interfaceDescriptor);
        // Leaves out the length and type bytes, which are fixed for an interface descriptor; the
        // lookup by handle puts them back as 9 and 4.
        std::copy_n(m_interfaceDescriptor + 2, 6, record.m_descriptor);
        m_bDescriptorValid = true;
        m_interfaces.Add(record);
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "|iR4V|[%d] - (%d), %s", m_interfaces.GetSize(), kind,
                   name.GetString());
    return kind;
}

// Closes the first interface of that name, ignoring case. Its record stays in the table with
// handle -1, so the positions of the others do not change.
int CVYXUSBSession::CloseInterfaceByName(const CString& name)
{
    // The interface lock is taken before Lock(). Code that needs both must keep this order, or two
    // threads could wait for each other.
    std::lock_guard hold(m_interfaceLock);
    Lock();
    int result = VYX_INTERFACE_NOT_FOUND;
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        if (m_interfaces[i].m_strName.CompareNoCase(name) == 0)
        {
            CloseHandleOf(m_interfaces[i].m_hHandle);
            m_interfaces[i].m_hHandle = -1;
            result = VYX_OK;
            break;
        }
    }
    Unlock();
    return result;
}

bool CVYXUSBSession::CloseAllInterfaces()
{
    std::lock_guard hold(m_interfaceLock);
    while (!m_interfaces.IsEmpty())
    {
        // A copy, because the handle and kind are needed until RemoveAt destroys the element.
        // Working from the end spares moving the records that remain.
        const CInterface record = m_interfaces[m_interfaces.GetUpperBound()];
        CloseHandleOf(record.m_hHandle);
        // Told to the registered clients only, never to every window.
        PostNotification(WM_VYX_DEVICE_REMOVAL, m_wDeviceId, record.m_nKind, 0);
        m_interfaces.RemoveAt(m_interfaces.GetUpperBound());
    }
    m_interfaces.FreeExtra();
    return true;
}

// The quiet counterpart of CloseAllInterfaces: it closes the handles and empties the table but
// posts no removal messages. The destructor uses it.
void CVYXUSBSession::CloseInterfaceHandles()
{
    std::lock_guard hold(m_interfaceLock);
    for (int i = 0; i < m_interfaces.GetSize(); ++i)
    {
        CloseHandleOf(m_interfaces[i].m_hHandle);
    }
    m_interfaces.RemoveAll();
}

// On entry *length is the size of the buffer, on success the number of bytes read; a failed read
// leaves it unchanged. On the control pipe the buffer first holds the request, and the answer
// overwrites it from its start.
int CVYXUSBSession::ReadData(int handle, int pipe, void* buffer, DWORD* length, DWORD timeoutMs,
                             int)
{
    // The shared pointer keeps the transfer object alive until this call ends, even if another
    // thread closes the handle meanwhile.
    std::shared_ptr<dev::IUsbInterfaceIo> io = LookupHandle(handle);
    if (!io || !buffer || !length)
    {
        LogCoreMessage(m_wDeviceId, 4, 2, "CVYXUSBSession::ReadData - No open interface (%#x)",
                       static_cast<unsigned>(handle));
        return VYX_READ_FAILED;
    }
    auto* bytes = static_cast<BYTE*>(buffer);
    dev::UsbTransferResult result;
    if (pipe == kControlPipe)
    {
        platform::sync::Sleep(10);
        if (*length < 8)
        {
            return VYX_READ_FAILED;
        }
        dev::UsbSetupPacket setup = SetupOf(bytes);
        // Bit 7 of the request type is the direction, set for device to host, so a read stays a
        // read whatever the caller put there.
        setup.requestType |= 0x80;
        // The device may send no more than the buffer holds: a request for 512 bytes with a
        // 64-byte buffer asks for min(512, 64, 4096) = 64.
        setup.length =
            static_cast<std::uint16_t>(std::min<DWORD>({setup.length, *length, kMaxTransfer}));
        result = io->Control(setup, bytes, timeoutMs);
    }
    else
    {
        // Pipe 2 becomes endpoint address 0x82; passing 0x82 gives the same, as the direction bit
        // is masked off and set again.
        result = io->Bulk(static_cast<std::uint8_t>(0x80 | (pipe & 0x7F)), bytes,
                          std::min<DWORD>(*length, kMaxTransfer), timeoutMs);
    }
    const int code = ReadResultOf(result.status);
    if (code == VYX_OK)
    {
        *length = static_cast<DWORD>(std::min<std::size_t>(result.length, *length));
        return VYX_OK;
    }
    LogCoreMessage(m_wDeviceId, 4, 2,
                   code == VYX_READ_TIMEOUT ? "CVYXUSBSession::ReadData - Timeout"
                                            : "CVYXUSBSession::ReadData - GetOverlappedResult "
                                              "error (%#x)",
                   static_cast<unsigned>(result.status));
    LogCoreMessage(m_wDeviceId, 4, 2, "CVYXUSBSession::ReadData - Cancelling I/O operation");
    return code;
}

// On success *length counts the bytes taken from the caller's block, including the 8 setup bytes
// of a control transfer.
bool CVYXUSBSession::WriteData(int handle, int pipe, const void* buffer, DWORD* length,
                               DWORD timeoutMs)
{
    std::shared_ptr<dev::IUsbInterfaceIo> io = LookupHandle(handle);
    if (!io || !buffer || !length)
    {
        return false;
    }
    const auto* bytes = static_cast<const BYTE*>(buffer);
    std::vector<BYTE> data;
    dev::UsbTransferResult result;
    if (pipe == kControlPipe)
    {
        platform::sync::Sleep(10);
        if (*length < 8)
        {
            return false;
        }
        dev::UsbSetupPacket setup = SetupOf(bytes);
        setup.requestType &= 0x7F;
        // What follows the 8 setup bytes is the payload. It is copied because the transfer calls
        // also serve reads and so take a writable buffer, while the caller's data is const.
        data.assign(bytes + 8, bytes + *length);
        // The device is told of no more data than there is: a 12-byte block whose length field
        // says 16 sends 4 bytes, and a bare 8-byte block sends none.
        setup.length = static_cast<std::uint16_t>(std::min<std::size_t>(setup.length, data.size()));
        result = io->Control(setup, data.data(), timeoutMs);
    }
    else
    {
        // Refused whole and not cut as a read is, so no part of an oversized block reaches the
        // device.
        if (*length > kMaxTransfer)
        {
            return false;
        }
        data.assign(bytes, bytes + *length);
        result =
            io->Bulk(static_cast<std::uint8_t>(pipe & 0x7F), data.data(), data.size(), timeoutMs);
    }
    if (result.status == dev::UsbTransferStatus::Completed)
    {
        *length = static_cast<DWORD>(pipe == kControlPipe ? result.length + 8 : result.length);
        return true;
    }
    LogCoreMessage(m_wDeviceId, 4, 2,
                   result.status == dev::UsbTransferStatus::TimedOut
                       ? "CVYXUSBSession::WriteData - Timeout"
                       : "CVYXUSBSession::WriteData - DeviceIOControl error (%#x)",
                   static_cast<unsigned>(result.status));
    LogCoreMessage(m_wDeviceId, 4, 2, "CVYXUSBSession::WriteData - Cancelling I/O operation");
    DumpPacket(bytes, static_cast<int>(*length));
    return false;
}

// Answers from the stored record without touching the device; a handle of -1 or one not in the
// table gives false.
bool CVYXUSBSession::GetInterfaceDescriptor(int handle, BYTE descriptor[9])
{
    CInterface record;
    if (handle == -1 || GetInterfaceByHandle(handle, record) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXUSBSession::GetInterfaceDescriptor - Could not get Interface "
                       "Descriptor");
        return false;
    }
    descriptor[0] = 9;
    descriptor[1] = 4;
    std::copy_n(record.m_descriptor, 7, descriptor + 2);
    return true;
}

// Opens the path afresh and holds it just for this call, so the interface need not belong to the
// session.
bool CVYXUSBSession::GetInterfaceDescriptor(const CString& path, BYTE descriptor[9], int)
{
    std::optional<dev::OpenedUsbInterface> opened = dev::OpenUsbInterface(path.Str());
    if (!opened)
    {
        LogCoreMessage(m_wDeviceId, 4, 2,
                       "CVYXUSBSession::GetInterfaceDescriptor - Could not create file handle");
        return false;
    }
    std::copy(opened->descriptor.begin(), opened->descriptor.end(), descriptor);
    return true;
}

// The first product string stays: later calls do not undo a prefix set by UpdateProductString.
void CVYXUSBSession::SetProductString(const CString& product)
{
    if (m_strProduct.IsEmpty())
    {
        m_strProduct = product;
    }
}

void CVYXUSBSession::SetWRBProtocol(const CString& path)
{
    CString lower = path;
    lower.MakeLower();
    if (m_bDescriptorValid)
    {
        // Bytes 5 and 6 of an interface descriptor are its class and subclass, byte 2 its number.
        // Class 0xFF with subclass 3 on interface 5 gives index 5; any other pair gives 8.
        const bool tcmd = m_interfaceDescriptor[5] == 0xFF && m_interfaceDescriptor[6] == 3;
        m_byTestInterface = tcmd ? m_interfaceDescriptor[2] : 8;
        LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBSession::SetWRBProtocol - TCMD index = %d",
                       m_byTestInterface);
        // Used up: a further call without a new AddInterface keeps the index found here.
        m_bDescriptorValid = false;
    }
    CVYXDeviceSession::SetWRBProtocol(lower);
    LogCoreMessage(m_wDeviceId, 1, 2, "CVYXUSBSession::SetWRBProtocol - tdb = %d", m_nWRBProtocol);
}

// Puts a "Blank" prefix before the product string of a phone in its boot stage. Without an open
// interface of either name below, the string stays as it is; which test applies depends on the
// product name in it.
void CVYXUSBSession::UpdateProductString()
{
    int handle = FindHandleByName("Corvana Boot");
    if (handle == -1)
    {
        handle = FindHandleByName("FLASHJNQ");
    }
    if (handle == -1)
    {
        return;
    }
    if (m_strProduct.Find("LOCOSTO") >= 0)
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            // Set anew in each try, since both transfers write the count they moved into it. Two
            // bytes are sent, without the string's terminating zero.
            DWORD length = 2;
            if (!WriteData(handle, 2, "<i", &length, 2000))
            {
                continue;
            }
            BYTE answer[128] = {};
            // One byte less than the buffer, so that the answer is followed by a zero.
            length = sizeof answer - 1;
            if (ReadData(handle, 2, answer, &length, 2000, 0) != VYX_OK)
            {
                continue;
            }
            CODMParser parser;
            tagTIPacket packet;
            if (parser.Parse(answer, &packet) != 0)
            {
                LogCoreMessage(m_wDeviceId, 4, 2,
                               "CVYXUSBSession::UpdateProductString - Unexpected packet size.");
                continue;
            }
            // With identity flag 1, "LOCOSTO" becomes "S Blank LOCOSTO", otherwise "NS Blank
            // LOCOSTO". If all four tries fail, no prefix is added.
            m_strProduct = (parser.GetIdentFlag() == 1 ? "S Blank " : "NS Blank ") + m_strProduct;
            break;
        }
    }
    else if (m_strProduct.Find("MONAHANS") >= 0)
    {
        // Keeps a repeated call from adding the prefix twice.
        if (m_strProduct.Find("Blank") < 0)
        {
            m_strProduct = "Blank " + m_strProduct;
        }
    }
    else
    {
        int chipset = 0;
        if (ReadIniNumber("TI_OMAP_CHIPSETS", m_strProduct.Str(), &chipset) != 0 || chipset <= 0)
        {
            LogCoreMessage(m_wDeviceId, 4, 2,
                           "CVYXUSBSession::UpdateProductString - Could not read ini option for "
                           "Product String descriptor(%s)",
                           m_strProduct.GetString());
        }
        // A positive number in the ini table is enough, and so is "OMAP24" in the name when the
        // table has no entry.
        if (chipset > 0 || m_strProduct.Find("OMAP24") >= 0)
        {
            m_strProduct = "Blank " + m_strProduct;
        }
        else
        {
            LogCoreMessage(m_wDeviceId, 1, 2,
                           "CVYXUSBSession::UpdateProductString - Failed to update Product "
                           "String.");
        }
    }
    LogCoreMessage(m_wDeviceId, 1, 2, "Updated product string - %s", m_strProduct.GetString());
}
