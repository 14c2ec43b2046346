#include "app/shell/simulated/ScriptedSession.h"

#include "app/settings/ProfileMgt.h"
#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/simulated/LoopbackAddress.h"
#include "app/shell/simulated/Tool.h"
#include "app/sync/contacts/APKHelper.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace
{
std::string U8(const std::u16string& text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Where the session is, and what it keeps between its steps.
struct Script
{
    std::string shots;
    const corvana::testing::PluggedPhone* phone = nullptr;
    int step = 0;
    int ticks = 0;
    int updatesBefore = 0;
    int waited = 0;
    int row = 0;
    int musicRow = 0;
    bool switchingSeen = false;
};
Script g_script;

// Whether the phone's services answer its clients as the suite reaches them.
void ReportServices()
{
    UseLoopbackAddress(nullptr, 0, 0, 0);
    CAPKHelper::ResetState();
    const bool app = CAPKHelper::GetAPKVersion() && CAPKHelper::IsValideVersion();
    CQuillonWrapper* fitness = CQuillonWrapper::GetInstance();
    fitness->GetDeviceState();
    long portal = 0;
    if (CURL* curl = curl_easy_init())
    {
        const std::string url =
            "http://127.0.0.1:" + std::string(std::getenv("CORVANA_PORTAL_PORT")) +
            "/personalportal/status";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        if (curl_easy_perform(curl) == CURLE_OK)
        {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &portal);
        }
        curl_easy_cleanup(curl);
    }
    std::printf("services answer app %d agent %d portal %ld\n", app ? 1 : 0,
                static_cast<int>(fitness->DeviceState()), portal);
    std::fflush(stdout);
}

void Report(CMainWnd& window, const char* label)
{
    const PageData page = window.ShownPage();
    CPageController& pages = window.Pages();
    const INT32 shown = window.CurrentPage();
    std::printf("%s page %d pc %zu phone %zu\n", label, static_cast<int>(shown), page.pcRows.size(),
                page.phoneRows.size());
    std::printf("  rows %d tab shown %d covered %d included %d last sync %s\n", pages.RowCount(),
                pages.IsPageShown(shown) ? 1 : 0, pages.IsPageCovered(shown) ? 1 : 0,
                pages.GetRowInclude(shown) ? 1 : 0, U8(pages.LastSyncText(shown)).c_str());
    if (const MediaPageParts* parts = MediaPartsOf(shown))
    {
        CBaseControl* list = pages.Controls().*parts->list;
        std::printf("  list rows %d shown %d all items %d\n", pages.ListRowCount(list),
                    list->IsVisible() ? 1 : 0,
                    CPageController::IsChecked(pages.Controls().*parts->all) ? 1 : 0);
    }
    for (const PageRow& row : page.pcRows)
    {
        std::printf("  pc %s%s\n", U8(row.name).c_str(), row.selected ? " (ticked)" : "");
    }
    for (const std::u16string& name : page.phoneRows)
    {
        std::printf("  phone %s\n", U8(name).c_str());
    }
    std::fflush(stdout);
}

// The row of the shown page's option list that names a PC album or playlist.
int RowNamed(CMainWnd& window, const std::u16string& name)
{
    const std::vector<PageRow> rows = window.ShownPage().pcRows;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const PageRow& each) { return each.name == name; });
    return static_cast<int>(row - rows.begin());
}

void Shot(const std::string& name)
{
    const std::string file = g_script.shots + name + ".png";
    std::printf("shot %s %d\n", file.c_str(), RunTool({"import", "-window", "root", file}));
    std::fflush(stdout);
}

// The first connection's question of the two volumes, answered with the
// memory card; then back to the internal memory from the menu.
bool AnswerTheStorageQuestion(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 0:
        if (window->IsUIPrepared())
        {
            g_script.updatesBefore = window->UpdateCount();
            g_script.step = 5;
        }
        break;
    case 5:
        // A first connection of a phone with a memory card asks which volume to use.
        if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MultipleStorage))
        {
            std::printf("storage question shown\n");
            std::fflush(stdout);
            g_script.step = 6;
        }
        else if (++g_script.waited > 40)
        {
            std::printf("no storage question\n");
            g_script.step = 9;
        }
        break;
    case 6:
        Shot("storage-question");
        if (auto* question = dynamic_cast<CMultipeStorageWindow*>(
                CWndMgt::GetInstance()->FindWindowByType(enumWndType_MultipleStorage)))
        {
            const DWORD off = 0;
            const DWORD on = 1;
            static_cast<void>(
                question->GetInternalButton()->SetProperty(enumButtonProp_Check, &off, 0));
            static_cast<void>(
                question->GetRemovableButton()->SetProperty(enumButtonProp_Check, &on, 0));
            question->OnCtrlEvent(kEventMsgBoxOk, 0);
        }
        g_script.step = 7;
        break;
    case 7:
        // The pages again, of the memory card; then back to the internal
        // memory from the volume menu.
        if (window->IsUIPrepared() && window->UpdateCount() > g_script.updatesBefore &&
            CWndMgt::GetInstance()->GetWindowCount() == 0)
        {
            std::printf("storage card %d menu card %d\n",
                        static_cast<int>(CProfileMgt::GetInstance()->GetCurrentVolumeType()),
                        window->Menu().IsVolumeChecked(enumMenuCmd_CardStorage) ? 1 : 0);
            std::fflush(stdout);
            g_script.updatesBefore = window->UpdateCount();
            platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */,
                                       enumMenuCmd_InternalStorage, 0);
            g_script.step = 8;
        }
        break;
    case 8:
        if (window->IsUIPrepared() && window->UpdateCount() > g_script.updatesBefore)
        {
            std::printf("storage internal %d menu internal %d\n",
                        static_cast<int>(CProfileMgt::GetInstance()->GetCurrentVolumeType()),
                        window->Menu().IsVolumeChecked(enumMenuCmd_InternalStorage) ? 1 : 0);
            std::fflush(stdout);
            g_script.step = 9;
        }
        break;
    default:
        return false;
    }
    return true;
}

// The phone by name, its services, and each page reported and shot.
bool LookAtThePages(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 9:
        std::printf("phone %s\n", U8(window->DeviceNameText()).c_str());
        ReportServices();
        g_script.step = 10;
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    {
        const INT32 page = g_script.step - 10;
        window->SelectPage(page);
        Report(*window, "shown");
        g_script.step += 10;
        break;
    }
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        Shot(std::string("main-") + std::to_string(g_script.step - 20));
        g_script.step = g_script.step == 24 ? 30 : g_script.step - 9;
        break;
    default:
        return false;
    }
    return true;
}

// A photo album and a playlist ticked, the pages reloaded, a photo added
// while the program runs.
bool TickAndReload(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 30:
    {
        window->SelectPage(enumMediaPage_Photo);
        // No sync ran yet.
        std::printf("sync enabled %d history %d\n", window->IsSyncEnabled() ? 1 : 0,
                    window->Menu().IsCommandEnabled(enumMenuCmd_SyncHistory) ? 1 : 0);
        // The holiday photos, as a person ticks them, to the phone; the
        // photo row is included as a new profile has it.
        const PageControls& controls = window->Pages().Controls();
        CPageController::SetChecked(controls.pPhotoMaster, true);
        window->OnCtrlEvent(70, 0);
        CPageController::SetChecked(controls.pPhotoSelected, true);
        window->OnCtrlEvent(5, 0);
        g_script.row = RowNamed(*window, u"Holiday");
        const bool ticked = window->TogglePCRow(g_script.row);
        std::printf("ticked %d list shown %d sync enabled %d\n", ticked ? 1 : 0,
                    controls.pPhotoList->IsVisible() ? 1 : 0, window->IsSyncEnabled() ? 1 : 0);
        // And a playlist of the media player's library, the music row
        // included as a new profile has it.
        window->SelectPage(enumMediaPage_Music);
        CPageController::SetChecked(controls.pMusicMaster, true);
        window->OnCtrlEvent(69, 0);
        CPageController::SetChecked(controls.pMusicSelected, true);
        window->OnCtrlEvent(7, 0);
        g_script.musicRow = RowNamed(*window, u"Road Trip");
        std::printf("music ticked %d list shown %d included %d\n",
                    window->TogglePCRow(g_script.musicRow) ? 1 : 0,
                    controls.pMusicList->IsVisible() ? 1 : 0,
                    window->Pages().GetRowInclude(enumMediaPage_Music) ? 1 : 0);
        std::fflush(stdout);
        // The pages read again from the menu: the tick is stored first.
        g_script.updatesBefore = window->UpdateCount();
        platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */, enumMenuCmd_Reload, 0);
        g_script.step = 35;
        break;
    }
    case 35:
    {
        if (!window->IsUIPrepared() || window->UpdateCount() <= g_script.updatesBefore)
        {
            break;
        }
        CPageController& pages = window->Pages();
        std::printf("reloaded, tick kept %d include kept %d\n",
                    pages.IsListRowChecked(pages.Controls().pPhotoList, g_script.row) ? 1 : 0,
                    pages.GetRowInclude(enumMediaPage_Photo) ? 1 : 0);
        std::printf("reloaded, music tick kept %d\n",
                    pages.IsListRowChecked(pages.Controls().pMusicList, g_script.musicRow) ? 1 : 0);
        // A folder of photos comes into the PC's pictures while the program runs.
        const stdfs::path pictures = stdfs::path(std::getenv("HOME")) / "Pictures";
        std::error_code ec;
        stdfs::create_directories(pictures / "Sunsets", ec);
        if (!ec)
        {
            stdfs::copy_file(pictures / "Holiday/Beach.jpg", pictures / "Sunsets/Sunset.jpg",
                             stdfs::copy_options::overwrite_existing, ec);
        }
        std::printf("photo added %d\n", ec ? 0 : 1);
        std::fflush(stdout);
        g_script.waited = 0;
        g_script.step = 34;
        break;
    }
    default:
        return false;
    }
    return true;
}

// A sync from the Sync command while the photo's change comes in, and what
// it put on the phone.
bool SyncWhileThePhotoComesIn(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 34:
        // The Sync command while the change is still coming in: it waits.
        if (window->FolderChangesPending() || ++g_script.waited > 40)
        {
            g_script.updatesBefore = window->UpdateCount();
            g_script.step = 31;
            window->OnCtrlEvent(enumMenuCmd_Sync, 0);
            std::printf("sync waits for the folder changes %d\n",
                        window->IsAutoSyncPending() && !window->IsSyncRunning() ? 1 : 0);
            std::fflush(stdout);
            // A reload meanwhile starts the folder monitor again, which
            // forgets the changes it had seen: the waiting sync still starts.
            if (window->IsAutoSyncPending())
            {
                platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */,
                                           enumMenuCmd_Reload, 0);
            }
        }
        break;
    case 31:
        // The folder-change refresh took the photo in, then started the sync.
        if (window->IsSyncRunning())
        {
            std::printf("sync started 1\n");
            window->SelectPage(enumMediaPage_Photo);
            Report(*window, "refreshed");
            window->SelectPage(enumMediaPage_Music);
            g_script.step = 32;
        }
        break;
    case 32:
        // The sync window, over the main window, has painted by the next tick.
        g_script.step = 33;
        break;
    case 33:
        Shot("sync-window");
        g_script.step = 1;
        break;
    case 1:
        if (!window->IsSyncRunning() && window->UpdateCount() > g_script.updatesBefore)
        {
            std::printf("sync result %d\n", static_cast<int>(window->LastSyncResult()));
            Report(*window, "synced");
            Shot("main-synced");
            std::error_code ec;
            for (const auto& entry : stdfs::recursive_directory_iterator(
                     g_script.phone->internalVolume / "Pictures", ec))
            {
                std::printf(
                    "  on the phone %s\n",
                    entry.path().lexically_relative(g_script.phone->internalVolume).c_str());
            }
            // The songs of a player's playlist go below the phone's folder of
            // that player; the podcasts were there before.
            for (const auto& entry : stdfs::recursive_directory_iterator(
                     g_script.phone->internalVolume / "mobile/tsy", ec))
            {
                if (entry.path().extension() == ".mp3")
                {
                    std::printf("  song on the phone %s\n",
                                entry.path()
                                    .lexically_relative(g_script.phone->internalVolume / "mobile")
                                    .c_str());
                }
            }
            std::printf("history %d\n",
                        window->Menu().IsCommandEnabled(enumMenuCmd_SyncHistory) ? 1 : 0);
            // The phone ejected from the menu: it leaves the USB, its MTP side with it.
            platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */, enumMenuCmd_Eject,
                                       0);
            g_script.step = 39;
        }
        break;
    default:
        return false;
    }
    return true;
}

// The phone ejected from the menu, then plugged in again.
bool EjectAndPlugIn(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 39:
        if (g_script.phone->tree->EjectRequests() > 0)
        {
            g_script.phone->phones->Remove("phone");
            std::printf("ejected\n");
            std::fflush(stdout);
            g_script.step = 40;
        }
        break;
    case 40:
        if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DeviceDisconnected))
        {
            std::printf("disconnected window shown, pages %s\n",
                        window->ShownPage().loaded ? "still filled" : "empty");
            g_script.step = 41;
        }
        break;
    case 41:
        Shot("main-disconnected");
        // The same phone comes back: the device layer reports its arrival.
        if (!g_script.phone->tree->Arrive("phone") || !g_script.phone->phones->Arrive("phone"))
        {
            window->EndDialog(3);
            break;
        }
        g_script.updatesBefore = window->UpdateCount();
        std::printf("plugged in again\n");
        std::fflush(stdout);
        g_script.step = 42;
        break;
    case 42:
        // Back once the main window shows again and no window of the
        // connect (the volumes' refresh) is still open over it.
        if (!CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DeviceDisconnected) &&
            window->IsUIPrepared() && window->UpdateCount() > g_script.updatesBefore &&
            CWndMgt::GetInstance()->GetWindowCount() == 0 &&
            platform::ui::IsWindowVisible(window->m_hWnd))
        {
            std::printf("back phone %s\n", U8(window->DeviceNameText()).c_str());
            Report(*window, "back");
            // The main menu below its button: its own loop runs until it
            // closes, so it is looked at and closed from the toolkit's timer.
            g_script.step = 50;
            QTimer::singleShot(700,
                               []
                               {
                                   if (QWidget* menu = QApplication::activePopupWidget())
                                   {
                                       std::printf("main menu open\n");
                                       std::fflush(stdout);
                                       Shot("main-menu");
                                       menu->close();
                                   }
                               });
            window->ShowMainMenu();
            g_script.step = 51;
        }
        break;
    default:
        return false;
    }
    return true;
}

// The main menu, then the ringtone editor from its command, closed.
bool OpenTheMenuAndTheEditor(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 51:
        // The ringtone editor from its menu command.
        platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */, 265, 0);
        g_script.step = 52;
        break;
    case 52:
        if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_RingtoneEdit))
        {
            std::printf("ringtone editor open\n");
            std::fflush(stdout);
            g_script.step = 53;
        }
        break;
    case 53:
        g_script.step = 55;
        break;
    case 55:
        // Its songs are loaded on a worker; it repaints when they are there.
        g_script.step = 56;
        break;
    case 56:
        Shot("ringtone");
        CWndMgt::GetInstance()->CloseAllWindows();
        g_script.step = 54;
        break;
    case 54:
        if (CWndMgt::GetInstance()->GetWindowCount() == 0)
        {
            std::printf("ringtone editor closed\n");
            // Minimised from its caption button's command; the second start restores it.
            platform::ui::PostMessageW(window->m_hWnd, 0x0111 /* WM_COMMAND */, 3, 0);
            g_script.step = 57;
        }
        break;
    default:
        return false;
    }
    return true;
}

// Minimised, raised by a second start, then closed or ended by SIGTERM.
bool WaitForTheSecondStart(CMainWnd* window)
{
    switch (g_script.step)
    {
    case 57:
        std::printf("minimised %d\n", platform::ui::IsIconic(window->m_hWnd) ? 1 : 0);
        std::printf("waiting for a second start\n");
        std::fflush(stdout);
        std::ofstream(g_script.shots + "waiting") << "waiting\n";
        g_script.step = 2;
        break;
    case 2:
        if (window->RaiseCount() > 0 || std::getenv("TSY_SCRIPT_NO_SECOND") != nullptr)
        {
            std::printf("raised, minimised %d\n", platform::ui::IsIconic(window->m_hWnd) ? 1 : 0);
            std::fflush(stdout);
            if (std::getenv("TSY_SCRIPT_END_BY_SIGNAL") == nullptr)
            {
                platform::ui::PostMessageW(window->m_hWnd, 0x0010 /* WM_CLOSE */, 0, 0);
            }
            else
            {
                // A playlist ticked just before the logout, stored by nothing
                // but the window's close.
                window->SelectPage(enumMediaPage_Music);
                std::printf("ticked before the end %d\n",
                            window->TogglePCRow(RowNamed(*window, u"Evening")) ? 1 : 0);
                std::printf("ending by SIGTERM\n");
                std::fflush(stdout);
                kill(getpid(), SIGTERM);
            }
            g_script.step = 3;
        }
        break;
    default:
        return false;
    }
    return true;
}

void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    auto* window = dynamic_cast<CMainWnd*>(CWndMgt::GetInstance()->m_pMainWnd.load());
    if (window == nullptr || ++g_script.ticks > 600)
    {
        std::printf("script timed out at step %d\n", g_script.step);
        std::fflush(stdout);
        if (window)
        {
            window->EndDialog(2);
        }
        return;
    }
    // A page that cannot be used says why in a box: looked at, then closed.
    if (CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MsgBox))
    {
        std::printf("page message shown at step %d\n", g_script.step);
        Shot("message-" + std::to_string(g_script.step));
        CWndMgt::GetInstance()->CloseAllWindows();
        return;
    }
    if (!g_script.switchingSeen &&
        CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DeviceSwitching))
    {
        g_script.switchingSeen = true;
        std::printf("mode switch window shown\n");
        std::fflush(stdout);
    }
    for (const auto phase :
         {AnswerTheStorageQuestion, LookAtThePages, TickAndReload, SyncWhileThePhotoComesIn,
          EjectAndPlugIn, OpenTheMenuAndTheEditor, WaitForTheSecondStart})
    {
        if (phase(window))
        {
            return;
        }
    }
}
} // namespace

void StartScriptedSession(const std::string& shots, const corvana::testing::PluggedPhone& phone)
{
    g_script.shots = shots;
    g_script.phone = &phone;
    platform::ui::SetTimer(nullptr, 0, 500, &Tick);
}
