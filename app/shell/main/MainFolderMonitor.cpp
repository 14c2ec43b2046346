// The main window's use of the folder monitor: it watches the PC's media
// folders while the pages are up, and stands still while a load or a sync
// rebuilds the library. A sync asked for while changes are still coming in
// waits for the page refresh that takes them in.

#include "app/settings/DeskwardManager.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/DeviceMgtLogger.h"

void CMainWnd::StartFolderMonitor()
{
    if (CDeskwardManager* monitor = CDeskwardManager::GetInstance())
    {
        monitor->SetMainWnd(m_hWnd);
        monitor->AddPhotoVideoMonitorFolders();
        monitor->Start();
    }
    // A restart forgets the changes seen so far, so no change notice will
    // come for a sync that waits on them. It goes ahead once the caller
    // (a reload, still holding the providers) has let them go.
    if (m_bAutoSyncPending)
    {
        PostMessageW(m_hWnd, WM_TSY_START_WAITING_SYNC, 0, 0);
    }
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
    StartWaitingSync();
}

void CMainWnd::StartWaitingSync()
{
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
