// The main window's music page while the media player the PC's music
// library is linked to is read: the first pages show without the player's
// lists, the read goes on behind them and its lists come into the page
// once it has ended; a sync waits for them.

#include "app/settings/ComMediaMgt.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/MusicLibraries.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "platform/base/memory.h"
#include "platform/ui/window.h"

namespace
{
CComMediaMgt* PCMusic()
{
    return GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music);
}
} // namespace

void CMainWnd::StartLinkedLibraryRead()
{
    CComMediaMgt* music = PCMusic();
    const HWND window = m_hWnd;
    if (music != nullptr &&
        music->StartLinkedLibraryRead(
            [window] { platform::ui::PostMessageW(window, WM_TSY_LINKED_LIBRARY_READ, 0, 0); }))
    {
        LogDeviceMgtInfo(u"The music library's media player is read behind the pages");
    }
}

bool CMainWnd::IsLinkedLibraryPending()
{
    CComMediaMgt* music = PCMusic();
    return music != nullptr && music->IsLinkedLibraryPending();
}

bool CMainWnd::IsLinkedLibraryReading()
{
    CComMediaMgt* music = PCMusic();
    return m_bLinkedLibraryBehind && music != nullptr && music->IsLinkedLibraryReading();
}

bool CMainWnd::ReadLinkedLibraryIntoPage()
{
    CComMediaMgt* music = PCMusic();
    if (!m_bLinkedLibraryBehind || music == nullptr)
    {
        return false;
    }
    music->WaitForLinkedLibrary();
    m_bLinkedLibraryBehind = false;
    // What was ticked meanwhile reaches the provider before it is read
    // again; the player's lists chosen earlier stay stored, as the tree
    // does not show them yet.
    StoreChoices();
    if (RebuildMediaPage(enumMediaPage_Music))
    {
        m_pages.FillPage(enumMediaPage_Music);
    }
    m_pController->ReloadPage(enumMediaPage_Music);
    return true;
}

void CMainWnd::ShowLinkedLibrary()
{
    QueuePlaylistMetadataOfKind(enumMediaKind_Music);
    LogDeviceMgtInfo(u"The media player's lists are in the music page");
}

void CMainWnd::TakeLinkedLibrary()
{
    if (!m_bConnected || !m_bLinkedLibraryBehind)
    {
        return;
    }
    {
        std::unique_lock rebuilding(m_uiUpdate, std::defer_lock);
        if (!rebuilding.try_lock_for(m_uiUpdateWait))
        {
            // The rebuild going on shows the pages with what it read.
            LogDeviceMgtInfo(u"The media player's lists wait: the providers are being rebuilt");
            return;
        }
        if (!ReadLinkedLibraryIntoPage())
        {
            return;
        }
    }
    ShowLinkedLibrary();
    // The read's and the page's passing lists, freed on two threads, stay
    // with the heap unless handed back.
    platform::base::ReturnFreeMemory();
    StartWaitingSync(u"The media player's lists are in: the waiting sync starts");
}
