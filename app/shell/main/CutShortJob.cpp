#include "app/shell/main/CutShortJob.h"

#include "app/ui/windows/CWndMgt.h"
#include "app/windows/backup/APIProvider.h"
#include "app/windows/backup/BackupUtility.h"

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

UINT CutShortJobText()
{
    CWndMgt* windows = CWndMgt::GetInstance();
    // A sync window stays until the sync and the reading of the phone after
    // it are over: the phone went before the sync was done.
    if (windows->HasWindowOfType(enumWndType_Sync))
    {
        return kSyncCutShort;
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
