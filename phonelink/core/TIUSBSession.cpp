/*
 * Picks the session class for a driver interface from its path, and takes a TI boot ROM through
 * its start-up exchange. SetConfigurationForTIROM opens the interface, sends the control request
 * and, only once that completes, hands the connection to SendTIOMAPCommands under a temporary
 * handle. That method reads the identification, writes the boot command and records the public id
 * found in the bytes it read. Failures are logged and returned as 0 or false.
 */
#include "phonelink/core/TIUSBSession.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/InterfaceHandles.h"
#include "phonelink/core/USBUtilities.h"
#include "platform/device/usb_io.h"
#include "platform/fs/user_files.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace dev = platform::device;

namespace
{
constexpr DWORD kTIConfigurationTimeoutMs = 500;
constexpr DWORD kIdentificationSize = 2048;
constexpr DWORD kIdentificationTimeoutMs = 3000;
constexpr DWORD kCommandTimeoutMs = 2000;
// The boot ROM's peripheral-boot command, little-endian.
constexpr BYTE kPeripheralBoot[4] = {0x02, 0x00, 0x03, 0xF0};
constexpr DWORD kPublicIdOffset = 15;
constexpr UINT kPublicIdSize = 20;

// Keeps entries written by sessions on different threads from mixing in the file.
std::mutex g_publicIdFileLock;

void AppendPublicId(const char* id)
{
    std::lock_guard hold(g_publicIdFileLock);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
    // The user's record, not the read-only library folder's.
    const auto folder = platform::fs::GetUserFolder(platform::fs::UserFolder::Data);
    // Without a data folder the record is dropped silently, and the caller's exchange goes on.
    if (!folder)
    {
        return;
    }
    platform::fs::CreatePrivateFile(*folder / "TIPublicID.txt");
    std::ofstream file(*folder / "TIPublicID.txt", std::ios::app | std::ios::binary);
    file << stamp << " PublicID: " << id << "\n\n";
}
} // namespace

std::shared_ptr<CVYXUSBSession> MakeR4VSession(const CString& path)
{
    // Find is case-sensitive and the literal is lower-case, so a path holding "VID_0451" would not
    // match without this copy.
    CString lower = path;
    lower.MakeLower();
    if (lower.Find("vid_0451") >= 0)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_NORMAL, 2, "|hR4V| - TI USB.");
        return std::make_shared<CVYXTIUSBSession>();
    }
    return std::make_shared<CVYXUSBSession>();
}

bool FormatPublicId(const BYTE* data, UINT length, char* text, UINT textSize)
{
    if (!data || !text || textSize < 2 * length + 1)
    {
        return false;
    }
    std::memset(text, 0, textSize);
    for (UINT i = 0; i < length; ++i)
    {
        // Each call writes two digits and a zero that the next pair overwrites: 0x0A gives "0a".
        // The 20 bytes of a public id thus need 41 characters.
        std::snprintf(text + 2 * i, 3, "%02x", data[i]);
    }
    return true;
}

BYTE CVYXTIUSBSession::SendTIOMAPCommands(const CString& path, int handle)
{
    const CString product = CVYXUSBUtilities::StringOf(path, 1);
    const int none = -1;
    int chipset = -1;
    if (!product.IsEmpty())
    {
        ReadIniInt("TI_OMAP_CHIPSETS", product.Str(), &none, &chipset);
    }
    // A product that is not listed, or is listed with 0 or less, needs no exchange and counts as
    // success. An empty product string cannot be looked up, so the exchange is tried anyway.
    if (chipset <= 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "CVYXTIUSBSession::SendTIOMAPCommands - Could not read ini option for "
                       "Product String (%s)",
                       product.GetString());
        if (!product.IsEmpty())
        {
            return 1;
        }
    }
    const CString interfaceName = CVYXUSBUtilities::StringOf(path, 512);
    BYTE identification[kIdentificationSize] = {};
    DWORD length = sizeof identification;
    // The name is tested first, so pipe 2 is not read on an interface other than "pbi". The boot
    // command goes out only after a successful read.
    if (interfaceName != "pbi" ||
        ReadData(handle, 2, identification, &length, kIdentificationTimeoutMs, 256) != VYX_OK)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXUSBUtilities::SendTIOMAPCommands - Failed");
        return 0;
    }
    DWORD size = sizeof kPeripheralBoot;
    const bool result = WriteData(handle, 2, kPeripheralBoot, &size, kCommandTimeoutMs);
    // The id fills bytes 15 to 34, so at least 35 must have arrived; a shorter answer skips the
    // record without failing the exchange. The id is recorded even when the write failed, since
    // only result decides the return value.
    if (length >= kPublicIdOffset + kPublicIdSize)
    {
        char id[2 * kPublicIdSize + 1];
        FormatPublicId(identification + kPublicIdOffset, kPublicIdSize, id, sizeof id);
        AppendPublicId(id);
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2, "TI Public ID: %s", id);
    }
    if (!result)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXUSBUtilities::SendTIOMAPCommands - Failed");
    }
    return result ? 1 : 0;
}

bool CVYXTIUSBSession::SetConfigurationForTIROM(const CString& path)
{
    std::optional<dev::OpenedUsbInterface> opened = dev::OpenUsbInterface(path.Str());
    if (!opened)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM - Could not create file "
                       "handle");
        return false;
    }
    dev::UsbSetupPacket setConfiguration;
    setConfiguration.requestType = 0x00;
    setConfiguration.request = 9;
    setConfiguration.value = 1;
    const dev::UsbTransferResult answer =
        opened->io->Control(setConfiguration, nullptr, kTIConfigurationTimeoutMs);
    bool result = answer.status == dev::UsbTransferStatus::Completed;
    if (result)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM - OK");
        // ReadData and WriteData work by handle, so the session takes over the connection, and
        // opened->io must not be used after the move. The handle is closed whichever way the
        // exchange went.
        const int handle = OpenHandle(std::move(opened->io));
        result = SendTIOMAPCommands(path, handle) != 0;
        CloseHandleOf(handle);
    }
    else if (answer.status == dev::UsbTransferStatus::TimedOut)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM failed for timeout");
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM unknown Windows error");
    }
    else
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM - GetOverlappedResult error, "
                       "(%#x)",
                       static_cast<unsigned>(answer.status));
    }
    if (!result)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "CVYXTIUSBSession::SetConfigurationForTIROM - Failed");
    }
    return result;
}
