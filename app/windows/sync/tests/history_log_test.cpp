// The sync history log written and read back, its file names and its
// bound; the sync window's queue, time text and note conversions; the
// history window of a phone without a log.

#include "app/settings/tests/settings_fixture.h"
#include "app/ui/windows/tests/window_test_support.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/RichTextNote.h"
#include "platform/base/text.h"
#include "platform/ui/file_dialog.h"

namespace
{
using namespace platform::ui;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;
namespace stdfs = std::filesystem;

// Stands in for the host that turns a sync's error into words. One pair of values has a text; the
// empty text for the others lets a test check that a failure without a message leaves no line in
// the log.
class MappingHost : public RecordingHost
{
public:
    std::u16string ErrorMessage(std::int32_t kind, std::int32_t error, std::int32_t) override
    {
        return kind == 4 && error == 0x7003 ? u"the phone went away" : u"";
    }
};

// The tests below share one way through the code: connect a phone, fill the history manager's
// session, write it to the log, then read the file or the window back. The manager is a single
// instance that outlives a test, so what a test leaves in it has to be ended before the next one
// starts.
class HistoryLog : public tsy_settings_test::SettingsTest
{
protected:
    HistoryLog() : SettingsTest(false) {}
    // The base sets up first, as the profiles are loaded on top of it. The resource modules must
    // be filled before a test body runs, because the log writer and the windows are handed their
    // address.
    void SetUp() override
    {
        SettingsTest::SetUp();
        EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(Profiles().Load());
    }
    // Undoes SetUp from the last step back: the session ends and the resources go while the base's
    // settings still stand.
    void TearDown() override
    {
        CHistoryManager::GetInstance()->EndSession();
        FreeResourceModules(&m_resources);
        SettingsTest::TearDown();
    }
    // The serial is a mere filler: parent_path drops the file name made from it and leaves the log
    // folder.
    stdfs::path SyncData() { return CSyncHistoryWindow::GetHistoryLogPath(u"x").parent_path(); }
    // A session of the current phone with one music file and what else is asked.
    void Session(const std::function<void(CHistoryManager&)>& more = {})
    {
        CHistoryManager& history = *CHistoryManager::GetInstance();
        history.BeginSession();
        history.AddFileRecord(0, 1, u"one.mp3", u"one.mp3", u"/pc/one.mp3", u"Music/one.mp3");
        if (more)
        {
            // Runs before the write, so what it adds lands in the same block as one.mp3, after
            // that record.
            more(history);
        }
        CSyncHistoryWindow::WriteSessionToLog(&m_resources);
    }

    MappingHost m_host;
    // Filled in SetUp and freed in TearDown; log writer and windows get its address, so it has to
    // outlive the windows a test opens.
    CResModule m_resources;
};

// Feeds one session with file, contact and fitness results and compares the whole block, so
// wording, order and line ends are all fixed here. A new or changed log text has to be changed in
// this test too.
TEST_F(HistoryLog, ASessionIsWrittenAsItsBlockAndReadBack)
{
    // The serial given here is the one the log path is asked for further down; the writer itself
    // takes the connected phone's.
    m_devices.Connect(u"rw512", u"A1B2C3D4E5");
    Session(
        [](CHistoryManager& h)
        {
            h.AddFailedFile(0, u"/pc/bad.mp3", u"bad", 0x7003, 1);
            // A moved file has no target, hence the null. Its line names the phone path given as
            // the source: "Removed /mobile/tsy/wmp/Road/two.mp3 from the phone".
            h.AddFileRecord(0, enumHistoryFile_MovedOnPc, u"two.mp3", u"Road Trip",
                            u"/mobile/tsy/wmp/Road/two.mp3", nullptr);
            // No message for these values: no line.
            h.AddFailedFile(0, u"/pc/unknown.mp3", u"", 0x1234, 0);
            // The first argument picks the sentence: 1 added to the phone, 3 merged, 7 kept on the
            // phone, 5 deleted from the phone, 6 deleted from this computer, 8 chosen book absent,
            // 11 synced with a new book. The lines are expected in the order of these calls.
            h.AddContactEntry(1, u"Ann");
            h.AddContactEntry(3, u"Bo");
            h.AddContactEntry(7, u"Bo: +1 555 0100, +1 555 0101");
            h.AddContactEntry(5, u"Cy");
            h.AddContactEntry(6, u"Di");
            h.AddContactEntry(8, u"Desktop address book");
            h.AddContactEntry(11, u"vCard folder");
            // These two records carry no name, and the expected block has one line for the pair of
            // them.
            h.AddContactRecord(2);
            h.AddContactRecord(9);
            h.SetResult(enumSyncKind_Fitness, 2);
        });
    // Writing uses the session up: its records are gone from the manager, so a later write can't
    // log them twice.
    EXPECT_FALSE(CHistoryManager::GetInstance()->HasData());
    const std::u16string log =
        CSyncHistoryWindow::ReadLog(CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5"));
    ASSERT_TRUE(log.starts_with(u"Profile ")) << platform::base::Utf16ToUtf8(log);
    // The first line names the profile and the sync, which differ from run to run, so the
    // comparison starts after its line end. The +2 steps over the two characters of "\r\n".
    const std::u16string body = log.substr(log.find(u"\r\n") + 2);
    // Lines are grouped by kind of sync, not by call order: the failed file was added before the
    // moved one, yet its line comes after it. The fitness part has no "End of" line, and an empty
    // line closes the block.
    EXPECT_EQ(body, u"Music sync:\r\n"
                    u"Synced one.mp3 to Music/one.mp3\r\n"
                    u"Removed /mobile/tsy/wmp/Road/two.mp3 from the phone: it moved to another "
                    u"folder on this computer, from where it is synced\r\n"
                    u"Failed: /pc/bad.mp3 : the phone went away\r\n"
                    u"End of Music sync\r\n"
                    u"Contacts sync:\r\n"
                    u"Added Ann to the phone\r\n"
                    u"Merged Bo\r\n"
                    u"Kept on the phone, as this computer's address book has no room for them: "
                    u"Bo: +1 555 0100, +1 555 0101\r\n"
                    u"Deleted Cy from the phone\r\n"
                    u"Deleted Di from this computer\r\n"
                    u"Not synced: Desktop address book, the address book chosen, is not on this "
                    u"computer now; nothing was changed\r\n"
                    u"Synced with vCard folder from now on, as chosen on the Contacts page; the "
                    u"address book synced before is left as it is\r\n"
                    u"The companion app on the phone does not answer.\r\n"
                    u"End of Contacts sync\r\n"
                    u"Fitness device sync:\r\n"
                    u"Fitness device sync timed out\r\n"
                    u"\r\n")
        << platform::base::Utf16ToUtf8(body);
    // A second sync of the phone adds its block after the first.
    Session();
    const std::u16string two =
        CSyncHistoryWindow::ReadLog(CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5"));
    // The first block has to be unchanged, character for character, in front of the second.
    EXPECT_TRUE(two.starts_with(log));
    EXPECT_TRUE(two.ends_with(u"End of Music sync\r\n\r\n"));
    EXPECT_TRUE(CSyncHistoryWindow::HasSyncHistory());
}

// A user reads the log as text: UTF-8, the phone's files named as the phone
// shows them (from its root, "/" between folders, no drive letter of the
// device library), this computer's paths as they are. A log an older
// version wrote in UTF-16 (with or without a mark) is read and rewritten.
TEST_F(HistoryLog, TheLogIsUtf8AndNamesPhoneFilesAsThePhoneShowsThem)
{
    m_devices.Connect(u"rw512", u"A1B2C3D4E5");
    const stdfs::path path = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
    const std::u16string old = u"Profile p, sync of t\r\nMusic sync:\r\nSynced Caf\u00e9.mp3 to "
                               u"D:\\Music\\Caf\u00e9.mp3\r\nEnd of Music sync\r\n\r\n";
    // Both forms go through the same steps. Writing the file anew at the top of each pass drops
    // the block the pass before added.
    for (const bool mark : {false, true})
    {
        SCOPED_TRACE(mark);
        std::string utf16 = mark ? "\xFF\xFE" : "";
        for (char16_t c : old)
        {
            utf16.push_back(static_cast<char>(c & 0xFF));
            utf16.push_back(static_cast<char>(c >> 8));
        }
        tsy_settings_test::WriteFile(path, utf16);
        EXPECT_EQ(CSyncHistoryWindow::ReadLog(path), old);

        CHistoryManager& history = *CHistoryManager::GetInstance();
        history.BeginSession();
        // Kind 1 goes to the phone, so the target is the phone's path: "D:\\mobile\\tsy" has to
        // come out as "/mobile/tsy". The source, a path of this computer, does not appear in the
        // line.
        history.AddFileRecord(0, 1, u"Thr\u00e9e.mp3", u"Thr\u00e9e.mp3",
                              u"/home/u/Music/Night/Thr\u00e9e.mp3",
                              u"D:\\mobile\\tsy\\wmp\\Night\\Thr\u00e9e.mp3");
        // Kind 2 is an import, so the target is this computer's path and is written as given. The
        // source mixes both slashes, as a phone path may.
        history.AddFileRecord(0, 2, u"Rec.mp3", u"Rec.mp3", u"E:\\Music/Rec.mp3",
                              u"/home/u/Music/Imported music/Rec.mp3");
        history.AddFailedFile(0, u"E:\\Music\\Bad.mp3", u"", 0x7003, 1);
        CSyncHistoryWindow::WriteSessionToLog(&m_resources);

        const std::string bytes = tsy_settings_test::ReadFile(path);
        // ASCII letters in UTF-16 carry a zero byte each, so a single zero here would mean that
        // the old part was left unconverted in front of the new UTF-8 block.
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
        const std::u16string log = platform::base::Utf8ToUtf16(bytes);
        // Going to UTF-16 and back must give the same bytes; a broken sequence would not survive
        // the trip.
        EXPECT_EQ(platform::base::Utf16ToUtf8(log), bytes) << "valid UTF-8";
        EXPECT_TRUE(log.starts_with(old)) << bytes;
        const std::u16string block = log.substr(old.size());
        EXPECT_EQ(block.substr(block.find(u"\r\n") + 2),
                  u"Music sync:\r\n"
                  u"Synced Thr\u00e9e.mp3 to /mobile/tsy/wmp/Night/Thr\u00e9e.mp3\r\n"
                  u"Imported Rec.mp3 to /home/u/Music/Imported music/Rec.mp3\r\n"
                  u"Failed: /Music/Bad.mp3 : the phone went away\r\n"
                  u"End of Music sync\r\n\r\n")
            << bytes;
        EXPECT_EQ(CSyncHistoryWindow::ReadLog(path), log);
    }
}

TEST_F(HistoryLog, ASyncWithoutAPhoneGoesToTheLatestHistory)
{
    // No phone was connected in this test, so there is no serial to name a log after.
    Session();
    EXPECT_TRUE(stdfs::exists(SyncData() / "LatestHistory.log"));
    EXPECT_FALSE(CSyncHistoryWindow::HasSyncHistory() &&
                 !stdfs::exists(SyncData() / "LatestHistory.log"));
}

// Whatever a phone calls itself, its log is a file of the log folder, and
// one of its own: a name that looks escaped is escaped again.
TEST_F(HistoryLog, APhonesNameNeverTakesItsLogOutOfTheLogFolder)
{
    struct Case
    {
        std::u16string serial;
        std::string file;
    };
    // Slashes, backslashes, control characters and the percent sign become % and two hex digits;
    // dots stay, so ".." plus ".log" is the harmless file name "...log". Escaping the percent sign
    // keeps the last two apart: "a/b" gives "a%2Fb", while a phone really named "a%2Fb" gives
    // "a%252Fb".
    const std::vector<Case> cases = {
        {u"../../escaped", "..%2F..%2Fescaped.log"},
        {u"..", "...log"},
        {u"a\\b/c", "a%5Cb%2Fc.log"},
        {u"line\nbreak\x01\x7F", "line%0Abreak%01%7F.log"},
        {u"/etc/passwd", "%2Fetc%2Fpasswd.log"},
        {u"a/b", "a%2Fb.log"},
        {u"a%2Fb", "a%252Fb.log"},
    };
    const stdfs::path folder = SyncData();
    for (const Case& c : cases)
    {
        // Makes this serial the current phone, so the session below goes to its log and not to
        // that of the case before.
        m_devices.Connect(u"rw512", c.serial);
        Session();
        const stdfs::path path = CSyncHistoryWindow::GetHistoryLogPath(c.serial);
        EXPECT_EQ(path.parent_path(), folder) << platform::base::Utf16ToUtf8(c.serial);
        EXPECT_EQ(path.filename().string(), c.file) << platform::base::Utf16ToUtf8(c.serial);
        EXPECT_TRUE(stdfs::is_regular_file(folder / c.file))
            << platform::base::Utf16ToUtf8(c.serial);
    }
    std::size_t files = 0;
    // Walks the whole test root, not just the log folder, so that a log which landed elsewhere
    // under the root is found as well.
    for (const auto& entry : stdfs::recursive_directory_iterator(m_root.Root()))
    {
        if (entry.path().extension() == ".log" && entry.path().parent_path() == folder)
        {
            ++files;
        }
        EXPECT_NE(entry.path().filename(), "escaped.log") << entry.path();
    }
    // One log per case: a smaller count would mean that two serials share a file, a larger one
    // that a log was written under a name no case expects.
    EXPECT_EQ(files, cases.size());
}

// The log is read whole, so it stays bounded: the oldest sessions go.
TEST_F(HistoryLog, TheLogKeepsItsNewestSessionsWithinItsBound)
{
    m_devices.Connect(u"rw512", u"A1B2C3D4E5");
    const std::u16string longName(700, u'n');
    // Each session adds 20 lines with a name of 700 characters, about 14,000 bytes. Over 80
    // sessions that is 1,120,000 bytes of names alone, which makes the writer drop old sessions on
    // the way.
    for (int i = 0; i < 80; ++i)
    {
        Session(
            [&](CHistoryManager& h)
            {
                for (int k = 0; k < 20; ++k)
                {
                    h.AddFileRecord(
                        0, 1, longName.c_str(), u"", u"",
                        (u"session " + platform::base::Utf8ToUtf16(std::to_string(i))).c_str());
                }
            });
    }
    const stdfs::path path = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
    EXPECT_LE(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes);
    const std::u16string log = CSyncHistoryWindow::ReadLog(path);
    // The cut has to fall on the start of a session: a log that began in the middle of one would
    // not open with its "Profile " line.
    EXPECT_TRUE(log.starts_with(u"Profile ")) << platform::base::Utf16ToUtf8(log.substr(0, 80));
    EXPECT_TRUE(log.ends_with(u" to session 79\r\nEnd of Music sync\r\n\r\n"));
    EXPECT_EQ(log.find(u"to session 0\r\n"), std::u16string::npos);

    // A longer log of an older writer is read from its newest sessions.
    std::string big;
    // Pure ASCII of 56 characters, so its length is the same in characters and in UTF-8 bytes. The
    // size checks below rest on that.
    const std::u16string block =
        u"Profile p, sync of t\r\nMusic sync:\r\nEnd of Music sync\r\n\r\n";
    // The bound is in bytes and a character takes two here, so three times the bound is still one
    // and a half times the bound in characters and must be cut on reading.
    while (big.size() < 3 * CSyncHistoryWindow::kMaxLogBytes)
    {
        for (char16_t c : block)
        {
            big.push_back(static_cast<char>(c & 0xFF));
            big.push_back(static_cast<char>(c >> 8));
        }
    }
    tsy_settings_test::WriteFile(path, big);
    const std::u16string tail = CSyncHistoryWindow::ReadLog(path);
    EXPECT_LE(tail.size(), CSyncHistoryWindow::kMaxLogBytes);
    // Together with the check above: as many whole blocks as fit. One more block of 56 characters
    // would pass the bound, so what is left unused is less than that.
    EXPECT_GT(tail.size(), CSyncHistoryWindow::kMaxLogBytes - block.size());
    EXPECT_TRUE(tail.starts_with(u"Profile p, sync of t\r\n"));
    EXPECT_TRUE(tail.ends_with(block));
    // Adding to the oversized file also brings the file itself back within the bound, not just the
    // text that is read from it.
    Session();
    EXPECT_LE(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes);
}

// A sync never leaves the log empty, nor drops a session it has room for:
// after a history near its bound a session of more than half the bound
// stays whole, one alone longer than the bound keeps its first line and its
// newest lines; a sync with nothing to do after it keeps them too, cut only
// by the room its own session takes.
TEST_F(HistoryLog, TheNewestSessionsStayAsFarAsTheBoundHasRoomForThem)
{
    m_devices.Connect(u"rw512", u"A1B2C3D4E5");
    const stdfs::path path = CSyncHistoryWindow::GetHistoryLogPath(u"A1B2C3D4E5");
    // Writes one session whose lines end in the name and a running number, so that the first and
    // the last line can be looked for on their own.
    const auto session = [&](const std::u16string& file, const std::u16string& name, int lines)
    {
        Session(
            [&](CHistoryManager& h)
            {
                for (int k = 0; k < lines; ++k)
                {
                    h.AddFileRecord(
                        0, 1, file.c_str(), u"", u"",
                        (name + u" " + platform::base::Utf8ToUtf16(std::to_string(k))).c_str());
                }
            });
    };
    // The end of a log line as the session above produces it, such as " to newest 0\r\n". The line
    // break is part of it, so number 4 is not found in 41999 or 42.
    const auto line = [](const std::u16string& name, int k)
    { return u" to " + name + u" " + platform::base::Utf8ToUtf16(std::to_string(k)) + u"\r\n"; };
    const struct
    {
        const char* what;
        std::u16string file;
        int lines;
        // Whether the session fits the bound. If it does, older sessions remain in front of it; if
        // not, it fills the log alone and loses its oldest lines.
        bool whole;
    } cases[] = {
        {"a session of more than half the bound (0.7 MB)", std::u16string(700, u'n'), 1000, true},
        // Lines shorter than the one line of a sync with nothing to do.
        {"a session alone longer than the bound (1.27 MB)", u"a.mp3", 42000, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string older;
        // Stops at the first size within 4096 bytes of the bound. A block is 74 bytes, so the file
        // itself stays below the bound and it is the new session that forces the cut.
        while (older.size() < CSyncHistoryWindow::kMaxLogBytes - 4096)
        {
            older += "Profile p, sync of t\r\nMusic sync:\r\nAdded older to x\r\n"
                     "End of Music sync\r\n\r\n";
        }
        tsy_settings_test::WriteFile(path, older);
        session(c.file, u"newest", c.lines);
        std::u16string log = CSyncHistoryWindow::ReadLog(path);
        // The last line has the number lines - 1, as counting starts at 0: 999 in the first case,
        // 41999 in the second.
        const std::u16string newestEnd =
            line(u"newest", c.lines - 1) + u"End of Music sync\r\n\r\n";
        EXPECT_LE(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes);
        EXPECT_TRUE(log.ends_with(newestEnd));
        EXPECT_TRUE(log.starts_with(u"Profile ")) << platform::base::Utf16ToUtf8(log.substr(0, 80));
        EXPECT_EQ(log.find(line(u"newest", 0)) != std::u16string::npos, c.whole);
        // The room left holds the newest of the older sessions, the first
        // of them cut to its first line and its newest lines.
        EXPECT_EQ(log.starts_with(u"Profile p, sync of t\r\n"), c.whole);
        EXPECT_EQ(log.find(u"Added older") != std::u16string::npos, c.whole);
        if (!c.whole)
        {
            EXPECT_NE(log.find(u"\r\nSynced "), std::u16string::npos) << "cut at a line";
            // Cutting must not take more than needed. A line of this case is at most 30 bytes, so
            // the log can be filled closely.
            EXPECT_GT(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes - 1024);
        }

        // A sync with nothing to do: a session of its first line alone.
        CHistoryManager::GetInstance()->BeginSession();
        CSyncHistoryWindow::WriteSessionToLog(&m_resources);
        log = CSyncHistoryWindow::ReadLog(path);
        EXPECT_LE(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes);
        // The added line is short, so little may be dropped for it; a writer that threw out the
        // whole long session before it would fall far below this size.
        EXPECT_GT(stdfs::file_size(path), CSyncHistoryWindow::kMaxLogBytes - 1024);
        const std::size_t last = log.rfind(u"Profile ");
        ASSERT_NE(last, std::u16string::npos);
        // From the last "Profile " on there is one line end and the empty line that closes the
        // block: two for the "\r\n" found and two for the next make 4, and the log ends there.
        EXPECT_EQ(log.find(u"\r\n", last) + 4, log.size()) << "the new session is its first line";
        EXPECT_NE(log.find(newestEnd), std::u16string::npos) << "the session before stays";
    }
}

TEST_F(HistoryLog, TheHistoryWindowOfAPhoneWithoutALogIsEmptyWithItsButtonsDisabled)
{
    m_devices.Connect(u"rw512", u"NOLOG");
    RecordingMainWnd main;
    ASSERT_TRUE(main.Open());
    // Both flags and the text start with the opposite of what is expected, so the test fails if
    // the check inside the window does not run.
    bool clear = true;
    bool save = true;
    std::u16string text = u"x";
    const INT_PTR result = main.Command<CSyncHistoryWindow>(
        enumWndType_SyncHistory,
        [&](CSyncHistoryWindow& window)
        {
            // A timer callback is a plain function pointer, so its lambda can't capture; static
            // storage lets it reach this function all the same. What is assigned holds references
            // to the window and to the test's locals, and must not be called after Command
            // returns.
            static std::function<void()> check;
            check = [&]
            {
                clear = IsWindowEnabled(window.GetClearButton()->GetSafeHwnd());
                save = IsWindowEnabled(window.GetSaveButton()->GetSafeHwnd());
                text = window.GetLogText();
                // Comes last: the window is read before it is told to close.
                window.OnCtrlEvent(kEventHistoryClose, 0);
            };
            // Lets the window finish opening before it is looked at. With no window given, the
            // system picks the timer's id and passes it to the callback.
            SetTimer(nullptr, 0, 50,
                     [](HWND, UINT, UINT_PTR id, DWORD)
                     {
                         // A timer repeats until it is killed; stopping it first keeps the check
                         // from running a second time.
                         KillTimer(nullptr, id);
                         check();
                     });
        },
        {}, &m_resources, &main);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(clear);
    EXPECT_FALSE(save);
    EXPECT_TRUE(text.empty());
}

// Save asks for a name as a log or text file and writes the shown log there
// as UTF-16 without a byte-order mark; a cancel or a file that cannot be
// made writes nothing and leaves what was there.
TEST_F(HistoryLog, SaveWritesTheShownLogToTheChosenFile)
{
    m_devices.Connect(u"rw512", u"SAVED");
    Session();
    const stdfs::path chosen = m_root.Root() / "saved.log";
    const stdfs::path unwritable = m_root.Root() / "no-such-folder" / "saved.log";
    // Answers for the three saves, in order: cancelled, a path in a folder that does not exist,
    // and a path that can be written.
    std::vector<std::optional<std::u16string>> answers{std::nullopt, unwritable.u16string(),
                                                       chosen.u16string()};
    std::vector<std::u16string> askedFilters;
    DWORD askedFlags = 0;
    SetSaveFileScript(
        [&](const OPENFILENAMEW& request)
        {
            // The filter is a row of strings, each ended by a zero, with an empty string at its
            // end. The step is the string's length plus one for its zero, and the loop stops at
            // the empty one.
            for (LPCWSTR at = request.lpstrFilter; *at; at += std::u16string(at).size() + 1)
            {
                askedFilters.emplace_back(at);
            }
            askedFlags = request.Flags;
            // Takes one answer per request, so the number of saves below must not exceed the
            // number of answers.
            std::optional<std::u16string> answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    RecordingMainWnd main;
    ASSERT_TRUE(main.Open());
    bool save = false;
    std::u16string text;
    std::vector<bool> existed;
    main.Command<CSyncHistoryWindow>(
        enumWndType_SyncHistory,
        [&](CSyncHistoryWindow& window)
        {
            static std::function<void()> check;
            check = [&]
            {
                save = IsWindowEnabled(window.GetSaveButton()->GetSafeHwnd());
                text = window.GetLogText();
                for (int i = 0; i < 3; ++i)
                {
                    window.OnCtrlEvent(kEventHistorySave, 0);
                    // Noted after each save, so the result tells which of the three made the file.
                    existed.push_back(stdfs::exists(chosen));
                }
                window.OnCtrlEvent(kEventHistoryClose, 0);
            };
            SetTimer(nullptr, 0, 50,
                     [](HWND, UINT, UINT_PTR id, DWORD)
                     {
                         KillTimer(nullptr, id);
                         check();
                     });
        },
        {}, &m_resources, &main);
    // The script refers to locals of this test, so it is taken out before they go.
    SetSaveFileScript(nullptr);
    EXPECT_TRUE(save);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(existed, (std::vector<bool>{false, false, true}));
    // A failed save must not create the folder it lacks.
    EXPECT_FALSE(stdfs::exists(unwritable.parent_path()));
    // Names and patterns alternate, so 12 strings are six filters: even places hold a name, odd
    // ones its pattern. Place 3 is the pattern of the second filter.
    EXPECT_EQ(askedFilters.size(), 12u);
    EXPECT_EQ(askedFilters[0], u"log Files (*.log)");
    EXPECT_EQ(askedFilters[3], u"*.txt");
    EXPECT_EQ(askedFlags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    // The file's bytes have to be the shown text in UTF-8, with nothing in front of it.
    EXPECT_EQ(tsy_settings_test::ReadFile(chosen), platform::base::Utf16ToUtf8(text));
}

TEST_F(HistoryLog, TheTimeTextSplitsHoursMinutesAndSeconds)
{
    // The window is not opened here; TimeText is called on the bare object.
    CSyncWindow window(&m_resources, nullptr);
    // 3725 = 1 * 3600 + 2 * 60 + 5. The next one, 125, has no full hour, and the hour part is left
    // out instead of being shown as 0.
    EXPECT_EQ(window.TimeText(3725), u"1 h 2 min 5 s left");
    EXPECT_EQ(window.TimeText(125), u"2 min 5 s left");
    // The rest is rounded up: 59.2 s shows as 60.
    EXPECT_EQ(window.TimeText(59.2), u"60 s left");
}

TEST(SyncQueue, TheSelectionGivesItsTasksInOrder)
{
    using T = std::vector<std::tuple<int, int, int>>;
    struct Case
    {
        const char* name;
        SyncSelection selection;
        T tasks;
    };
    // The mode 1 and volume type 2 set here come back as the two parameters of the last task, {5,
    // 1, 2}. In the case with everything they are left unset, and that task is {5, 0, 0}.
    SyncSelection contacts;
    contacts.bContacts = true;
    contacts.bPlayerRunning = true;
    contacts.lDeviceMode = 1;
    contacts.lVolumeType = 2;
    SyncSelection mediaWait;
    mediaWait.bMedia = mediaWait.bLibraryWait = mediaWait.bPlayerRunning = true;
    // Differs from the case before in one flag, which shows that the wait task of type 4 needs a
    // running player as well as the wish to wait.
    SyncSelection mediaNoPlayer = mediaWait;
    mediaNoPlayer.bPlayerRunning = false;
    SyncSelection fitness;
    fitness.bFitness = true;
    // Has both flags that give media alone its wait, yet expects none: with contacts and fitness
    // tasks queued after it, the type 4 task is left out.
    SyncSelection all = mediaWait;
    all.bContacts = all.bFitness = true;
    const std::vector<Case> cases = {
        {"contacts alone", contacts, T{{5, 4, -1}, {2, 0, 0}, {5, 1, 2}}},
        {"media with the player running", mediaWait, T{{1, 0, 0}, {4, 15000, 0}}},
        {"media, no player", mediaNoPlayer, T{{1, 0, 0}}},
        {"fitness alone", fitness, T{{3, 0, 0}}},
        {"everything: no wait", all, T{{1, 0, 0}, {5, 4, -1}, {2, 0, 0}, {5, 0, 0}, {3, 0, 0}}},
        {"nothing", SyncSelection{}, T{}},
    };
    for (const Case& c : cases)
    {
        T got;
        for (const SyncTask& task : BuildSyncTasks(c.selection))
        {
            // Tuples compare by value and in order, so a task too many, one missing or two swapped
            // fails the case.
            got.emplace_back(task.lType, task.lParam1, task.lParam2);
        }
        EXPECT_EQ(got, c.tasks) << c.name;
    }
}

TEST(ContactNotes, PlainTextGoesToRichTextAndBackWithEveryCharacter)
{
    // The texts pick what an RTF writer can lose: letters of several scripts, characters that need
    // two UTF-16 units, the braces and backslashes RTF uses itself, empty lines, tabs, and no text
    // at all.
    for (const std::u16string& text :
         {std::u16string(u"plain"), std::u16string(u"Caf\u00e9 \u00fcber \u20ac5"),
          std::u16string(u"\u5f20\u4e09 \u0418\u0432\u0430\u043d \u05e9\u05dc\u05d5\u05dd"),
          std::u16string(u"emoji \U0001F600 and \U0001F1E9\U0001F1EA"),
          std::u16string(u"{braces} and \\back\\slashes\\"),
          std::u16string(u"two\r\nlines\r\n\r\nand a gap\tand a tab"), std::u16string()})
    {
        const std::u16string rtf = PlainTextToRtf(text);
        EXPECT_TRUE(rtf.starts_with(u"{\\rtf1")) << platform::base::Utf16ToUtf8(text);
        // Nothing but ASCII in the RTF: no code page decides a character.
        EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char16_t c) { return c < 0x80; }))
            << platform::base::Utf16ToUtf8(text);
        EXPECT_EQ(RtfToPlainText(rtf), text) << platform::base::Utf16ToUtf8(rtf);
    }
}

TEST(ContactNotes, RichTextOfOtherWritersKeepsItsCharacters)
{
    struct Case
    {
        std::u16string rtf;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        // A word processor's note: tables and fallbacks skipped.
        {u"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red0"
         u"\\green0\\blue0;}{\\*\\generator Writer;}\\viewkind4\\uc1\\pard\\f0\\fs20 Hello "
         u"\\b world\\b0\\par\r\nsecond \\u8364?5\\par\r\n}",
         u"Hello world\r\nsecond \u20ac5"},
        // Code-page bytes in the document's code page, not the PC's.
        {u"{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9 \\'80\\par}", u"Caf\u00e9 \u20ac"},
        {u"{\\rtf1\\ansi\\ansicpg936 \\'d5\\'c5\\'c8\\'fd\\par}", u"\u5f20\u4e09"},
        {u"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         u"\u041f\u0440\u0438\u0432\u0435\u0442"},
        // \uN with a two-character fallback, and a negative N (a surrogate half).
        {u"{\\rtf1\\uc2 a\\u20320\\'c4\\'e3b {\\uc1 \\u-10179?\\u-8704?}}", u"a\u4f60b \U0001F600"},
        {u"{\\rtf1 tab\\tab x\\line y\\~z\\emdash\\'}", u"tab\tx\r\ny\u00a0z\u2014"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RtfToPlainText(c.rtf), c.text) << platform::base::Utf16ToUtf8(c.rtf);
    }
    // A long note comes back whole.
    std::u16string longText;
    for (int i = 0; i < 5000; ++i)
    {
        longText +=
            u"line \u00e4\u4e2d " + platform::base::Utf8ToUtf16(std::to_string(i)) + u"\r\n";
    }
    // Ends the text without a line break, since a last \par gives none in the cases above.
    longText += u"end";
    EXPECT_EQ(RtfToPlainText(PlainTextToRtf(longText)), longText);
}
} // namespace
