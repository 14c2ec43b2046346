#include "app/shell/main/CutShortJob.h"

#include "app/settings/ProgramLinks.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/backup/APIProvider.h"
#include "app/windows/backup/BackupUtility.h"
#include "app/windows/backup/CBRWindow.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/mount_table.h"

#include <filesystem>

namespace
{
constexpr UINT kSyncCutShort = 3990;
constexpr UINT kBackupCutShort = 3991;
constexpr UINT kRestoreCutShort = 3992;
} // namespace

UINT SyncCutShortText()
{
    return kSyncCutShort;
}

bool PhoneGoneAtJobEnd(bool listed)
{
    if (!listed)
    {
        return true;
    }
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    const DriveInfo* drive = device ? device->GetSelectedDrive() : nullptr;
    if (drive == nullptr || drive->wszDriveRoot[0] == 0)
    {
        // A phone without a volume (its services alone) is told by its listing.
        return device == nullptr;
    }
    const std::optional<std::string> root = platform::device::ToNativePath(
        platform::base::Utf16ToUtf8(platform::base::FieldText(drive->wszDriveRoot)));
    std::error_code ec;
    return !root || !std::filesystem::is_directory(*root, ec);
}

UINT CutShortJobText()
{
    CWndMgt* windows = CWndMgt::GetInstance();
    // A sync window stays until the sync and the reading of the phone after
    // it are over: the phone went before the sync was done.
    if (windows->HasWindowOfType(enumWndType_Sync))
    {
        return kSyncCutShort;
    }
    // A backup or restore asked for, its checks or its question open.
    const auto* choice = dynamic_cast<const CBRWindow*>(windows->FindWindowByType(enumWndType_BR));
    if (const std::int32_t starting = choice ? choice->StartingOperation() : 0; starting != 0)
    {
        return starting == enumBROperation_Restore ? kRestoreCutShort : kBackupCutShort;
    }
    // A run the phone's going already failed may have ended before the
    // main window hears the phone is gone: its window is still open.
    CProcessorBLL* run = GetProcessor();
    if (windows->HasWindowOfType(enumWndType_BRProcess) && run != nullptr &&
        (run->IsRunning() || !run->EndedWhole()))
    {
        return CurrentBROperation == enumBROperation_Restore ? kRestoreCutShort : kBackupCutShort;
    }
    return 0;
}
