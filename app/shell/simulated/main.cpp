// TSY on the simulated phone of testing/device: the phone's device tree
// (mass storage with internal memory and a memory card, MTP, modem and USB
// network) and its MTP side become the device layer's backends, so the
// device facade lists it as it lists a real phone. Its services (the
// companion app's contacts service, the portal and the fitness agent) run
// on the loopback while the program runs. Its volumes lie below
// CORVANA_ROOT; the PC's music, photos and videos are made with ffmpeg in
// the home folder at first run. The COM servers the program creates are
// registered as the installer registers them.
//
//   TSY-simulated             the suite on the simulated phone
//   TSY-simulated --real      the suite on this machine's own devices
//   TSY-simulated --script <shot-prefix>
//       as the first, then on its own: answers the question of the phone's
//       two volumes with the memory card and goes back to the internal
//       memory from the menu, reports the main window's phone and pages,
//       takes screenshots, ticks a photo album and a playlist of the media
//       player's library and reloads the pages, adds a
//       photo to the PC's pictures and runs a sync from the Sync command
//       while the change comes in (and a reload while the sync waits for
//       it), ejects the phone from the menu and
//       plugs it in again, minimises the window and waits to be raised by
//       a second start (TSY_SCRIPT_NO_SECOND: not), and closes the window
//       (TSY_SCRIPT_END_BY_SIGNAL: ticks a playlist and ends by SIGTERM, as
//       a logout does).
//
// On the simulated phone, SIGUSR1 pulls its cable out at any moment (no
// eject: its files are out of reach and its services stop answering) and
// SIGUSR2 plugs it in again; each says so on standard output.

#include "app/settings/ProfileMgt.h"
#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/TSYApp.h"
#include "app/sync/contacts/APKHelper.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/ui/window.h"
#include "platform/wpd/device.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/phone_cable.h"
#include "testing/device/plugged_phone.h"
#include "testing/net/phone_services.h"
#include "tools/installer/ProgramServers.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace stdfs = std::filesystem;

namespace
{
int Run(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        std::fprintf(stderr, "TSY-simulated: %s is not installed\n", argv[0]);
        return 127;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeWithFfmpeg(const stdfs::path& file, const std::vector<std::string>& input)
{
    if (stdfs::exists(file))
    {
        return;
    }
    stdfs::create_directories(file.parent_path());
    std::vector<std::string> words{"ffmpeg", "-v", "error", "-y"};
    words.insert(words.end(), input.begin(), input.end());
    words.push_back(file.string());
    if (Run(words) != 0)
    {
        std::fprintf(stderr, "TSY-simulated: could not make %s\n", file.c_str());
    }
}

void WriteOnce(const stdfs::path& file, const std::string& text)
{
    if (!stdfs::exists(file))
    {
        stdfs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
}

// A tone with its title and album in the tags.
void MakeSong(const stdfs::path& file, const std::string& title, const std::string& album,
              int frequency)
{
    MakeWithFfmpeg(file, {"-f", "lavfi", "-i",
                          "sine=frequency=" + std::to_string(frequency) + ":duration=1", "-ac", "1",
                          "-c:a", "libmp3lame", "-metadata", "title=" + title, "-metadata",
                          "album=" + album, "-metadata", "artist=Corvana Demo"});
}

// A playlist of the media player's library: an XSPF file of its songs.
void MakePlaylist(const stdfs::path& file, const std::string& title,
                  const std::vector<stdfs::path>& songs)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <title>" +
                       title + "</title>\n  <trackList>\n";
    for (const stdfs::path& song : songs)
    {
        text += "    <track><location>" + song.lexically_relative(file.parent_path()).string() +
                "</location></track>\n";
    }
    WriteOnce(file, text + "  </trackList>\n</playlist>\n");
}

void MakeMedia(const stdfs::path& home, const stdfs::path& phone)
{
    MakeSong(home / "Music/Road/One.mp3", "One", "Road", 440);
    MakeSong(home / "Music/Road/Two.mp3", "Two", "Road", 494);
    MakeSong(home / "Music/Night/Three.mp3", "Three", "Night", 523);
    // The media player's playlists, as a user of it keeps them.
    MakePlaylist(home / "Music/Playlists/Road Trip.xspf", "Road Trip",
                 {home / "Music/Road/One.mp3", home / "Music/Road/Two.mp3"});
    MakePlaylist(home / "Music/Playlists/Evening.xspf", "Evening",
                 {home / "Music/Night/Three.mp3"});
    MakeWithFfmpeg(home / "Pictures/Holiday/Beach.jpg",
                   {"-f", "lavfi", "-i", "color=blue:s=320x240", "-frames:v", "1"});
    MakeWithFfmpeg(home / "Pictures/Holiday/Hills.jpg",
                   {"-f", "lavfi", "-i", "color=green:s=320x240", "-frames:v", "1"});
    MakeWithFfmpeg(home / "Videos/Clips/Test.mp4", {"-f", "lavfi", "-i", "testsrc=s=160x120:d=1",
                                                    "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // What the phone holds already.
    MakeWithFfmpeg(phone / "Pictures/Camera/Shot.jpg",
                   {"-f", "lavfi", "-i", "color=red:s=320x240", "-frames:v", "1"});
    MakeSong(phone / "Podcast/Harbour-1.mp3", "Tides", "Harbour Talk", 330);
    MakeSong(phone / "Podcast/Harbour-2.mp3", "Gulls", "Harbour Talk", 349);
    WriteOnce(phone / "mobile/podcast/Harbour Talk.tsy",
              "[playlist]\nFile1=/Podcast/Harbour-1.mp3\nFile2=/Podcast/Harbour-2.mp3\n"
              "NumberOfEntries=2\n");
    // The PC's address book: the desktop's vCard folder, a group of one.
    const stdfs::path cards = home / ".local/share/contacts";
    WriteOnce(cards / "ada.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nFN:Ada Lovelace\r\n"
              "N:Lovelace;Ada;;;\r\nTEL;TYPE=CELL:+44 20 7946 0001\r\nEND:VCARD\r\n");
    WriteOnce(cards / "alan.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:alan-2\r\nFN:Alan Turing\r\n"
              "N:Turing;Alan;;;\r\nTEL;TYPE=CELL:+44 20 7946 0002\r\nEND:VCARD\r\n");
    WriteOnce(cards / "family.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nKIND:group\r\nUID:family-3\r\n"
                                    "FN:Family\r\nMEMBER:urn:uuid:ada-1\r\nEND:VCARD\r\n");
}

std::string U8(const std::u16string& text)
{
    return platform::base::Utf16ToUtf8(text);
}

// The scripted run of the tests.
struct Script
{
    std::string shots;
    int step = 0;
    int ticks = 0;
    int updatesBefore = 0;
    int waited = 0;
    int row = 0;
    int musicRow = 0;
    bool switchingSeen = false;
};
Script g_script;
// The phone plugged in: its volumes and objects below CORVANA_ROOT.
corvana::testing::PluggedPhone g_phone;

// The cable's signals reach a thread of their own through a pipe, so the
// phone goes whatever the program's threads are doing.
int g_cableSignals[2] = {-1, -1};

void OnCableSignal(int signal)
{
    const char which = signal == SIGUSR1 ? 'o' : 'i';
    static_cast<void>(write(g_cableSignals[1], &which, 1));
}

void WatchTheCable(corvana::testing::PhoneCable* cable)
{
    std::thread(
        [cable]
        {
            char which = 0;
            while (read(g_cableSignals[0], &which, 1) == 1)
            {
                const bool changed = which == 'o' ? cable->PullOut() : cable->PlugIn();
                std::printf("%s%s\n", which == 'o' ? "phone pulled out" : "phone plugged in",
                            changed ? "" : " (it was already)");
                std::fflush(stdout);
            }
        })
        .detach();
    struct sigaction action
    {
    };
    action.sa_handler = &OnCableSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    std::printf("phone cable: kill -USR1 %d pulls it out, kill -USR2 %d plugs it in again\n",
                static_cast<int>(getpid()), static_cast<int>(getpid()));
    std::fflush(stdout);
}

// Once the phone is connected its clients reach its services on the
// loopback rather than at the address of a USB network link.
void UseLoopbackAddress(HWND, UINT, UINT_PTR timer, DWORD)
{
    auto* window = dynamic_cast<CMainWnd*>(CWndMgt::GetInstance()->m_pMainWnd.load());
    if (window == nullptr || !window->IsUIPrepared())
    {
        return;
    }
    if (timer != 0)
    {
        platform::ui::KillTimer(nullptr, timer);
    }
    const auto address = [] { return std::u16string(corvana::testing::PhoneServices::Address()); };
    CAPKHelper::SetIPAddressSource(address);
    CQuillonWrapper::SetIPAddressSource(address);
    std::printf("phone services on %s\n", U8(corvana::testing::PhoneServices::Address()).c_str());
    std::fflush(stdout);
}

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
    std::printf("shot %s %d\n", file.c_str(), Run({"import", "-window", "root", file}));
    std::fflush(stdout);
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
            for (const auto& entry :
                 stdfs::recursive_directory_iterator(g_phone.internalVolume / "Pictures", ec))
            {
                std::printf("  on the phone %s\n",
                            entry.path().lexically_relative(g_phone.internalVolume).c_str());
            }
            // The songs of a player's playlist go below the phone's folder of
            // that player; the podcasts were there before.
            for (const auto& entry :
                 stdfs::recursive_directory_iterator(g_phone.internalVolume / "mobile/tsy", ec))
            {
                if (entry.path().extension() == ".mp3")
                {
                    std::printf(
                        "  song on the phone %s\n",
                        entry.path().lexically_relative(g_phone.internalVolume / "mobile").c_str());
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
    case 39:
        if (g_phone.tree->EjectRequests() > 0)
        {
            g_phone.phones->Remove("phone");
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
        if (!g_phone.tree->Arrive("phone") || !g_phone.phones->Arrive("phone"))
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
        break;
    }
}
} // namespace

int main(int argc, char** argv)
{
    bool real = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--real")
        {
            real = true;
        }
        else if (arg == "--script" && i + 1 < argc)
        {
            g_script.shots = argv[++i];
        }
        else
        {
            std::fprintf(stderr, "usage: TSY-simulated [--real] [--script <shot-prefix>]\n");
            return 2;
        }
    }
    std::string unregistered;
    if (!RegisterProgramServers(&unregistered))
    {
        std::fprintf(stderr, "TSY-simulated: not registered: %s\n", unregistered.c_str());
        return 1;
    }
    std::optional<corvana::testing::PhoneServices> services;
    if (!real)
    {
        const char* root = std::getenv("CORVANA_ROOT");
        const char* home = std::getenv("HOME");
        if (root == nullptr || home == nullptr)
        {
            std::fprintf(stderr, "TSY-simulated: CORVANA_ROOT and HOME must be set\n");
            return 2;
        }
        std::string error;
        std::optional<corvana::testing::PluggedPhone> phone =
            corvana::testing::PlugInSimulatedPhone(root, &error);
        if (!phone)
        {
            std::fprintf(stderr, "TSY-simulated: the simulated phone: %s\n", error.c_str());
            return 1;
        }
        g_phone = std::move(*phone);
        // Made once: what a person deletes, renames or adds between runs
        // stays as they left it.
        const stdfs::path made = stdfs::path(root) / "media-made";
        if (!stdfs::exists(made))
        {
            MakeMedia(home, g_phone.internalVolume);
            std::ofstream(made) << "the PC's media and the phone's were made\n";
        }
        try
        {
            services.emplace();
        }
        catch (const std::exception& failure)
        {
            std::fprintf(stderr, "TSY-simulated: the phone's services: %s\n", failure.what());
            return 1;
        }
        std::printf("services companion %d portal %d agent %d\n", services->Companion().Port(),
                    services->Portal().Port(), services->Agent().Port());
        std::fflush(stdout);
        if (pipe2(g_cableSignals, O_CLOEXEC) == 0)
        {
            static corvana::testing::PhoneCable cable(
                g_phone,
                [&services](bool in)
                {
                    if (services)
                    {
                        static_cast<void>(services->Companion().Control(in ? "back" : "away"));
                    }
                });
            WatchTheCable(&cable);
        }
        platform::ui::SetTimer(nullptr, 0, 300, &UseLoopbackAddress);
    }
    if (!g_script.shots.empty())
    {
        platform::ui::SetTimer(nullptr, 0, 500, &Tick);
    }
    const int result = TsyMain(argc, argv);
    services.reset();
    platform::wpd::SetBackend(nullptr);
    platform::device::SetBackend(nullptr);
    return result;
}
