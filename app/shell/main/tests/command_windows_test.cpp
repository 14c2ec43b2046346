// The main window's commands on the offscreen display: the feature-window
// factory, the job the phone's going cuts short, the menu with its phone
// commands, the last sync's text and a sync's status, and the media
// player's install offer.

#include "app/shell/main/CutShortJob.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/SubWindowFactory.h"
#include "app/shell/main/tests/commands_fixture.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/ringtone/CRingtoneEditWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/mount_table.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace tsy_commands_test;

template <class Window>
bool Makes(DWORD type, const void* param, CResModule* resources)
{
    std::unique_ptr<CPopupWnd> window(CreateFeatureWindow(type, param, resources));
    return dynamic_cast<Window*>(window.get()) != nullptr;
}

TEST_F(CommandWindows, TheFactoryMakesEveryFeatureWindowOnceOnTheMainWindow)
{
    const INT32 action = 1;
    MsgBoxParams box{};
    InitMsgBoxParams(&box);
    box.pResModule = &m_resources;
    CResModule* res = &m_resources;
    EXPECT_TRUE(Makes<CDeviceDisconnectedWnd>(enumWndType_DeviceDisconnected, nullptr, res));
    EXPECT_TRUE(Makes<CRingtoneEditWnd>(enumWndType_RingtoneEdit, nullptr, res));
    EXPECT_TRUE(Makes<CSyncWindow>(enumWndType_Sync, nullptr, res));
    EXPECT_TRUE(Makes<CBRProcessWindow>(enumWndType_BRProcess, &action, res));
    EXPECT_TRUE(Makes<CSyncHistoryWindow>(enumWndType_SyncHistory, nullptr, res));
    EXPECT_TRUE(Makes<CBRWindow>(enumWndType_BR, nullptr, res));
    EXPECT_TRUE(Makes<CCheckForUpdateWnd>(enumWndType_CheckForUpdate, nullptr, res));
    EXPECT_TRUE(Makes<CCheckForDeviceUpdateWnd>(enumWndType_CheckForDeviceUpdate, nullptr, res));
    EXPECT_TRUE(Makes<CDataRefreshWnd>(enumWndType_DataRefresh, &action, res));
    EXPECT_TRUE(Makes<CDeviceSwitchingWnd>(enumWndType_DeviceSwitching, &action, res));
    EXPECT_TRUE(Makes<CMultipeStorageWindow>(enumWndType_MultipleStorage, &box, res));
    // Made where they are shown, or not a window of the factory.
    for (DWORD type :
         {DWORD{enumWndType_About}, DWORD{enumWndType_MsgBox}, DWORD{0x4000000},
          DWORD{enumWndType_WiFiSetting}, DWORD{0}, DWORD{enumWndType_MultipleStorage}})
    {
        EXPECT_EQ(CreateFeatureWindow(type, nullptr, res), nullptr) << type;
    }
    // One of a type: none while one is registered.
    CWndMgt* registry = CWndMgt::GetInstance();
    ASSERT_EQ(registry->Register(&m_main, enumWndType_Sync), 0);
    EXPECT_EQ(CreateFeatureWindow(enumWndType_Sync, nullptr, res), nullptr);
    registry->Unregister(enumWndType_Sync);
    EXPECT_TRUE(Makes<CSyncWindow>(enumWndType_Sync, nullptr, res));
    // Without a main window, nothing.
    registry->m_pMainWnd = nullptr;
    EXPECT_EQ(CreateFeatureWindow(enumWndType_BR, nullptr, res), nullptr);
    registry->m_pMainWnd = &m_main;
}

// The job the phone's going cuts short, told once the no-phone window
// comes: a sync whose window is open, a backup or restore whose window is
// open and whose run did not end whole, also when the run ended (failed
// by the phone's going) before the main window heard of it.
TEST_F(CommandWindows, ThePhonesGoingNamesTheJobItCutShort)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    EXPECT_EQ(CutShortJobText(), 0u) << "no job";
    ASSERT_EQ(registry->Register(&m_main, enumWndType_Sync), 0);
    EXPECT_EQ(CutShortJobText(), SyncCutShortText());
    registry->Unregister(enumWndType_Sync);

    auto* provider = new CAPIProvider(); // never started: no phone is reached
    BackupInfo info{};
    for (const int kind : {0, 1})
    {
        CProcessorBLL* run = CreateProcessor(kind, provider, &info);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(CutShortJobText(), 0u) << "a run without its window";
        ASSERT_EQ(registry->Register(&m_main, enumWndType_BRProcess), 0);
        const UINT cut = CutShortJobText();
        EXPECT_EQ(cut, kind == 0 ? 3991u : 3992u) << "a run that did not end whole";
        run->MarkWhole();
        EXPECT_EQ(CutShortJobText(), 0u) << "a run that ended whole, its window still open";
        registry->Unregister(enumWndType_BRProcess);
        ReleaseProcessor();
    }
    provider->Destroy();
}

TEST_F(CommandWindows, PhoneCommandsComeOnceAndGoByTheirIds)
{
    CMainMenu menu;
    ASSERT_TRUE(menu.Create(&m_main, &m_resources));
    const auto commands = [&](int popup)
    {
        std::vector<UINT> ids;
        for (int i = 0; i < menu.ItemCount(popup); ++i)
        {
            ids.push_back(menu.CommandAt(popup, i));
        }
        return ids;
    };
    const UINT sub = 0xFFFFFFFF;
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{262, 265}));
    EXPECT_EQ(commands(2), (std::vector<UINT>{48, 49}));
    // The order of a connected phone's data load, each twice.
    for (int round = 0; round < 2; ++round)
    {
        menu.SetVolumeMenu(enumMenuOp_Add, u"RW512");
        menu.SetPhoneUpdateMenuItem(enumMenuOp_Add);
        menu.SetSoftwareUpgradeMenuItem(enumMenuOp_Add);
        menu.SetBackupRestoreMenuItem(enumMenuOp_Add);
        menu.SetWiFiSettingsMenuItem(enumMenuOp_Add);
    }
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, sub, 243, 266, 41, 264}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{263, 262, 261, 265}));
    menu.CheckVolume(false);
    EXPECT_TRUE(menu.IsVolumeChecked(enumMenuCmd_CardStorage));
    EXPECT_FALSE(menu.IsVolumeChecked(enumMenuCmd_InternalStorage));
    // Gone with the phone: the fixed commands stay, whatever came first.
    menu.RemovePhoneCommands();
    menu.RemovePhoneCommands();
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41}));
    EXPECT_EQ(commands(1), (std::vector<UINT>{262, 265}));
    EXPECT_FALSE(menu.HasVolumeMenu());
    EXPECT_FALSE(menu.HasCommand(enumMenuCmd_PhoneUpdate));
    // A phone of one volume: the phone update goes right after the fixed commands.
    menu.SetPhoneUpdateMenuItem(enumMenuOp_Add);
    EXPECT_EQ(commands(0), (std::vector<UINT>{257, 243, 41, 264}));
}

// An OLE date of a local time of the test's time zone, as the providers
// keep it (UTC).
DATE StoredSyncTime(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    const SYSTEMTIME local{year, month, 0, day, hour, minute, 0, 0};
    SYSTEMTIME utc{};
    DATE date = 0;
    EXPECT_TRUE(platform::base::TzSpecificLocalTimeToSystemTime(local, &utc));
    EXPECT_TRUE(platform::base::SystemTimeToVariantTime(utc, &date));
    return date;
}

// The day compared in local time; the date and time in the forms of the
// time locale (here the C locale's).
TEST_F(CommandWindows, TheLastSyncTextComparesTheLocalDayWithToday)
{
    ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
    tzset();
    const std::string locale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    const SYSTEMTIME noon{2026, 3, 0, 10, 12, 0, 0, 0};
    const SYSTEMTIME firstOfMonth{2026, 3, 0, 1, 10, 0, 0, 0};
    struct Case
    {
        const char* name;
        DATE synced;
        SYSTEMTIME now;
        std::u16string text;
    } cases[] = {
        {"never", 0, noon, u"None"},
        {"a damaged time", -3, noon, u"None"},
        {"not a number", std::nan(""), noon, u"None"},
        {"this morning", StoredSyncTime(2026, 3, 10, 8, 5), noon, u"Today 08:05"},
        // Still the day before in UTC: the local day counts.
        {"just after midnight", StoredSyncTime(2026, 3, 10, 0, 30), noon, u"Today 00:30"},
        {"late yesterday", StoredSyncTime(2026, 3, 9, 23, 50), noon, u"Yesterday"},
        {"two days ago", StoredSyncTime(2026, 3, 8, 9, 0), noon, u"03/08/26"},
        {"the last day of the month before", StoredSyncTime(2026, 2, 28, 22, 0), firstOfMonth,
         u"02/28/26"},
        {"later this month", StoredSyncTime(2026, 3, 15, 9, 0), noon, u"03/15/26"},
        {"this day a year ago", StoredSyncTime(2025, 3, 10, 9, 0), noon, u"03/10/25"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FormatLastSyncTime(&m_resources, c.synced, c.now), c.text) << c.name;
    }
    std::setlocale(LC_TIME, locale.c_str());
    unsetenv("TZ");
    tzset();
}

TEST_F(CommandWindows, ASyncsStatusTellsTheEnginesResultNotADeviceCode)
{
    // The engines report the common results; a device code of the same
    // number range has no message of its own here.
    for (const auto& [result, id] : {std::pair{1, 357}, std::pair{2, 358}, std::pair{3, 402},
                                     std::pair{4, 359}, std::pair{5, 360}})
    {
        const std::u16string text =
            LoadWholeString(&m_resources, static_cast<UINT>(id)).value_or(u"");
        ASSERT_FALSE(text.empty()) << id;
        EXPECT_EQ(SyncResultStatus(&m_resources, result), text) << result;
    }
    EXPECT_EQ(SyncResultStatus(&m_resources, 0x7001), u"The sync ended with an error.");
    EXPECT_EQ(SyncResultStatus(&m_resources, 6), u"The sync ended with an error.");
}

// A sync that ended before the phone's going was heard tells that the
// phone went: no phone listed, or the volume it worked on out of reach (a
// pulled cable takes the volume at once).
TEST_F(CommandWindows, AJobsEndFindsThePhoneGoneByItsVolume)
{
    class VolumePhone : public PanelPhone
    {
    public:
        explicit VolumePhone(const std::string& root)
        {
            DriveInfo drive{};
            EXPECT_TRUE(platform::base::CopyWhole(drive.wszDriveRoot, std::size(drive.wszDriveRoot),
                                                  platform::base::Utf8ToUtf16(root)));
            m_entry->Drives().push_back(drive);
        }
        std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_entry; }

    private:
        std::shared_ptr<DeviceEntry> m_entry = std::make_shared<DeviceEntry>();
    };
    const stdfs::path volume = m_root.Root() / "volume";
    stdfs::create_directories(volume);
    platform::device::DriveLetterTable& letters = platform::device::DriveLetterTable::Instance();
    letters.Update({volume.string()});
    const char letter = letters.LetterOf(volume.string());
    ASSERT_NE(letter, 0);
    VolumePhone phone(std::string(1, letter) + ":\\");
    {
        const ScopedDeviceMgtLink link(&phone);
        EXPECT_FALSE(PhoneGoneAtJobEnd(true)) << "listed, its volume there";
        EXPECT_TRUE(PhoneGoneAtJobEnd(false)) << "no phone listed";
        stdfs::rename(volume, m_root.Root() / ".volume.pulled-out");
        EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "its volume out of reach, its going not yet heard";
        letters.Update({});
        EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "its volume's letter freed";
    }
    EXPECT_TRUE(PhoneGoneAtJobEnd(true)) << "no current phone";
}

// The main window on the offscreen display, its commands run as its menu
// and its device events run them.
class MainWindowCommand : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }

    feature_windows_test::RecordingMainWnd m_main;
};

// The phone's device code that the media player's runtime is missing: the
// offer, and on a yes the address the prerequisites library names, handed
// to the opener only when it is a web address.
TEST_F(MainWindowCommand, TheDeviceCodeAsksAndOpensOnlyTheLibrarysWebAddress)
{
    corvana::testing::ScopedRoot program(true);
    const stdfs::path opener = ArgumentRecorder(program.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    const stdfs::path fake =
        stdfs::path(CORVANA_TEST_MODULE_DIR) / "tsy_fake_prepcheck" / "Prepcheck.so";
    const std::u16string question = LoadWholeString(&m_resources, 340).value_or(u"");
    ASSERT_FALSE(question.empty());
    struct Case
    {
        const char* name;
        bool library;
        DWORD answer;
        const char* address;
        const char* opened; // null: the opener is not started
    } cases[] = {
        {"yes", true, kEventMsgBoxOk, "https://example.invalid/wmp?x=\"1\" 2",
         "https://example.invalid/wmp?x=\"1\" 2"},
        {"no", true, kEventMsgBoxCancel, "https://example.invalid/wmp", nullptr},
        {"not a web address", true, kEventMsgBoxOk, "file:///etc/passwd", nullptr},
        {"the library fails", true, kEventMsgBoxOk, nullptr, nullptr},
        {"no library", false, kEventMsgBoxOk, "https://example.invalid/wmp", nullptr},
    };
    for (const Case& c : cases)
    {
        std::error_code ignored;
        stdfs::remove(args, ignored);
        stdfs::remove(program.ProgramFolder() / "Prepcheck.so", ignored);
        if (c.library)
        {
            stdfs::copy_file(fake, program.ProgramFolder() / "Prepcheck.so");
        }
        if (c.address)
        {
            ASSERT_EQ(setenv("TSY_TEST_PATCH_URL", c.address, 1), 0);
        }
        else
        {
            unsetenv("TSY_TEST_PATCH_URL");
        }
        CMainWnd main(&m_resources, u"TSY", nullptr);
        bool asked = false;
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  if (box == nullptr)
                  {
                      return;
                  }
                  for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot);
                       ++slot)
                  {
                      const CtrlRecord* record = box->GetCtrlRecord(slot);
                      asked =
                          asked || (record->pCtrl && platform::ui::GetWindowTextString(
                                                         record->pCtrl->GetSafeHwnd()) == question);
                  }
                  box->OnCtrlEvent(c.answer, 0);
              });
        EXPECT_TRUE(
            main.OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_PortableRuntimeMissing, 0))
            << c.name;
        EXPECT_TRUE(asked) << c.name;
        EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MsgBox)) << c.name;
        if (c.opened)
        {
            EXPECT_EQ(ReadWhenThere(args), std::string("1\n") + c.opened + "\n") << c.name;
        }
        else
        {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(stdfs::exists(args)) << c.name;
        }
    }
    unsetenv("TSY_TEST_PATCH_URL");
    unsetenv("CORVANA_OPENER");
}

// Help opens the help that the program folder holds (the build's, as the
// package installs it) with the desktop's opener, the stand-in for
// xdg-open on the PATH here; a program folder without it gets the words
// "The help file is not installed." in a box, and nothing is opened.
TEST_F(MainWindowCommand, HelpOpensTheInstalledHelpOrSaysThereIsNone)
{
    const stdfs::path bin = m_root.Root() / "bin";
    stdfs::create_directories(bin);
    const stdfs::path args = ArgumentRecorder(bin, "xdg-open").string() + ".args";
    const std::string path = std::getenv("PATH");
    ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);
    unsetenv("CORVANA_OPENER");
    // The texts of the box the command shows, closed by its OK; none without one.
    const auto help = [this]
    {
        CMainWnd main(&m_resources, u"TSY", nullptr);
        std::vector<std::u16string> said;
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  for (std::size_t slot = 0;
                       box != nullptr && slot < kMaxControls && box->GetCtrlRecord(slot); ++slot)
                  {
                      if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
                      {
                          said.push_back(
                              platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
                      }
                  }
                  if (box != nullptr)
                  {
                      box->OnCtrlEvent(kEventMsgBoxOk, 0);
                  }
              });
        EXPECT_TRUE(main.OnCommand(enumMenuCmd_Help, 0));
        PumpFor(200ms);
        return said;
    };
    const stdfs::path installed =
        stdfs::path(std::getenv("CORVANA_BIN_DIR")) / "Helpers" / "CORVANATESSALY_en-US.html";
    EXPECT_TRUE(help().empty());
    EXPECT_EQ(ReadWhenThere(args), "1\n" + installed.string() + "\n");
    std::ifstream page(installed);
    const std::string text(std::istreambuf_iterator<char>(page), {});
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(text.find("<title>Corvana Tessaly Help</title>"), std::string::npos);

    stdfs::remove(args);
    const corvana::testing::ScopedRoot program(true);
    const std::vector<std::u16string> said = help();
    EXPECT_NE(std::find(said.begin(), said.end(), u"The help file is not installed."), said.end());
    EXPECT_FALSE(stdfs::exists(args));
    setenv("PATH", path.c_str(), 1);
}

} // namespace
