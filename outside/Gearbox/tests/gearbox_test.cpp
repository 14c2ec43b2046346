/*
 * Checks the device utility library through its exported functions: paths, device ids, storage
 * names, text, result codes, dates and the log. The pure functions are driven by tables of inputs
 * and expected outputs. The log tests write with DA_WriteLog and then read the file back from the
 * path LogPath works out, so the log and the tests have to agree on the folder. That folder
 * depends on the process environment, which ScopedRoot and CVariable change for a scope. A path
 * needed after such a change is therefore taken before it.
 */
#include "outside/Gearbox/Gearbox.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Turns an output buffer into a string that EXPECT_EQ compares by content; two bare pointers would
// be compared by address. The buffer must be terminated.
std::u16string Out(const WCHAR* buffer)
{
    return buffer;
}

TEST(GearboxPaths, SplitIntoFolderNameAndExtension)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    };
    // A root keeps its separator: "E:\song" gives the folder "E:\" and "/top" gives "/". The
    // extension starts after the last dot, so "a.b.flac" gives "flac", and a bare name has an
    // empty folder.
    const Case cases[] = {
        {u"E:\\Music\\song.mp3", u"E:\\Music", u"song.mp3", u"mp3"},
        {u"E:\\song", u"E:\\", u"song", u""},
        {u"/home/u/a.b.flac", u"/home/u", u"a.b.flac", u"flac"},
        {u"/top", u"/", u"top", u""},
        {u"name.txt", u"", u"name.txt", u"txt"},
    };
    for (const Case& c : cases)
    {
        WCHAR folder[MAX_PATH], name[MAX_PATH], ext[MAX_PATH];
        ASSERT_TRUE(DA_SplitPath(c.path, folder, name, ext));
        EXPECT_EQ(Out(folder), c.folder);
        EXPECT_EQ(Out(name), c.name);
        EXPECT_EQ(Out(ext), c.extension);
    }
    // A null path is refused, whereas a null output just means that the part is not wanted.
    EXPECT_FALSE(DA_SplitPath(nullptr, nullptr, nullptr, nullptr));

    WCHAR parent[MAX_PATH], last[MAX_PATH];
    // The trailing separator is dropped before the split; otherwise the last part would be empty
    // and the parent "E:\Music\Live".
    ASSERT_TRUE(DA_SplitPathFolder(u"E:\\Music\\Live\\", parent, last));
    EXPECT_EQ(Out(parent), u"E:\\Music");
    EXPECT_EQ(Out(last), u"Live");
    WCHAR bare[MAX_PATH];
    ASSERT_TRUE(DA_RemoveExt(u"E:\\a.b\\song.mp3", bare));
    EXPECT_EQ(Out(bare), u"E:\\a.b\\song");
    // The dot in the folder "a.b" begins no extension, so a file name without a dot leaves the
    // path as it was.
    ASSERT_TRUE(DA_RemoveExt(u"E:\\a.b\\song", bare));
    EXPECT_EQ(Out(bare), u"E:\\a.b\\song");

    // A part too long for its buffer comes out empty, never cut.
    const std::u16string deep = u"E:\\" + std::u16string(300, u'd') + u"\\song.mp3";
    // The buffer starts with "x" so that an empty result proves the failing call cleared it. The
    // folder part has 303 characters (3 for the drive, 300 for the name), more than the 260 of
    // MAX_PATH.
    WCHAR tooLong[MAX_PATH] = {u'x'};
    EXPECT_FALSE(DA_SplitPath(deep.c_str(), tooLong, nullptr, nullptr));
    EXPECT_EQ(Out(tooLong), u"");
}

TEST(GearboxIds, LoseTheirAccessPrefix)
{
    struct Case
    {
        const char16_t* id;
        const char16_t* converted;
    };
    // The prefix is matched without regard to case ("modem:"), an id that is nothing but a prefix
    // becomes empty and still succeeds, and an id without a prefix passes through unchanged.
    for (const Case& c :
         {Case{u"MSC:E:\\", u"E:\\"}, Case{u"MTP:\\\\?\\usb#x", u"\\\\?\\usb#x"},
          Case{u"WENK:", u""}, Case{u"modem:COM3", u"COM3"}, Case{u"E:\\", u"E:\\"}})
    {
        WCHAR out[MAX_PATH];
        ASSERT_TRUE(DA_ConvertDeivceId(c.id, out, 1));
        // The id's length tells which row failed, since the rows have 7, 13, 5, 10 and 3
        // characters.
        EXPECT_EQ(Out(out), c.converted) << std::u16string(c.id).size();
    }
}

TEST(GearboxStorageNames, DropAndRestoreTheDrive)
{
    struct Case
    {
        const char16_t* path;
        BOOL isStorage;
        const char16_t* display;
        const char16_t* onWorkDrive;
    };
    // One leading backslash marks a storage form, two mark a network path, which counts as a PC
    // path. A drive alone has an empty storage form, yet on the work drive it becomes the root
    // "F:\" with its separator.
    const Case cases[] = {
        {u"E:\\Music\\a.mp3", TRUE, u"\\Music\\a.mp3", u"F:\\Music\\a.mp3"},
        {u"\\Music", TRUE, u"\\Music", u"F:\\Music"},
        {u"E:", TRUE, u"", u"F:\\"},
        {u"/home/u/a.mp3", FALSE, u"/home/u/a.mp3", u"/home/u/a.mp3"},
        {u"\\\\server\\share", FALSE, u"\\\\server\\share", u"\\\\server\\share"},
    };
    for (const Case& c : cases)
    {
        WCHAR display[MAX_PATH], storage[MAX_PATH];
        // Each direction is asked for by itself, with null for the outputs and the drive of the
        // other. Both have to give the same answer for a path.
        EXPECT_EQ(DA_ModifyStorageName(c.path, 0, display, nullptr, nullptr), c.isStorage);
        EXPECT_EQ(Out(display), c.display);
        EXPECT_EQ(DA_ModifyStorageName(c.path, 0, nullptr, u"F:", storage), c.isStorage);
        EXPECT_EQ(Out(storage), c.onWorkDrive);
    }
}

TEST(GearboxText, CopiesComparesAndQuotes)
{
    // Filled up to a terminator in the last place, so that the buffer stays readable as text after
    // a copy that adds no terminator.
    WCHAR buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', 0};
    DA_wMemCpy(buffer, u"abc", 2);
    EXPECT_EQ(Out(buffer), u"abxxxxx");
    // The count is far larger than either array. The call stays inside them because copying ends
    // with the source's terminator, the third character here.
    DA_wMemCpy(buffer, u"ab", 259); // stops after the terminator
    EXPECT_EQ(Out(buffer), u"ab");
    EXPECT_EQ(Out(DA_wStrCpy(buffer, u"hello")), u"hello");
    // The copy is a block of its own, which the caller gives back through DA_Free. A null text
    // gives a null copy.
    WCHAR* copy = DA_wStrDup(u"Grüße");
    EXPECT_EQ(Out(copy), u"Grüße");
    DA_Free(copy);
    EXPECT_EQ(DA_wStrDup(nullptr), nullptr);
    EXPECT_TRUE(DA_IsValidStr(u"a"));
    EXPECT_FALSE(DA_IsValidStr(u""));
    EXPECT_FALSE(DA_IsValidStr(nullptr));
    const WCHAR* text = u"Corvana RW512 Storage";
    // The result points into the searched text and not to a copy: "Corvana " takes 8 characters,
    // so the match starts at text + 8.
    EXPECT_EQ(DA_wcsistr(text, u"rw512"), text + 8);
    EXPECT_EQ(DA_wcsistr(text, u"mtp"), nullptr);
    // Paths on a drive letter are compared without regard to case, and a path shorter than the
    // prefix, such as the drive's root, is not inside it.
    EXPECT_TRUE(DA_IsInTargetPath(u"e:\\music\\a.mp3", u"E:\\Music"));
    EXPECT_FALSE(DA_IsInTargetPath(u"E:\\", u"E:\\Music"));
    // A PC folder of a file system that tells case apart is another folder in another case.
    corvana::testing::ScopedRoot root;
    const std::u16string pictures = platform::fs::WideFromPath(root.Root() / "Pictures");
    std::filesystem::create_directories(root.Root() / "Pictures");
    EXPECT_TRUE(DA_IsInTargetPath((pictures + u"/a.jpg").c_str(), pictures.c_str()));
    EXPECT_FALSE(DA_IsInTargetPath(
        (platform::fs::WideFromPath(root.Root() / "pictures") + u"/a.jpg").c_str(),
        pictures.c_str()));

    // The size counts the terminator. "it's" grows to 5 characters and needs 6 places, while five
    // quotes grow to 10 characters and cannot fit in 8. The second call must also clear the
    // "it''s" left by the first.
    WCHAR sql[8];
    EXPECT_TRUE(ToUnicodeString(u"it's", sql, 8));
    EXPECT_EQ(Out(sql), u"it''s");
    EXPECT_FALSE(ToUnicodeString(u"'''''", sql, 8));
    EXPECT_EQ(Out(sql), u"");

    WCHAR net[MAX_PATH];
    EXPECT_TRUE(DA_FixNetPath(u"//server/share/x", net));
    EXPECT_EQ(Out(net), u"\\\\server\\share\\x");
    // A device path also starts with two backslashes, but the "?" after them names no server, so
    // it is not a network path.
    EXPECT_FALSE(DA_FixNetPath(u"\\\\?\\usb#x", net));
    EXPECT_FALSE(DA_FixNetPath(u"E:\\x", net));
}

TEST(GearboxResults, MapHresultsToDeviceCodes)
{
    struct Case
    {
        HRESULT hr;
        LONG code;
    };
    // S_FALSE is a success code and gives 0 like S_OK, so callers cannot tell the two apart by the
    // result.
    for (const Case& c :
         {Case{S_OK, 0}, Case{S_FALSE, 0}, Case{E_OUTOFMEMORY, 0x7001}, Case{E_INVALIDARG, 0x7007},
          Case{HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0x700F}, Case{E_ACCESSDENIED, 0x7027},
          Case{E_FAIL, 0x7014}})
    {
        EXPECT_EQ(HRESULT2DAERR(c.hr), c.code) << std::hex << c.hr;
    }
}

TEST(GearboxTime, GivesOleDates)
{
    // OLE dates count days from 1899-12-30, with the time of day as the fraction: one day later at
    // noon is 1.5.
    EXPECT_DOUBLE_EQ(DA_SystemTime2Date(1899, 12, 31, 12, 0, 0), 1.5);
    // 2000-01-01 00:00 UTC as FILETIME.
    const ULONGLONG ticks = 125911584000000000ULL;
    // FILETIME takes the low half first and then the high half of the 64-bit count of 100 ns
    // ticks.
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    // The ticks are 145731 days after 1601-01-01. The OLE epoch lies 109205 days after that date,
    // which leaves 36526.
    EXPECT_DOUBLE_EQ(DA_FileTime2Date(time), 36526.0);
}

// Asks for the folder anew at each call, so the answer fits the environment of that moment and not
// that of an earlier line.
std::filesystem::path LogPath()
{
    return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Corvana" /
           "Corvana Tessaly" / "Log" / "DeviceAccess.log";
}

// Reads the file through a stream of its own, right after the writes and without any flush, so a
// line has to be in the file when DA_WriteLog returns. A missing file gives no lines and fails the
// callers' size checks.
std::vector<std::string> LogLines(const std::filesystem::path& log)
{
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

TEST(GearboxLog, AppendsFormattedLinesUnderTheRoot)
{
    corvana::testing::ScopedRoot root;
    DA_WriteLog(0, u"Eject USB Drive %s", u"E:\\");
    DA_WriteLog(0, u"result:%d .", 23);
    const std::vector<std::string> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    // The tab ends the time and thread prefix, so finding it directly before the text shows that
    // the message starts there.
    EXPECT_NE(lines[0].find("\tEject USB Drive E:\\"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tresult:23 ."), std::string::npos) << lines[1];
}

// The open log file follows the user's data folder when it moves and back.
TEST(GearboxLog, FollowsTheDataFolderWhenItMoves)
{
    corvana::testing::ScopedRoot outer;
    // Taken while the outer root is in force; inside the inner scope LogPath gives another file.
    const std::filesystem::path outerLog = LogPath();
    DA_WriteLog(0, u"first");
    {
        corvana::testing::ScopedRoot inner;
        DA_WriteLog(0, u"second");
        const std::vector<std::string> lines = LogLines(LogPath());
        // One line proves that the log was reopened in the new folder and that "first" stayed
        // behind.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("\tsecond"), std::string::npos) << lines[0];
    }
    DA_WriteLog(0, u"third");
    // Two lines show that "third" was appended to the old file, which kept "first" when it was
    // opened again.
    const std::vector<std::string> lines = LogLines(outerLog);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\tfirst"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tthird"), std::string::npos) << lines[1];
}

// Sets (or, given null, unsets) a variable for a scope and puts back what
// it was; a variable set anew goes to the environment's end.
class CVariable
{
public:
    // Keeps the pointer to the name and not a copy, so the name must outlive the object; the
    // callers pass string literals. The old value is copied before Put, because changing the
    // environment may invalidate what getenv returned.
    CVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_old = old;
        }
        Put(value);
    }
    // An empty optional means the variable was unset and gets unset again, whereas a variable that
    // held an empty text gets that text back.
    ~CVariable() { Put(m_old ? m_old->c_str() : nullptr); }
    // A copy would put the old value back a second time, possibly over a newer one.
    CVariable(const CVariable&) = delete;
    CVariable& operator=(const CVariable&) = delete;
    // Changes the environment and not the object, so it can be called on a const CVariable. The
    // value to restore stays the one from construction.
    void Put(const char* value) const
    {
        value != nullptr ? setenv(m_name, value, 1) : unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Whichever variable the data folder comes from moves it, also where names
// that begin like it stand before it in the environment.
TEST(GearboxLog, NoticesEachVariableTheDataFolderComesFrom)
{
    struct Row
    {
        const char* moving;
        std::vector<std::pair<const char*, const char*>> before;
    };
    // The later rows unset the variables that would otherwise decide the folder before the one
    // under test. The look-alikes are both longer and shorter than the real name, to catch a
    // comparison of too few characters.
    const Row rows[] = {
        {"CORVANA_ROOT",
         {{"CORVANA_ROOTS", "/nowhere"}, {"CORVANA_ROO", "/nowhere"}, {"CORVANA_ROOT_", "/"}}},
        {"XDG_DATA_HOME", {{"CORVANA_ROOT", nullptr}, {"XDG_DATA_HOMES", "/nowhere"}}},
        {"HOME", {{"CORVANA_ROOT", nullptr}, {"XDG_DATA_HOME", nullptr}, {"HOMER", "/nowhere"}}},
    };
    for (const Row& row : rows)
    {
        corvana::testing::ScopedRoot root;
        const std::string a = (root.Root() / "a").string();
        const std::string b = (root.Root() / "b").string();
        std::vector<std::unique_ptr<CVariable>> set;
        // Unset first, so that setting it below adds it behind the look-alikes. This entry also
        // holds the variable's original value: `moving` is destroyed earlier and merely returns it
        // to unset. The other entries name different variables, so their order of restoring does
        // not matter.
        set.push_back(std::make_unique<CVariable>(row.moving, nullptr));
        for (const auto& [name, value] : row.before)
        {
            set.push_back(std::make_unique<CVariable>(name, value));
        }
        const CVariable moving(row.moving, a.c_str());
        const std::filesystem::path logA = LogPath();
        DA_WriteLog(0, u"first");
        moving.Put(b.c_str());
        const std::filesystem::path logB = LogPath();
        DA_WriteLog(0, u"second");
        // Going back to the first folder must append to its existing log, which then holds "first"
        // and "third".
        moving.Put(a.c_str());
        DA_WriteLog(0, u"third");
        const std::vector<std::string> linesA = LogLines(logA);
        const std::vector<std::string> linesB = LogLines(logB);
        ASSERT_EQ(linesA.size(), 2u) << row.moving;
        ASSERT_EQ(linesB.size(), 1u) << row.moving;
        EXPECT_NE(linesA[1].find("\tthird"), std::string::npos) << row.moving;
        EXPECT_NE(linesB[0].find("\tsecond"), std::string::npos) << row.moving;
    }
}

// Each line starts with the local time to the millisecond and the writing
// thread's id, also across a change of the second and on another thread.
TEST(GearboxLog, LinesStartWithTheLocalTimeAndTheThread)
{
    corvana::testing::ScopedRoot root;
    using Clock = std::chrono::system_clock;
    // The local time of a moment, to the millisecond, as the log spells it.
    const auto spelt = [](Clock::time_point when)
    {
        // Both parts are floored from the same moment, so the seconds and the milliseconds fit
        // together whatever rounding to_time_t would use.
        const std::time_t seconds =
            Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            when - std::chrono::floor<std::chrono::seconds>(when))
                            .count();
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[80]; // room for any int the fields may hold
        // Every field is padded to a fixed width, 23 characters in all, which makes comparing two
        // texts the same as comparing their times.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(ms));
        return std::string(text);
    };
    struct Written
    {
        std::string before;
        std::string after;
        long thread;
    };
    std::vector<Written> written;
    const auto write = [&]
    {
        // Brackets the call between two clock readings; the time in the line must lie between
        // them, ends included. The thread id is read on the thread that writes.
        const std::string before = spelt(Clock::now());
        DA_WriteLog(0, u"line");
        written.push_back({before, spelt(Clock::now()), static_cast<long>(gettid())});
    };
    write();
    write();
    const auto first = std::chrono::floor<std::chrono::seconds>(Clock::now());
    // The limit runs on the steady clock, so a wall clock that is set back cannot keep the loop
    // waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::floor<std::chrono::seconds>(Clock::now()) == first &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    write(); // in a later second
    // Joined before anything else touches `written`, so the vector needs no lock.
    std::thread other(write);
    other.join();
    const std::vector<std::string> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), written.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string time = lines[i].substr(0, 23);
        EXPECT_LE(written[i].before, time) << lines[i];
        EXPECT_GE(written[i].after, time) << lines[i];
        // Compares all the rest of the line, so anything added after the text would fail as well.
        EXPECT_EQ(lines[i].substr(23), "\t[" + std::to_string(written[i].thread) + "]\tline")
            << lines[i];
    }
}
// The device libraries end their sessions from exit handlers (exit() while
// a phone is open): a line written after the writing thread's own objects
// and the log's statics would have gone still reaches the log. This test
// program runs itself for that, so that the handler comes before the log's
// first line, as in a program that loads the device libraries later.
TEST(GearboxLog, TakesALineFromAnExitHandlerAfterTheStaticsWouldHaveGone)
{
    constexpr const char* kChild = "CORVANA_TEST_GEARBOX_EXIT_HANDLER";
    // The child's part, entered when the program finds the variable set. It leaves through exit(),
    // so none of the checks below run there.
    if (std::getenv(kChild))
    {
        // Exit handlers and destructors of statics run in reverse order of their registration.
        // Registered before the first line, this handler runs after the destructor of any static
        // that line creates.
        std::atexit([] { DA_WriteLog(0, u"from the exit handler, %d", 2); });
        DA_WriteLog(0, u"before the exit, %d", 1);
        std::exit(0);
    }
    // The child makes no root of its own and inherits this environment, which is why its lines
    // turn up under the parent's LogPath.
    corvana::testing::ScopedRoot root;
    // The program's path is resolved here, because "/proc/self/exe" names whichever process reads
    // it. The filter repeats this test's name and has to change with it, or the child would not
    // reach the branch above.
    const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
        {"env", std::string(kChild) + "=1",
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=GearboxLog.TakesALineFromAnExitHandlerAfterTheStaticsWouldHaveGone"},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = LogLines(LogPath());
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_NE(lines[0].find("\tbefore the exit, 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tfrom the exit handler, 2"), std::string::npos) << lines[1];
}
} // namespace
