/*
 * Opens each window through the main window's Command, which does not return until that window has
 * closed, so the test acts from inside the window's own message loop. A helper is handed the
 * window as it opens and plants a timer action with Every; the action presses buttons or polls for
 * the end, and leaves what it saw in objects of the caller, checked once Command is back. There is
 * one slot for such an action, shared by all helpers, so windows are driven one after another. The
 * scripted variant has to put its module into the program folder before the common set-up and
 * unload it after the common tear-down.
 */
#pragma once

// The backup and restore windows opened from the recording main window's
// backup command, over the real Packhold (or, in ScriptedBackupWindows, one
// that answers as the test scripts it) and the simulated mass-storage
// phone, with a profile made as the main window makes it; and the helpers
// that press their buttons, wait for a run's end and read what it showed
// and left in the sync history.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/tests/settings_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/backup/tests/scripted_packhold.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/msg/windows.h"
#include "platform/ui/dc.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"

#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <gmock/gmock.h>
#include <random>

namespace backup_windows_test
{
namespace stdfs = std::filesystem;
using namespace platform::ui;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;

// Each test starts with a connected phone, a new profile selected for it and an open main window.
class BackupWindows : public tsy_settings_test::SettingsTest
{
protected:
    explicit BackupWindows(bool ownProgramFolder = false) : SettingsTest(ownProgramFolder) {}

    // The order matters: resources and fonts come before the windows that use them, the drive is
    // set before the profile is made for the device, and the main window opens last. A failed
    // ASSERT leaves the function at once, and the test body is then not run.
    void SetUp() override
    {
        SettingsTest::SetUp();
        EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(m_phone.Loaded());
        // The phone connected, its profile made as the main window makes it.
        m_devices.Connect(u"rw512", u"A1B2C3D4E5");
        const std::u16string drive = platform::base::Utf8ToUtf16(m_phone.DriveRoot());
        ASSERT_FALSE(drive.empty());
        // A reference into the connected device, so the lines below point the device's own first
        // drive at the simulated phone's folder.
        DriveInfo& internal = m_devices.Device()->Drives().front();
        // Cleared first because the copy writes no terminator: what is left of a longer old id
        // would otherwise trail behind the new one.
        std::fill(std::begin(internal.wszDriveId), std::end(internal.wszDriveId), 0);
        std::copy(drive.begin(), drive.end(), internal.wszDriveId);
        ASSERT_TRUE(Profiles().Load());
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        // Only the success of the call is checked; whether a profile was found does not matter,
        // since one is created next.
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        // Zeroed by the braces, which also ends the two names copied in below.
        NewProfileRequest request{};
        const std::u16string name = u"A1B2C3D4E5";
        std::copy(name.begin(), name.end(), request.wszProfileName);
        const std::u16string library = u"None";
        std::copy(library.begin(), library.end(), request.wszMusicLinkLibrary);
        request.bIncludePodcast = true;
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        ASSERT_TRUE(m_main.Open());
        // Taken after Open, since the window has no handle before that.
        m_host.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        // A restore rebuilt the media managers; they go before the libraries' own statics.
        DestoryShelverDev();
        DestoryShelverPC();
        // The host must not keep the handle of a main window that is going away.
        m_host.mainWindow = nullptr;
        FreeResourceModules(&m_resources);
        SettingsTest::TearDown();
    }

    std::u16string BackupRoot() { return ProfileValue(u"BackupRootPath"); }
    // The place a backup of this profile is expected: the saved root joined with the profile's own
    // folder. Both are read anew on each call, so a root changed by a window shows up at once.
    stdfs::path BackupFolder()
    {
        WCHAR folder[MAX_PATH] = {};
        EXPECT_TRUE(Profiles().GetProfileFolder(folder));
        return stdfs::path(platform::base::Utf16ToUtf8(BackupRoot())) /
               platform::base::Utf16ToUtf8(folder);
    }

    // Writes count files, odd numbers as DCIM/1.jpg and even ones as Music/0.mp3, and returns
    // their contents by relative path, the same form ReadPhone gives, so the two maps can be
    // compared. The same arguments give the same files. Files already on the phone stay unless
    // they share a name. The size must be above 0, as it is used as a divisor.
    std::map<std::string, std::string> FillPhone(unsigned seed, int count, int size = 40000)
    {
        std::mt19937 random(seed);
        std::map<std::string, std::string> files;
        for (int i = 0; i < count; ++i)
        {
            const std::string name =
                (i % 2 ? "DCIM/" : "Music/") + std::to_string(i) + (i % 2 ? ".jpg" : ".mp3");
            // The length runs from half of size to just under one and a half times it: with 40000,
            // from 20000 to 59999 bytes.
            std::string content(static_cast<std::size_t>(size / 2 + random() % size), '\0');
            for (char& c : content)
            {
                c = static_cast<char>(random());
            }
            const stdfs::path path = m_phone.Folder() / name;
            stdfs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
            files[name] = content;
        }
        return files;
    }
    // Holds regular files only, so an empty folder left on the phone does not show in a
    // comparison.
    std::map<std::string, std::string> ReadPhone()
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_phone.Folder()))
        {
            if (entry.is_regular_file())
            {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path().lexically_relative(m_phone.Folder()).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }
    // Gives one checksum line per file with paths relative to the folder, so that two copies of a
    // tree in different places give equal text. The folder needs at least one file, because md5sum
    // without names reads its standard input.
    static std::string Md5Lines(const stdfs::path& folder)
    {
        std::vector<std::string> args = {"md5sum", "--"};
        for (const auto& entry : stdfs::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file())
            {
                args.push_back(entry.path().lexically_relative(folder).string());
            }
        }
        // Directory order is not fixed, so the names are sorted; the first two entries, the
        // program and "--", must stay in front.
        std::sort(args.begin() + 2, args.end());
        // The child process inherits the working directory, which is what makes the relative names
        // resolve. It belongs to the whole process, so it is put back before the result is looked
        // at.
        const stdfs::path here = stdfs::current_path();
        stdfs::current_path(folder);
        const auto result = corvana::testing::RunForOutput(args);
        stdfs::current_path(here);
        return result.OrFailed();
    }

    // Runs for the full 100 ms even when the queue is empty, as a message may still be on its way
    // from another thread.
    static void PumpMain()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        MSG msg;
        while (std::chrono::steady_clock::now() < end)
        {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Calls the action every 20 ms inside whatever loop runs, until it answers true.
    static void Every(std::function<bool()> action)
    {
        // Replaces an action still pending, whose timer would then call the new one, so a second
        // call belongs after the first action has answered true.
        Pending() = std::move(action);
        SetTimer(nullptr, 0, 20,
                 [](HWND, UINT, UINT_PTR id, DWORD)
                 {
                     // A press may open a message box that runs its own loop inside the action;
                     // the timer is still alive then, so the action is entered again and can
                     // answer the box. The test for an empty action covers a tick that comes after
                     // it was cleared.
                     if (Pending() && Pending()())
                     {
                         KillTimer(nullptr, id);
                         Pending() = nullptr;
                     }
                 });
    }
    // Kept in a static because the timer takes a plain function pointer, which cannot carry
    // captures.
    static std::function<bool()>& Pending()
    {
        static std::function<bool()> pending;
        return pending;
    }

    // The main window's backup command: the choice window, then, for the
    // chosen operation, the progress window.
    struct CommandRun
    {
        // Must be set. The second, watch, is needed only when the choice leads to a run; calling
        // it empty would throw.
        std::function<void(CBRWindow&)> choose;
        std::function<void(CBRProcessWindow&)> watch;
        // The start values are ones the tests do not expect from a window: -1 means the choice
        // window never gave its result, and -5 that no progress window was opened.
        std::int32_t chosen = -1;
        INT_PTR progressResult = -5;
    };
    void BackupCommand(CommandRun& run)
    {
        m_main.Command<CBRWindow>(
            enumWndType_BR, [&](CBRWindow& window) { run.choose(window); },
            [&](CBRWindow& window) { run.chosen = window.GetResult(); }, &m_resources, &m_main);
        // The result is 0 after OK or Cancel, which ends the command here; a positive one is the
        // operation itself and is passed on to the progress window.
        if (run.chosen > 0)
        {
            run.progressResult = m_main.Command<CBRProcessWindow>(
                enumWndType_BRProcess, [&](CBRProcessWindow& window) { run.watch(window); },
                nullptr, &m_resources, &m_main, run.chosen);
        }
    }
    // Presses a button of the choice window, then OK in any message box it
    // shows (noted in asked); the line of the last backup as it was shown
    // before the press goes to lastBackup.
    static void Choose(CBRWindow& window, DWORD event, bool* asked = nullptr,
                       std::u16string* lastBackup = nullptr)
    {
        // The flags and pointers are captured by value because Choose returns before the first
        // tick; what they point to, and the window, must outlive the action.
        Every(
            [&window, event, asked, lastBackup]
            {
                // Filled only while empty, so the line read before the press is kept when later
                // ticks answer a box. The caller has to pass an empty string.
                if (lastBackup != nullptr && lastBackup->empty())
                {
                    *lastBackup = window.GetLastBackupLine();
                }
                // Looked for before pressing, since a tick inside the box's loop would otherwise
                // press the window's button a second time. It answers false to keep the timer
                // going for a further box; the outer call, resumed once the press returns, ends
                // it.
                if (CMsgBoxWnd* box = window.GetMessageBox())
                {
                    if (asked)
                    {
                        *asked = true;
                    }
                    box->OnCtrlEvent(kEventMsgBoxOk, 0);
                    return false;
                }
                window.OnCtrlEvent(event, 0);
                return true;
            });
    }
    // Waits for the end of the run and closes the window with its button.
    static void CloseWhenFinished(CBRProcessWindow& window)
    {
        Every(
            [&window]
            {
                if (!window.IsFinished())
                {
                    return false;
                }
                // The same event as Cancel during a run, so it is sent only after IsFinished;
                // earlier it would ask for the run to be cancelled.
                window.OnCtrlEvent(kEventBRProcessCancel, 0);
                return true;
            });
    }

    // The phone's sync history, line by line; kept in UTF-8 as the sync's
    // own sessions are.
    static std::vector<std::u16string> HistoryLines()
    {
        const std::filesystem::path path = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        // Latin text in UTF-16 has a zero byte in each character, while the UTF-8 of these lines
        // has none, so a single zero gives the wrong encoding away.
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << "the log is not UTF-8";
        const std::u16string log = CSyncHistoryWindow::ReadLog(path);
        std::vector<std::u16string> lines;
        for (std::size_t start = 0; start < log.size();)
        {
            // Without a further line break, find gives npos and the minimum becomes the log's
            // size, so an unfinished last line is kept. "a\r\n\r\nb" gives "a", "" and "b"; a
            // break at the very end adds no empty line.
            const std::size_t end = std::min(log.find(u"\r\n", start), log.size());
            lines.push_back(log.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // The first line of the history's first restore block.
    static std::vector<std::u16string>::const_iterator
    RestoreHeader(const std::vector<std::u16string>& history)
    {
        // Gives history.end() when there is no restore block, to be checked before use. The
        // iterator points into the caller's vector, which must therefore be a named one that stays
        // alive.
        return std::find_if(history.begin(), history.end(),
                            [](const std::u16string& line)
                            { return line.starts_with(u"Restore of the phone, "); });
    }
    static std::size_t CountStarting(const std::vector<std::u16string>& lines,
                                     std::u16string_view start)
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                      [&](const std::u16string& line)
                                                      { return line.starts_with(start); }));
    }
    // What the window showed once the run had ended, before its button closed it.
    struct Shown
    {
        std::u16string operation, progress, result;
        // Stays at -1 if the end was never noted, which keeps that apart from a bar at 0.
        int position = -1;
    };
    static std::vector<std::u16string> TextsThatDoNotFit(CBRProcessWindow& window)
    {
        std::vector<std::u16string> cut;
        // Ends at the first slot without a record, so the records are taken to follow each other
        // without gaps.
        for (std::size_t slot = 0; slot < kMaxControls && window.GetCtrlRecord(slot); ++slot)
        {
            const CtrlRecord* record = window.GetCtrlRecord(slot);
            const HWND control = record->pCtrl ? record->pCtrl->GetSafeHwnd() : nullptr;
            const std::u16string text = control ? GetWindowTextString(control) : u"";
            // Covers a record without a control too, as its text was set to empty above.
            if (record->nType != enumCtrlType_Static || text.empty())
            {
                continue;
            }
            RECT box{};
            GetClientRect(control, &box);
            HDC dc = GetDC(control);
            // A fresh device context does not carry the control's font, and the width would be
            // measured in the wrong one. The old font goes back before the context is released.
            HGDIOBJ old = SelectObject(dc, GetCtrlFontObject(control));
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            // The text is not empty here, so a width of 0 means the measuring failed; it is
            // reported rather than passed as fitting. Only the width on one line counts, not the
            // height.
            if (extent.cx <= 0 || extent.cx > box.right - box.left)
            {
                cut.push_back(text);
            }
        }
        return cut;
    }
    // With `uncut`, the texts wider than their controls too.
    static std::function<void(CBRProcessWindow&)>
    NoteTheEnd(Shown& shown, std::vector<std::u16string>* uncut = nullptr)
    {
        // The timer action reaches uncut through this closure, so the closure has to stay alive
        // until the end has been noted, as do the objects of the caller.
        return [&shown, uncut](CBRProcessWindow& window)
        {
            Every(
                [&]
                {
                    if (!window.IsFinished())
                    {
                        return false;
                    }
                    // Read before the button is pressed, because the controls these texts and the
                    // position come from go away with the window.
                    shown = {window.GetOperationText(), window.GetProgressText(),
                             window.GetResultText(), window.GetProgressPos()};
                    if (uncut)
                    {
                        *uncut = TextsThatDoNotFit(window);
                    }
                    window.OnCtrlEvent(kEventBRProcessCancel, 0);
                    return true;
                });
        };
    }

    CResModule m_resources;
    // Built from the temporary root of the settings fixture, a base class and so already
    // constructed.
    corvana::testing::MassStoragePhone m_phone{m_root.Root()};
    RecordingHost m_host;
    RecordingMainWnd m_main;
};

// The windows over the scripted Packhold, in a program folder of the
// test's own that holds the installed program otherwise.
class ScriptedBackupWindows : public BackupWindows
{
protected:
    // Asks for a program folder of its own, since the set-up below places another Packhold.so
    // there.
    ScriptedBackupWindows() : BackupWindows(true) {}

    void SetUp() override
    {
        // The environment variable must be set, as a path cannot be made from a null pointer.
        const stdfs::path installed = std::getenv("CORVANA_BIN_DIR");
        for (const auto& entry : stdfs::directory_iterator(installed))
        {
            // The settings fixture copies the installed defaults itself.
            const stdfs::path name = entry.path().filename();
            // Packhold.so is left out so that the scripted copy can take its name; a link there
            // would make the copy below fail, as copy_file does not overwrite.
            if (name != "Packhold.so" && name != "AppSettings.config" && name != "configs")
            {
                stdfs::create_symlink(entry.path(), ProgramFolder() / name);
            }
        }
        const stdfs::path packhold = ProgramFolder() / "Packhold.so";
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "scripted_packhold" / "Packhold.so",
                         packhold);
        // Held for the whole test, so the script outlives the windows' sessions.
        m_module = dlopen(packhold.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        auto script = reinterpret_cast<PFN_ScriptedPackhold_Script>(
            dlsym(m_module, "ScriptedPackhold_Script"));
        ASSERT_NE(script, nullptr);
        // The script lives in the loaded module, so the pointer holds only until dlclose. Loading
        // the same file again gives the same module, which is how settings made here reach the
        // windows' sessions.
        m_script = script();
        // Comes last, so the scripted module is in place before the common set-up runs. The script
        // can still be changed by the test before it opens a window.
        BackupWindows::SetUp();
    }
    void TearDown() override
    {
        // Must run before the module is closed, since closing the windows may still call into it.
        BackupWindows::TearDown();
        // Null when the set-up stopped before or at the load; the tear-down runs in that case too.
        if (m_module)
        {
            dlclose(m_module);
        }
    }

    void* m_module = nullptr;
    ScriptedPackhold* m_script = nullptr;
};
} // namespace backup_windows_test
