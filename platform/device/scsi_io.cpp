/*
 * Checks a SCSI command's shape, finds the disk behind the given path in a fresh device snapshot
 * and hands both to the active backend.
 */
#include "platform/device/scsi_io.h"

#include "platform/device/device_service.h"

namespace platform::device
{
ScsiResult SendScsiCommand(std::string_view diskPath, const ScsiCommand& command)
{
    // A null buffer is refused just when bytes would move.
    const bool moves = command.direction != ScsiDirection::None && command.length != 0;
    if (command.cdb.size() < 6 || command.cdb.size() > 16 || (moves && !command.data))
    {
        return {ScsiStatus::Failed, 0};
    }
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.FindByInterface(diskPath);
    const DeviceNode* disk = node ? tree.DiskOf(*node) : nullptr;
    if (!disk)
    {
        return {ScsiStatus::NoDevice, 0};
    }
    return Backend()->SendScsiCommand(tree, *disk, command);
}
} // namespace platform::device
