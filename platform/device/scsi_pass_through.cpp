/*
 * Carries a SCSI command to a disk in one of two ways. SendScsiToDisk first issues SG_IO on the
 * disk's device node, and the status that comes back steers the rest: anything but NotPermitted is
 * final. On NotPermitted it looks for the mass-storage interface the disk hangs on and, if there
 * is one, sends the same command over USB.
 */
#include "platform/device/scsi_pass_through.h"

#include "platform/device/usb_libusb.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace platform::device
{
namespace
{
// The SCSI status byte of a command the device refused or failed.
constexpr unsigned char kCheckCondition = 0x02;
// The host adapter's answers: no device behind it (two ways), a time-out.
constexpr unsigned short kHostNoConnect = 0x01;
constexpr unsigned short kHostTimedOut = 0x03;
constexpr unsigned short kHostBadTarget = 0x04;
constexpr std::uint8_t kMassStorageClass = 0x08;

// Serves both the open and the ioctl. The split matters to SendScsiToDisk, which goes on to USB
// for NotPermitted alone.
ScsiStatus StatusOfErrno(int error)
{
    switch (error)
    {
    case EACCES:
    case EPERM:
        return ScsiStatus::NotPermitted;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ScsiStatus::NoDevice;
    default:
        return ScsiStatus::Failed;
    }
}

int Direction(ScsiDirection direction)
{
    switch (direction)
    {
    case ScsiDirection::In:
        return SG_DXFER_FROM_DEV;
    case ScsiDirection::Out:
        return SG_DXFER_TO_DEV;
    default:
        return SG_DXFER_NONE;
    }
}

// The disk's USB device and the mass-storage interface the disk hangs on.
struct UsbPlace
{
    // Both pointers are set or both are null, so testing device is enough.
    const DeviceNode* device = nullptr;
    const DeviceRecord* usbInterface = nullptr;
};

UsbPlace UsbPlaceOf(const DeviceTree& tree, const DeviceNode& disk)
{
    const DeviceNode* device = tree.UsbDeviceOf(disk);
    if (!device)
    {
        return {};
    }
    // Taken by reference because the address of the match is returned; that of a loop copy would
    // dangle.
    for (const DeviceRecord& itf : device->usbInterfaces)
    {
        if (itf.key == disk.record.parentKey && itf.interfaceClass == kMassStorageClass)
        {
            return {device, &itf};
        }
    }
    return {};
}

// SG_IO on a disk's device node.
ScsiResult SendScsiThroughKernel(const std::string& deviceNode, const ScsiCommand& command)
{
    // O_NONBLOCK lets a removable disk without a medium be opened.
    const int fd = open(deviceNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return {StatusOfErrno(errno), 0};
    }
    // cmdp is a pointer to non-const bytes, so the const command's block is copied.
    std::vector<std::uint8_t> cdb = command.cdb;
    unsigned char sense[32] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = Direction(command.direction);
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = cdb.data();
    header.dxfer_len = static_cast<unsigned>(command.length);
    header.dxferp = command.data;
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.timeout = command.timeoutMs;
    const int sent = ioctl(fd, SG_IO, &header);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    if (sent < 0)
    {
        return {StatusOfErrno(error), 0};
    }
    // resid counts the bytes that did not move: with length 512 and resid 476, moved is 36. The
    // cap at length keeps the subtraction below from wrapping.
    const std::size_t left =
        header.resid > 0 ? std::min(static_cast<std::size_t>(header.resid), command.length) : 0;
    const std::size_t moved = command.length - left;
    // A successful ioctl says just that the kernel took the command; how it went stands in the
    // header. The host's answers come first, as without a device's reply the status byte means
    // nothing.
    if (header.host_status == kHostTimedOut)
    {
        return {ScsiStatus::TimedOut, 0};
    }
    if (header.host_status == kHostNoConnect || header.host_status == kHostBadTarget)
    {
        return {ScsiStatus::NoDevice, 0};
    }
    if (header.status == kCheckCondition)
    {
        return {ScsiStatus::CheckCondition, moved};
    }
    const bool good = header.status == 0 && header.host_status == 0 &&
                      (header.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    return {good ? ScsiStatus::Good : ScsiStatus::Failed, moved};
}
} // namespace

ScsiResult SendScsiToDisk(const DeviceTree& tree, const DeviceNode& disk,
                          const ScsiCommand& command)
{
    // A disk without a device node counts as NotPermitted, so that the USB way is still tried.
    const ScsiResult kernel = disk.record.devNode.empty()
                                  ? ScsiResult{ScsiStatus::NotPermitted, 0}
                                  : SendScsiThroughKernel(disk.record.devNode, command);
    if (kernel.status != ScsiStatus::NotPermitted)
    {
        return kernel;
    }
    // Only a privileged process may send the kernel a command outside its
    // safe list; a USB disk takes it on its own interface too.
    const UsbPlace place = UsbPlaceOf(tree, disk);
    if (!place.device)
    {
        return kernel;
    }
    return SendBulkOnlyCommand(place.device->record.busNumber, place.device->record.portPath,
                               place.usbInterface->interfaceNumber, disk.record.lun, command);
}
} // namespace platform::device
