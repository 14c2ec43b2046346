/*
 * Checks the main program's parts that need no window: the remote command queue, device matching,
 * the page store, the instance lock, helper program runs, connection delays, load requests, the
 * PIM store, and the error and picture lookups. Tests that touch files or settings open a
 * ScopedRoot first and keep their files under it. Helper programs are stood in for by small shell
 * scripts that write their arguments to a file beside themselves, which the test then reads back.
 * The queue runs its commands on a worker of its own, so their effects are awaited with WaitUntil
 * and counted in atomics.
 */
#include "app/shell/main/DelayTimeout.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/Launchers.h"
#include "app/shell/main/LoadRequests.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/TSYApp.h"
#include "app/ui/support/SystemQueries.h"
#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using corvana::testing::WaitUntil;

// A command whose answers are fixed at construction and whose runs are counted outside it. The
// queue owns the command and may destroy it at any time, so the counter is held by reference and
// has to outlive the command.
class RecordedCommand : public IWndCommand
{
public:
    RecordedCommand(std::int32_t type, bool runnable, std::atomic<int>& runs)
        : m_type(type), m_runnable(runnable), m_runs(runs)
    {
    }
    void Execute() override { ++m_runs; }
    bool CanExecute() override { return m_runnable; }
    bool IsFinished() override { return true; }
    std::int32_t Type() const override { return m_type; }

private:
    std::int32_t m_type;
    bool m_runnable;
    std::atomic<int>& m_runs;
};

TEST(CommandQueue, ACommandThatCanNeverRunIsDroppedAndTheNextRuns)
{
    corvana::testing::ScopedRoot root;
    // The third time bounds how long a command that refuses to run can hold up the queue. At 100ms
    // the blocked command is given up soon enough for the next one to run while the test waits.
    CRemoteCommandController queue(5ms, 5ms, 100ms);
    std::atomic<int> blocked{0};
    std::atomic<int> next{0};
    queue.Add(std::make_unique<RecordedCommand>(3, false, blocked));
    queue.Add(std::make_unique<RecordedCommand>(9, true, next));
    EXPECT_TRUE(WaitUntil([&] { return next == 1; }));
    // Dropping must not go through Execute: the blocked command leaves the queue without having
    // run.
    EXPECT_EQ(blocked, 0);
    // The counter rises inside Execute, before the queue can have finished with the command, so
    // the empty queue is awaited and not read once.
    EXPECT_TRUE(WaitUntil([&] { return queue.Pending() == 0; }));
}

TEST(CommandQueue, AnIdleQueueTakesACommandAtOnceAndStopsAtOnce)
{
    corvana::testing::ScopedRoot root;
    // Far longer than the test waits: only a wake-up gets the commands run.
    CRemoteCommandController queue(1h, 1ms, 10s);
    std::atomic<int> runs{0};
    for (int expected : {1, 2})
    {
        // The second round matters: by then the worker has run a command and gone back to its idle
        // wait of an hour, and Add has to wake it again.
        queue.Add(std::make_unique<RecordedCommand>(9, true, runs));
        EXPECT_TRUE(WaitUntil([&] { return runs == expected; })) << expected;
    }
    // Reset (and the destructor) stop the idle worker without its idle wait.
    queue.Reset();
}

TEST(CommandQueue, UnknownTypesPassAndResetDropsWhatWaits)
{
    corvana::testing::ScopedRoot root;
    CRemoteCommandController queue(5ms, 5ms, 10s);
    for (std::int32_t type : {0, 10})
    {
        // The factory gives a command even for these types, and the command keeps the number it
        // was made from; a null result would fail here at the arrow.
        EXPECT_EQ(CRemoteCommandController::CreateCommand(type)->Type(), type);
        queue.AddSingleCommand(type);
    }
    EXPECT_TRUE(WaitUntil([&] { return queue.Pending() == 0; }));
    std::atomic<int> blocked{0};
    // The command refuses to run and the queue's limit is 10s, so within this test only Reset can
    // be what removes it.
    queue.Add(std::make_unique<RecordedCommand>(4, false, blocked));
    queue.Reset();
    // Read once, without waiting: the queue has to be empty by the time Reset returns.
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(CommandQueue, ResetsFromTwoThreadsAtOnceLeaveOneWorkingQueue)
{
    // A disconnect on the UI thread and the detection-failed delay's expiry
    // both flush the queue.
    corvana::testing::ScopedRoot root;
    CRemoteCommandController queue(1ms, 1ms, 10s);
    std::atomic<int> blocked{0};
    auto flush = [&]
    {
        // Fifty rounds on each of two threads give 100 resets, enough for them to overlap with
        // each other and with the other thread's Add.
        for (int i = 0; i < 50; ++i)
        {
            queue.Add(std::make_unique<RecordedCommand>(4, false, blocked));
            queue.Reset();
        }
    };
    std::thread other(flush);
    flush();
    other.join();
    // With both threads ended, one more Reset gives a known state. The command added below then
    // shows that a live worker is left and not just an empty queue.
    queue.Reset();
    EXPECT_EQ(queue.Pending(), 0u);
    std::atomic<int> runs{0};
    queue.Add(std::make_unique<RecordedCommand>(9, true, runs));
    EXPECT_TRUE(WaitUntil([&] { return runs == 1; }));
    EXPECT_EQ(blocked, 0);
}

TEST(DeviceMatch, SerialsMatchWhole)
{
    // Letter case is ignored, but a serial that is only the start of the other does not match,
    // whichever side it is on. Two empty serials do not match either, so two phones that report
    // none are not taken for the same one.
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool same;
    } cases[] = {
        {u"A1B2C3D4E5", u"A1B2C3D4E5", true},
        {u"a1b2c3d4e5", u"A1B2C3D4E5", true},
        {u"A1B2C3D4E5", u"A1B2C3D4", false},
        {u"A1B2", u"A1B2C3D4E5", false},
        {u"", u"", false},
        {u"", u"A1B2", false},
        {nullptr, u"A1B2", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SameSerial(c.a, c.b), c.same);
    }
}

TEST(PageStore, PagesOutOfRangeAreEmpty)
{
    CPageStore pages;
    PageData music;
    music.loaded = true;
    music.pcRows.push_back({u"Road", 7, true, false});
    pages.Set(enumMediaPage_Music, music);
    // Pages run from 0 to kPageCount - 1. Writes at kPageCount and at -1 have to be ignored, and
    // the checks below show that reading there gives a page that is not loaded.
    pages.Set(kPageCount, music);
    pages.Set(-1, music);
    EXPECT_EQ(pages.Get(enumMediaPage_Music).pcRows.size(), 1u);
    EXPECT_FALSE(pages.Get(enumMediaPage_Photo).loaded);
    EXPECT_FALSE(pages.Get(kPageCount).loaded);
    EXPECT_FALSE(pages.Get(-1).loaded);
    pages.Clear();
    EXPECT_FALSE(pages.Get(enumMediaPage_Music).loaded);
}

TEST(StartUp, OneInstanceHoldsTheLock)
{
    corvana::testing::ScopedRoot root;
    auto first = CInstanceLock::Acquire(root.Root());
    ASSERT_TRUE(first);
    // The lock is refused to a second caller even within the same process, for as long as the
    // first holder lives.
    EXPECT_FALSE(CInstanceLock::Acquire(root.Root()));
    first.reset();
    // The lock taken here is a temporary, released again at the end of the statement.
    EXPECT_TRUE(CInstanceLock::Acquire(root.Root()));
}

TEST(StartUp, TheConverterRunIsBounded)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path script = root.Root() / "converter";
    // The script writes its arguments to a file named after itself and then sleeps for as many
    // seconds as its fourth argument says: "0" ends at once, "5" outlasts a limit of 200ms. The
    // stream is a temporary, so the file is written and closed before the script is run.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"$0.args\"\nsleep \"$4\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_EQ(RunConverter(root.Root() / "missing", {}, 1s), ConverterOutcome::NotInstalled);
    EXPECT_EQ(RunConverter(script, {"old folder", "new folder", "1.0", "0"}, 10s),
              ConverterOutcome::Ended);
    std::ifstream args(script.string() + ".args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "old folder new folder 1.0 0");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunConverter(script, {"a", "b", "1.0", "5"}, 200ms), ConverterOutcome::TimedOut);
    // Three seconds lies between the limit of 200ms and the script's sleep of 5s, so passing means
    // that the call came back without waiting for the script to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}
} // namespace

namespace
{
TEST(ConnectionDelay, FirstConnectionThenThePhonesOwnDelay)
{
    corvana::testing::ScopedRoot root;
    const DelayFiles files{root.Root() / "DelayTimeout.ini", root.Root() / "PhoneIcon.ini"};
    std::ofstream(files.phoneIcons) << "[RW512]\nDelay=40\n";
    // The key OLD is there with the value 1, which does not yet count as seen; MarkDeviceSeen
    // writes 2.
    std::ofstream(files.delayTimeout) << "[IMEI]\nOLD=1\n";
    bool first = false;
    // A phone not yet seen gets 120 seconds, although its model has a delay of 40 in the other
    // file.
    EXPECT_EQ(DeviceDelayTimeoutSeconds(files, u"A1B2C3D4E5", u"RW512", &first), 120);
    EXPECT_TRUE(first);
    EXPECT_EQ(DeviceDelayTimeoutSeconds(files, u"OLD", u"RW512", &first), 120);
    EXPECT_TRUE(first);
    for (const char16_t* serial : {u"A1B2C3D4E5", u"OLD"})
    {
        EXPECT_TRUE(MarkDeviceSeen(files, serial));
    }
    // Once the phone is marked, the model's Delay=40 applies.
    EXPECT_EQ(DeviceDelayTimeoutSeconds(files, u"A1B2C3D4E5", u"RW512", &first), 40);
    EXPECT_FALSE(first);
    // Marked, but with no model to look up, the delay falls back to 15.
    EXPECT_EQ(DeviceDelayTimeoutSeconds(files, u"OLD", u"", &first), 15);
    // An empty serial is never a first connection. It gets 15 and not the 40 of RW512, so the
    // model is not consulted for it.
    EXPECT_EQ(DeviceDelayTimeoutSeconds(files, u"", u"RW512", &first), 15);
    EXPECT_FALSE(first);
}

// Every serial is marked as seen, each under its own key: one that cannot
// stand as a key is escaped, one to one, and the file keeps its form.
TEST(ConnectionDelay, ASerialOfAnyTextIsMarkedAsSeen)
{
    corvana::testing::ScopedRoot root;
    const DelayFiles files{root.Root() / "DelayTimeout.ini", root.Root() / "PhoneIcon.ini"};
    // The file starts with a serial already marked and with a second section after [IMEI], so a
    // key added at the end of the file would land in the wrong section.
    std::ofstream(files.delayTimeout) << "[IMEI]\nPLAIN-1=2\n[Other]\nX=1\n";
    // Opens the file anew on each call, so it shows what has been written up to that moment.
    auto text = [&]
    {
        std::ifstream in(files.delayTimeout);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Escaped ones next to the plain ones they would be taken for.
    const std::u16string serials[] = {u"X=2\n[IMEI", u"A\nB",   u"A\rB", u"[Other]", u";A", u"A=B",
                                      u"A%3DB",      u"%",      u"%25",  u" A",      u"A ", u"A",
                                      u"\tA",        u"A;B[C]", u"SN/1", u"SN%2F1"};
    bool first = false;
    // All the serials have to be new before the first is marked, including those that differ only
    // by a space or a tab around the letter A.
    for (const std::u16string& serial : serials)
    {
        EXPECT_EQ(DeviceDelayTimeoutSeconds(files, serial, u"", &first), 120);
        EXPECT_TRUE(first);
    }
    for (std::size_t i = 0; i < std::size(serials); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(MarkDeviceSeen(files, serials[i]));
        // With no model given, a marked serial gets the fallback of 15, against 120 for a new one.
        EXPECT_EQ(DeviceDelayTimeoutSeconds(files, serials[i], u"", &first), 15);
        EXPECT_FALSE(first);
        // The ones not yet marked are still new.
        for (std::size_t j = i + 1; j < std::size(serials); ++j)
        {
            // Marking one serial must not mark another. After "A=B" is marked, for example,
            // "A%3DB" still has to give 120, which fails if both end up under the same key.
            EXPECT_EQ(DeviceDelayTimeoutSeconds(files, serials[j], u"", &first), 120) << j;
        }
    }
    const std::string written = text();
    // A plain serial keeps its key; the others' keys hold no character that
    // would change the file.
    EXPECT_NE(written.find("\nPLAIN-1=2"), std::string::npos) << written;
    // The leading line break ties each key to the start of a line, so the tail of a longer key
    // cannot match.
    EXPECT_NE(written.find("\nA=2"), std::string::npos) << written;
    EXPECT_NE(written.find("\nSN/1=2"), std::string::npos) << written;
    // A semicolon or bracket is kept when it is not the first character; only at the start of a
    // line would it turn the key into a comment or a section.
    EXPECT_NE(written.find("\nA;B[C]=2"), std::string::npos) << written;
    // The equals sign is 0x3D, so "A=B" is stored as A%3DB.
    EXPECT_NE(written.find("\nA%3DB=2"), std::string::npos) << written;
    // The serial "A%3DB" has its own percent sign escaped, 0x25, and becomes A%253DB, which keeps
    // it apart from "A=B".
    EXPECT_NE(written.find("\nA%253DB=2"), std::string::npos) << written;
    // Only the opening bracket at the start is escaped; the closing one stays as it is.
    EXPECT_NE(written.find("\n%5BOther]=2"), std::string::npos) << written;
    // The next section still directly precedes its own key, so nothing was written into it.
    EXPECT_NE(written.find("[Other]\nX=1"), std::string::npos) << written;
    // An empty serial cannot be a key, so marking it is refused.
    EXPECT_FALSE(MarkDeviceSeen(files, u""));
}
} // namespace

namespace
{
TEST(LoadData, AConnectDuringALoadAddsAPassARefreshLeavesItsKind)
{
    CLoadRequests requests;
    // Request gives true when no load is under way and the caller is to start one. It gives false
    // while one is running, whether or not it adds a further pass.
    EXPECT_TRUE(requests.Request(enumDataLoad_Refresh));
    EXPECT_FALSE(requests.Request(enumDataLoad_RefreshDualVolumes));
    EXPECT_EQ(requests.NextPass(), enumDataLoad_Refresh);
    // Refused: the running load keeps its kind and takes no further pass.
    EXPECT_FALSE(requests.Request(enumDataLoad_RefreshDualVolumes));
    // A pass of 0 ends the load: Busy turns false and the next Request is accepted again.
    EXPECT_EQ(requests.NextPass(), 0);
    EXPECT_FALSE(requests.Busy());

    EXPECT_TRUE(requests.Request(enumDataLoad_DeviceConnect));
    // Also false, but unlike a refresh this one is remembered, so NextPass gives the connect twice
    // before the 0.
    EXPECT_FALSE(requests.Request(enumDataLoad_DeviceConnect));
    EXPECT_EQ(requests.NextPass(), enumDataLoad_DeviceConnect);
    EXPECT_EQ(requests.NextPass(), enumDataLoad_DeviceConnect);
    EXPECT_EQ(requests.NextPass(), 0);
    EXPECT_TRUE(requests.Request(enumDataLoad_Refresh));
}
} // namespace

namespace
{
TEST(PimStore, OpensInTheDataFolderAndReportsARefusedProfile)
{
    corvana::testing::ScopedRoot root;
    auto registerServer = platform::module::GetProc<HRESULT (*)()>(
        platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
    ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
    CPlanwellWrapper* store = CPlanwellWrapper::GetInstance();
    // Before Init there is no open store, so choosing a profile fails even with a good serial.
    EXPECT_FALSE(store->SetCurrentProfile(u"A1B2C3D4E5"));
    ASSERT_TRUE(store->Init());
    const std::filesystem::path data(platform::base::Utf16ToUtf8(store->DataFolder()));
    EXPECT_TRUE(std::filesystem::exists(data / "Database" / "pim.db"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "SyncData"));
    EXPECT_TRUE(store->SetCurrentProfile(u"A1B2C3D4E5"));
    // Null and empty serials are refused although the store is open, and the good one before them
    // shows that it is.
    EXPECT_FALSE(store->SetCurrentProfile(nullptr));
    EXPECT_FALSE(store->SetCurrentProfile(u""));
    store->Close();
    // A second Close has to be accepted, as teardown code may close a store that is closed
    // already.
    store->Close();
    EXPECT_EQ(store->GetPimManagement(), nullptr);
}
} // namespace

namespace
{
TEST(ErrorMapping, CodesToTheirStrings)
{
    struct Case
    {
        INT32 source;
        INT32 code;
        INT32 detail;
        UINT id; // 0: no message
        bool withName;
    } cases[] = {
        {enumErrorSource_Common, 3, 0, 402, false},
        {enumErrorSource_Common, 6, 0, 0, false},
        {enumErrorSource_PCTransfer, 12949, 0, 361, false},
        {enumErrorSource_PCTransfer, 12960, 0, 400, false},
        {enumErrorSource_PCTransfer, 12961, 0, 0, false},
        {enumErrorSource_DeviceTransfer, 0x7001, 0, 370, false},
        {enumErrorSource_DeviceTransfer, 0x7002, 0, 0, false},
        {enumErrorSource_DeviceTransfer, 0x7011, 0, 382, true},
        {enumErrorSource_DeviceTransfer, 0x701B, 0, 388, true},
        {enumErrorSource_DeviceTransfer, 0x700F, 1, 0, false},
        {enumErrorSource_DeviceTransfer, 0x700F, 4, 381, true},
        {enumErrorSource_DeviceTransfer, 0x700F, 5, 365, true},
        {enumErrorSource_DeviceTransfer, 0x7028, 0, 0, false},
        {enumErrorSource_Transcoder, 1, 0, 0, false},
        {6, 1, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        // For the code 0x700F the detail decides: 1 gives no message, 4 gives string 381 and 5
        // gives string 365. No result at all is compared as id 0 and without a device name.
        const auto found = FindErrorMessage(c.source, c.code, c.detail);
        EXPECT_EQ(found ? found->id : 0u, c.id) << c.source << " " << c.code;
        EXPECT_EQ(found && found->withDeviceName, c.withName) << c.source << " " << c.code;
    }
    // The output text is left alone both times: 0x7002 has no message, and 0x7011 maps to string
    // 382, which cannot be loaded without resources.
    std::u16string text = u"as it was";
    GetErrorMessage(nullptr, enumErrorSource_DeviceTransfer, 0x7002, 0, u"RW512", &text);
    GetErrorMessage(nullptr, enumErrorSource_DeviceTransfer, 0x7011, 0, u"RW512", &text);
    EXPECT_EQ(text, u"as it was");
}

TEST(PhonePictures, TheModelsMappingOrTheDefault)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path ini = root.Root() / "PhoneIcon.ini";
    // The ini file does not exist yet at this point, and the default picture is the answer.
    EXPECT_EQ(PhonePictureId(ini, u"RW512"), kDefaultPhonePicture);
    std::ofstream(ini) << "[Mapping]\nRW512=187\n";
    EXPECT_EQ(PhonePictureId(ini, u"RW512"), 187u);
    EXPECT_EQ(PhonePictureId(ini, u"RW600"), kDefaultPhonePicture);
    EXPECT_EQ(PhonePictureId(ini, u""), kDefaultPhonePicture);
    // A folder in place of the ini file gives the default as well.
    EXPECT_EQ(PhonePictureId(root.Root(), u"RW512"), kDefaultPhonePicture);
}
} // namespace

namespace
{
TEST(Launchers, TheMappedFolderArrivesAsOneArgument)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path program = root.Root() / LaunchProgramName(enumLaunch_Settings);
    // Prints the number of arguments and the first one, so a path split at its spaces would show
    // up as a count above 1.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.args\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The folder's name holds quotes, spaces and a semicolon followed by a touch command. If the
    // name were pasted into a shell line, that command would create the file "pasted".
    const std::string folder = "/home/a \"b\" c; touch " + (root.Root() / "pasted").string();
    ASSERT_EQ(LaunchProgram(program, folder), LaunchOutcome::Started);
    const std::filesystem::path args = program.string() + ".args";
    // LaunchProgram reports the start and does not hand back the program's output, so the file is
    // awaited.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(args); }));
    // The shell creates the file before printf fills it, so its existence alone does not mean that
    // the text is there.
    std::this_thread::sleep_for(100ms);
    std::ifstream in(args);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1|" + folder);
    EXPECT_FALSE(std::filesystem::exists(root.Root() / "pasted"));
    EXPECT_EQ(LaunchProgram(root.Root() / LaunchProgramName(enumLaunch_Updater), folder),
              LaunchOutcome::NotInstalled);
}
} // namespace

namespace
{
// The assertion in here ends only this helper; the calling test goes on.
void SetPreinstalledVersion(const char* version)
{
    HKEY key = nullptr;
    ASSERT_EQ(platform::config::RegCreateKeyEx(
                  HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvana\\Corvana tessaly Pre-Installed Info", 0,
                  nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value includes the terminating null: "2.1.0" is stored as 6 bytes.
    EXPECT_EQ(platform::config::RegSetValueEx(key, "Version", 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(version),
                                              static_cast<DWORD>(std::strlen(version) + 1)),
              ERROR_SUCCESS);
    platform::config::RegCloseKey(key);
}

TEST(DataMigration, MarkedDoneOnlyWhenTheConverterRan)
{
    corvana::testing::ScopedRoot root(true);
    // Without a pre-installed edition nothing runs.
    EXPECT_FALSE(RunDataMigration(5s));
    SetPreinstalledVersion("2.1.0");
    // A converter that is not installed leaves the migration to the next start.
    EXPECT_FALSE(RunDataMigration(5s));
    // Still 1 after the attempt without a converter, so the migration remains due.
    EXPECT_EQ(IsUpdateModeUnset(), 1);

    const std::filesystem::path converter = root.ProgramFolder() / "Formwright";
    // Appends to the file instead of replacing it, so a second run would leave its arguments after
    // those of the first. Each argument is closed with a bar.
    std::ofstream(converter) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\n";
    std::filesystem::permissions(converter, std::filesystem::perms::owner_all);
    EXPECT_TRUE(RunDataMigration(10s));
    EXPECT_EQ(IsUpdateModeUnset(), 0);
    // The migration is marked as done, so the converter is not started again.
    EXPECT_FALSE(RunDataMigration(10s));
    std::ifstream in(converter.string() + ".args");
    const std::string args(std::istreambuf_iterator<char>(in), {});
    // The closing bar makes this the whole end of an argument; the folder ending in "Tessaly Dare"
    // cannot match it.
    EXPECT_NE(args.find("/Corvana/Corvana Tessaly|"), std::string::npos) << args;
    EXPECT_NE(args.find("/Corvana/Corvana Tessaly Dare|2.1.0|"), std::string::npos) << args;
    // Three bars are the three arguments of a single run; two runs would leave six.
    EXPECT_EQ(std::count(args.begin(), args.end(), '|'), 3) << args;
}
} // namespace
