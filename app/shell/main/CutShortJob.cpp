#include "app/shell/main/CutShortJob.h"

#include "app/ui/windows/CWndMgt.h"
#include "app/windows/backup/APIProvider.h"
#include "app/windows/backup/BackupUtility.h"
#include "app/windows/sync/CSyncWindow.h"

namespace
{
constexpr UINT kSyncCutShort = 3990;
constexpr UINT kBackupCutShort = 3991;
constexpr UINT kRestoreCutShort = 3992;
} // namespace

UINT CutShortJobText()
{
    CWndMgt* windows = CWndMgt::GetInstance();
    if (const auto* sync = dynamic_cast<CSyncWindow*>(windows->FindWindowByType(enumWndType_Sync));
        sync != nullptr && sync->GetState() != enumSyncWnd_Finished)
    {
        return kSyncCutShort;
    }
    CProcessorBLL* run = GetProcessor();
    if (windows->HasWindowOfType(enumWndType_BRProcess) && run != nullptr && run->IsRunning())
    {
        return CurrentBROperation == enumBROperation_Restore ? kRestoreCutShort : kBackupCutShort;
    }
    return 0;
}
