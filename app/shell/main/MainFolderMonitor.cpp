// The main window's use of the folder monitor: it watches the PC's media
// folders while the pages are up, and stands still while a load or a sync
// rebuilds the library. A sync asked for while changes are still coming in
// waits for the page refresh that takes them in.

#include "app/settings/DeskwardManager.h"
#include "app/shell/main/MainWnd.h"
#include "app/ui/support/DeviceMgtLogger.h"

void CMainWnd::StartFolderMonitor()
{
    if (CDeskwardManager* monitor = CDeskwardManager::GetInstance())
    {
        monitor->SetMainWnd(m_hWnd);
        monitor->AddPhotoVideoMonitorFolders();
        monitor->Start();
    }
    // A start forgets the changes the monitor had seen, so no refresh would
    // come for a sync that waits for them; the reload or rebuild that
    // starts it again has read the folders anew. The sync goes ahead once
    // that has let the providers go (the command is handled after it).
    StartWaitingSync(u"The folder monitor started again: the waiting sync starts");
}

void CMainWnd::StopFolderMonitor()
{
    if (CDeskwardManager* monitor = CDeskwardManager::Existing())
    {
        monitor->Stop();
    }
}

bool CMainWnd::FolderChangesPending()
{
    CDeskwardManager* monitor = CDeskwardManager::Existing();
    return monitor != nullptr && monitor->HasPendingChanges();
}

void CMainWnd::OnFolderChange(INT32 kind)
{
    RefreshPage(kind);
    if (m_bAutoSyncPending && !FolderChangesPending())
    {
        m_bAutoSyncPending = false;
        LogDeviceMgtInfo(u"The folder changes are in: the waiting sync starts");
        OnSyncButton();
    }
}

void CMainWnd::EndFolderMonitor()
{
    CDeskwardManager::Uninit();
}
