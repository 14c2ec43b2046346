/*
 * Runs the logging library as a caller would and checks what it leaves behind: lines in its log
 * file, rows in its database and text on standard error. Ledger() loads the library once for the
 * whole test process, while the fixture gives a test its own root folder and shuts the library
 * down afterwards. A test writes the INI before the library starts, opens loggers, writes through
 * them and reads the result back with Lines(), Texts() or DatabaseRows(). File lines are read back
 * while the library still runs, but database rows are read only after uninit or after the writing
 * process has ended, because rows are queued.
 */
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/logging/ledgerline.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stdfs = std::filesystem;
using Ledgerline::ILogger;

namespace
{
// The exports, bound by name from the loaded library as a caller binds them.
struct Exports
{
    PFN_Ledgerline_Init init;
    PFN_Ledgerline_Uninit uninit;
    PFN_Ledgerline_GetLogger getLogger;
    PFN_Ledgerline_GetLoggerEx getLoggerEx;
    PFN_Ledgerline_ReleaseLogger releaseLogger;
    PFN_Ledgerline_Debug debug;
    PFN_Ledgerline_Info info;
    PFN_Ledgerline_Warn warn;
    PFN_Ledgerline_Error error;
    PFN_Ledgerline_Fatal fatal;
    PFN_Ledgerline_Log log;
    PFN_Ledgerline_GetLogLevel getLogLevel;
};

// The local static is filled on the first call and kept, so later calls return the same pointers.
// The module handle is not stored and the library is not unloaded here, which keeps the pointers
// usable until the process ends.
const Exports& Ledger()
{
    static const Exports exports = []
    {
        HMODULE module = platform::module::LoadLibrary(u"Ledgerline.so");
        // The values fill Exports by position, so their order must match the order of its fields.
        // The five level functions all convert to PFN_Ledgerline_Text, so a swapped pair among
        // them can compile unnoticed.
        return Exports{
            platform::module::GetProc<PFN_Ledgerline_Init>(module, "Ledgerline_Init"),
            platform::module::GetProc<PFN_Ledgerline_Uninit>(module, "Ledgerline_Uninit"),
            platform::module::GetProc<PFN_Ledgerline_GetLogger>(module, "Ledgerline_GetLogger"),
            platform::module::GetProc<PFN_Ledgerline_GetLoggerEx>(module, "Ledgerline_GetLoggerEx"),
            platform::module::GetProc<PFN_Ledgerline_ReleaseLogger>(module,
                                                                    "Ledgerline_ReleaseLogger"),
            platform::module::GetProc<PFN_Ledgerline_Debug>(module, "Ledgerline_Debug"),
            platform::module::GetProc<PFN_Ledgerline_Info>(module, "Ledgerline_Info"),
            platform::module::GetProc<PFN_Ledgerline_Warn>(module, "Ledgerline_Warn"),
            platform::module::GetProc<PFN_Ledgerline_Error>(module, "Ledgerline_Error"),
            platform::module::GetProc<PFN_Ledgerline_Fatal>(module, "Ledgerline_Fatal"),
            platform::module::GetProc<PFN_Ledgerline_Log>(module, "Ledgerline_Log"),
            platform::module::GetProc<PFN_Ledgerline_GetLogLevel>(module,
                                                                  "Ledgerline_GetLogLevel")};
    }();
    return exports;
}

// One line of a log file, cut at its first four tabs. The thread field keeps its square brackets.
struct FileLine
{
    std::u16string time;
    std::u16string thread;
    std::u16string level;
    std::u16string tag;
    std::u16string text;
};

// One row of the Log table, with the fields in the order of the SELECT in DatabaseRows(). The id
// is used only for sorting and is not kept; the defaulted comparison lets whole vectors of rows be
// compared.
struct DatabaseRow
{
    int code;
    std::string line;
    int category;
    int severity;
    bool operator==(const DatabaseRow&) const = default;
};

// Shared ground of the tests. The library stays loaded between tests, so its state is reset by
// uninit and not by a reload.
class LedgerlineTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(Ledger().getLogger, nullptr); }
    // Runs before m_root is destroyed, so the library shuts down while its folders are still
    // there. Several tests have already called uninit themselves, so a second call in a row must
    // be accepted.
    void TearDown() override { Ledger().uninit(); }

    void WriteIni(const std::string& content) const
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the library reads it. An earlier INI is replaced, which lets one test start the
        // library several times with different settings.
        std::ofstream(m_root.ProgramFolder() / "Ledgerline.ini") << content;
    }
    stdfs::path LogFile() const { return m_root.Root() / "logs" / "TSY.log"; }
    // The folder below which the tests expect the database, and the log file when the INI names no
    // path.
    stdfs::path UserData() const
    {
        return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Corvana" /
               "Corvana Tessaly";
    }
    // An INI with the file output at LogFile() and the given extra lines.
    void WriteFileIni(const std::string& state, const std::string& output,
                      const std::string& more = "") const
    {
        // The extra lines follow directly after Path, so they still belong to [File] until they
        // open a section of their own. The rotation test relies on this to add MaxFileSize.
        WriteIni("[Global]\nState=" + state + "\nOutput=" + output +
                 "\n[File]\nPath=" + LogFile().string() + "\n" + more);
    }

    std::vector<FileLine> Lines() const { return LinesOf(LogFile()); }

    // Reads the file as UTF-16 in the byte order of the machine and splits it into lines. A file
    // that is missing or empty gives an empty vector and no failure, so a caller that needs lines
    // must check for them.
    static std::vector<FileLine> LinesOf(const stdfs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // An odd count would mean half a character was written. The check is an EXPECT because the
        // fatal ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(bytes.size() % 2, 0u);
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        std::vector<FileLine> lines;
        std::size_t start = 0;
        while (start < text.size())
        {
            const std::size_t end = text.find(u"\r\n", start);
            EXPECT_NE(end, std::u16string::npos) << "a line without its end";
            // The EXPECT above only records the failure, so the loop has to be left by hand. Going
            // on with npos would make end + 2 wrap round to 1, and the loop would start over from
            // there.
            if (end == std::u16string::npos)
            {
                break;
            }
            std::vector<std::u16string> fields;
            std::size_t at = start;
            // Only four fields are cut at tabs; the text takes the rest of the line and may hold
            // tabs itself. In "time, [7], WARN, Sync, a, b" with tabs for the commas, the text is
            // "a", a tab and "b".
            for (int i = 0; i < 4; ++i)
            {
                const std::size_t tab = text.find(u'\t', at);
                fields.push_back(text.substr(at, tab - at));
                at = tab + 1;
            }
            lines.push_back(
                {fields[0], fields[1], fields[2], fields[3], text.substr(at, end - at)});
            // Steps over the two characters of the line end.
            start = end + 2;
        }
        return lines;
    }

    // The file's lines as "LEVEL Tag text", such as "INFO Sync new". Time and thread are left out
    // because they differ from run to run.
    std::vector<std::u16string> Texts() const
    {
        std::vector<std::u16string> texts;
        for (const FileLine& line : Lines())
        {
            // The library's own lines would mix with those the test wrote, so they are skipped
            // here. Tests about them read Lines() directly.
            if (line.tag != u"Ledgerline")
            {
                texts.push_back(line.level + u" " + line.tag + u" " + line.text);
            }
        }
        return texts;
    }

    // Reads the table in the order in which the rows were stored. Opening read-only means a
    // missing database is not created by the check itself; it gives no rows.
    std::vector<DatabaseRow> DatabaseRows() const
    {
        std::vector<DatabaseRow> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((UserData() / "Log" / "Log.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT code, line, category, severity FROM Log ORDER BY id", -1,
                               &statement, nullptr);
            // If the statement cannot be prepared, for instance because the table does not exist,
            // the pointer stays null and the result is empty.
            while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
            {
                // SQLite's text pointer holds only until the next step, so the row copies it into
                // a string.
                rows.push_back({sqlite3_column_int(statement, 0),
                                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                                sqlite3_column_int(statement, 2),
                                sqlite3_column_int(statement, 3)});
            }
            sqlite3_finalize(statement);
        }
        // Stands outside the if because sqlite3_open_v2 usually hands out a handle even when it
        // fails, and that handle has to be closed too.
        sqlite3_close(db);
        return rows;
    }

    corvana::testing::ScopedRoot m_root{true};
};

// A line is written when its level reaches the one set for its tag. Level words are read in any
// case, while an unknown word such as Loud, or a tag that is not listed, turns the logger off even
// for Fatal.
TEST_F(LedgerlineTest, EachTagWritesFromItsOwnLevel)
{
    WriteFileIni("On", "File", "[Module]\nSync=Warn\nDevice=debug\nPim=Loud\n");
    struct Case
    {
        const char16_t* tag;
        PFN_Ledgerline_Text call;
        const char16_t* word;
        bool written;
    };
    const std::vector<Case> cases = {
        {u"Sync", Ledger().info, u"INFO", false},       {u"Sync", Ledger().warn, u"WARN", true},
        {u"SYNC", Ledger().error, u"ERROR", true},      {u"Device", Ledger().debug, u"DEBUG", true},
        {u"Device", Ledger().fatal, u"FATAL", true},    {u"Pim", Ledger().fatal, u"FATAL", false},
        {u"Unlisted", Ledger().fatal, u"FATAL", false},
    };
    std::vector<std::u16string> expected;
    int n = 0;
    for (const Case& c : cases)
    {
        ILogger* logger = Ledgerline::OpenLogger(c.tag);
        ASSERT_NE(logger, nullptr);
        const std::u16string text = u"line " + platform::base::Utf8ToUtf16(std::to_string(n++));
        c.call(logger, text.c_str());
        if (c.written)
        {
            // The tag as the first caller gave it.
            const std::u16string tag = std::u16string(c.tag) == u"SYNC" ? u"Sync" : c.tag;
            expected.push_back(std::u16string(c.word) + u" " + tag + u" " + text);
        }
    }
    EXPECT_EQ(Texts(), expected);

    // Levels are numbers that rise with severity: 0 for Debug and 2 for Warn. The 5 of a logger
    // that is turned off lies above Fatal, so no level call passes it.
    EXPECT_EQ(Ledger().getLogLevel(Ledgerline::OpenLogger(u"Sync")), 2);
    EXPECT_EQ(Ledger().getLogLevel(Ledgerline::OpenLogger(u"Device")), 0);
    EXPECT_EQ(Ledger().getLogLevel(Ledgerline::OpenLogger(u"Pim")), 5);
}

// The second request finds the first logger although the tag is spelled in capitals, and adds a
// reference to it. Release returns the references left, so two requests give 1 and then 0.
TEST_F(LedgerlineTest, OneLoggerPerTagWhateverItsCase)
{
    WriteFileIni("on", "File", "[Module]\nGeneral=Info\n");
    ILogger* first = Ledger().getLogger(u"Sync");
    ILogger* second = Ledger().getLogger(u"SYNC");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(second->Release(), 0);

    // A null tag stands for General and gets the level set for that name. No init is called here:
    // getLogger starts the library when needed, which getLoggerEx does not do.
    ILogger* general = Ledger().getLogger(nullptr);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general, Ledger().getLogger(u"general"));
    Ledger().info(general, u"hello");
    EXPECT_EQ(Texts(), std::vector<std::u16string>{u"INFO General hello"});
}

TEST_F(LedgerlineTest, FileLinesHaveTheirExactForm)
{
    WriteFileIni("on", "File", "[Module]\nSync=Debug\n");
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    // The ILogger methods format like printf, with %s taking a UTF-16 string.
    logger->Warn(u"%s has %d items", u"caf\u00E9", 3);
    const std::vector<FileLine> lines = Lines();
    ASSERT_FALSE(lines.empty());
    const FileLine& line = lines.back();
    EXPECT_EQ(line.level, u"WARN");
    EXPECT_EQ(line.tag, u"Sync");
    EXPECT_EQ(line.text, u"caf\u00E9 has 3 items");
    // The form is "2000-01-02 03:04:05.678": 10 characters of date, a space, 8 of time, a dot and
    // 3 of milliseconds make 23. The ASSERT keeps the fixed positions below within the string.
    ASSERT_EQ(line.time.size(), 23u);
    for (std::size_t i : {4u, 7u})
    {
        EXPECT_EQ(line.time[i], u'-');
    }
    EXPECT_EQ(line.time[10], u' ');
    EXPECT_EQ(line.time[19], u'.');
    EXPECT_EQ(line.thread.front(), u'[');
    EXPECT_EQ(line.thread.back(), u']');
    // The number is the kernel's thread id, so it is compared with gettid() on the thread that
    // wrote the line.
    EXPECT_EQ(line.thread, u"[" + platform::base::Utf8ToUtf16(std::to_string(gettid())) + u"]");

    std::ifstream in(LogFile(), std::ios::binary);
    // A little-endian UTF-16 mark would begin with the byte 0xFF. The file was found to have lines
    // above, so get() does return a first byte here.
    EXPECT_NE(in.get(), 0xFF) << "no byte-order mark";
}

// The exported functions take a finished text and must not treat it as a format, since "%s" or
// "%n" would then reach for arguments that were not passed. The ILogger methods do format, so
// "%d%%" with 5 becomes "5%".
TEST_F(LedgerlineTest, PercentSignsInTextsStayAsTheyAre)
{
    WriteFileIni("on", "File", "[Module]\nSync=Debug\n");
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    Ledger().debug(logger, u"100% done %s %n %");
    // The number passed to log does not show in the file; the line is written as INFO.
    Ledger().log(logger, 2, u"50%");
    logger->Info(u"%d%%", 5);
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"DEBUG Sync 100% done %s %n %",
                                                    u"INFO Sync 50%", u"INFO Sync 5%"}));
}

// The library logs its own start under the tag Ledgerline. Sync has no level in this INI, so the
// lines found are all the library's own.
TEST_F(LedgerlineTest, OwnLoggerRecordsTheStartAndTheLoggers)
{
    WriteFileIni("on", "File", "[Module]\nLedgerline=Debug\n");
    Ledgerline::OpenLogger(u"Sync");
    std::vector<std::u16string> own;
    for (const FileLine& line : Lines())
    {
        EXPECT_EQ(line.tag, u"Ledgerline");
        own.push_back(line.text);
    }
    // The count is 2 although the INI names only File, because the Log4cxx output is put in front
    // of the listed ones. The logger count is 1 because the dump is written before Sync is
    // created.
    EXPECT_EQ(
        own, (std::vector<std::u16string>{u"-----^^*** New Log ***^^-----", u"CLoggerManager::Init",
                                          u"Output count = 2", u"----Output : Log4cxx Output",
                                          u"----Output : File Output", u"ILogger count = 1",
                                          u"----ILogger : Ledgerline", u"GetLogger,Tag= Sync"}));
}

// The name becomes part of the test's name, where googletest takes only letters, digits and
// underscores.
struct OutputListCase
{
    const char* name;
    const char* output;
    std::vector<std::u16string> outputs; // as the manager's dump names them
};

class LedgerlineOutputListTest : public LedgerlineTest,
                                 public testing::WithParamInterface<OutputListCase>
{
};

// The outputs are read from the dump the library writes at its start. That dump is read from the
// log file, so a case without File in its list would find nothing.
TEST_P(LedgerlineOutputListTest, OutputWordsMakeOutputsInTheirOrder)
{
    WriteFileIni("on", GetParam().output, "[Module]\nLedgerline=Debug\n");
    Ledgerline::OpenLogger(u"Sync");
    std::vector<std::u16string> outputs;
    for (const FileLine& line : Lines())
    {
        if (line.text.starts_with(u"----Output : "))
        {
            // 13 is the length of "----Output : ", which leaves only the output's name.
            outputs.push_back(line.text.substr(13));
        }
    }
    EXPECT_EQ(outputs, GetParam().outputs);
}

// Commas, semicolons and spaces all separate words, and a run such as " ,;" adds no empty output.
// Words must match as a whole, so Files is not taken for File, and a word given twice makes two
// outputs.
INSTANTIATE_TEST_SUITE_P(Cases, LedgerlineOutputListTest,
                         testing::Values(OutputListCase{"FileThenConsole",
                                                        "File, Console",
                                                        {u"Log4cxx Output", u"File Output",
                                                         u"Console Output"}},
                                         OutputListCase{"AnyCaseAndSeparator",
                                                        "debugview;FILE ,;db",
                                                        {u"Log4cxx Output", u"DebugView Output",
                                                         u"File Output", u"Database Output"}},
                                         OutputListCase{"UnknownWordsIgnored",
                                                        "Printer File Files",
                                                        {u"Log4cxx Output", u"File Output"}},
                                         OutputListCase{"DatabaseTwice",
                                                        "DB File DB",
                                                        {u"Log4cxx Output", u"Database Output",
                                                         u"File Output", u"Database Output"}}),
                         [](const testing::TestParamInfo<OutputListCase>& info)
                         { return std::string(info.param.name); });

// Off overrides the module's level, so the level reads 5 and the log file is not even created.
// Error and Fatal still go to the database by a way of their own, stored as tag, tab and text with
// no level word. The quotes check that the text reaches the table unchanged.
TEST_F(LedgerlineTest, StateOffStillSendsErrorsToTheDatabase)
{
    WriteFileIni("off", "File DB", "[Module]\nSync=Debug\n");
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    EXPECT_EQ(Ledger().getLogLevel(logger), 5);
    Ledger().info(logger, u"info");
    Ledger().error(logger, u"error 'quoted'");
    Ledger().fatal(logger, u"fatal");
    Ledger().uninit();
    EXPECT_FALSE(stdfs::exists(LogFile()));
    EXPECT_EQ(DatabaseRows(), (std::vector<DatabaseRow>{{0, "Sync\terror 'quoted'", 3, 1},
                                                        {0, "Sync\tfatal", 3, 1}}));
}

TEST_F(LedgerlineTest, DatabaseInTheOutputListGetsEveryLevel)
{
    WriteFileIni("on", "DB;File", "[Module]\nSync=Debug\n");
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    // The user's alone: no other user reads what the user did.
    struct stat info
    {
    };
    // Nothing has been logged yet: opening the first logger is enough to create the folder and the
    // database.
    ASSERT_EQ(stat((UserData() / "Log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((UserData() / "Log" / "Log.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Too long for a database row, but not for the file.
    const std::u16string longText(2025, u'x');
    Ledger().debug(logger, u"d");
    Ledger().info(logger, u"i");
    Ledger().warn(logger, u"w");
    Ledger().error(logger, u"e");
    Ledger().warn(logger, longText.c_str());
    Ledger().log(logger, 4, u"l");
    Ledger().uninit();
    // The listed output stores the level word first. An error therefore gives two rows, "ERROR,
    // Sync, e" from the output and "Sync, e" from the separate error path. Log does the same with
    // an INFO row, and its number 4 lands in the code column of the other one. The last row comes
    // from the logger being destroyed in uninit.
    EXPECT_EQ(DatabaseRows(), (std::vector<DatabaseRow>{{0, "DEBUG\tSync\td", 0, 3},
                                                        {0, "INFO\tSync\ti", 2, 3},
                                                        {0, "WARN\tSync\tw", 3, 2},
                                                        {0, "ERROR\tSync\te", 3, 1},
                                                        {0, "Sync\te", 3, 1},
                                                        {4, "Sync\tl", 3, 1},
                                                        {0, "INFO\tSync\tl", 2, 3},
                                                        {0, "DEBUG\tSync\t~CLogger()", 0, 3}}))
        << "the long text is left out; Log reaches the listed database output at Info too";
    // The file has d, i, w, e, the long text, l and the ~CLogger() line, which makes 7. The
    // separate error rows do not appear there.
    EXPECT_EQ(Texts().size(), 7u) << "the file output writes the long text too";
}

// The first run creates the database under the account in the INI. Later runs with another
// password, or with no account set, cannot write to it, so their lines are lost. The uninit
// between the runs is needed for the changed INI to be read.
TEST_F(LedgerlineTest, DatabaseAccountComesFromTheSettings)
{
    WriteFileIni("off", "", "[DB]\nUser=keeper\nPassword=s3cret\n");
    Ledger().error(Ledgerline::OpenLogger(u"Sync"), u"first");
    Ledger().uninit();
    WriteFileIni("off", "", "[DB]\nUser=keeper\nPassword=other\n");
    Ledger().error(Ledgerline::OpenLogger(u"Sync"), u"refused");
    Ledger().uninit();
    WriteFileIni("off", "");
    Ledger().error(Ledgerline::OpenLogger(u"Sync"), u"default account refused too");
    Ledger().uninit();
    EXPECT_EQ(DatabaseRows(), (std::vector<DatabaseRow>{{0, "Sync\tfirst", 3, 1}}));
}

// With no [Module] section the logger's level is 5. Log passes regardless and writes at INFO,
// while even Fatal is dropped.
TEST_F(LedgerlineTest, LogWritesInfoWhateverTheLevel)
{
    WriteFileIni("on", "File");
    ILogger* logger = Ledgerline::OpenLogger(u"Quiet");
    EXPECT_EQ(Ledger().getLogLevel(logger), 5);
    Ledger().log(logger, 4, u"always");
    Ledger().fatal(logger, u"never");
    EXPECT_EQ(Texts(), std::vector<std::u16string>{u"INFO Quiet always"});
}

// The INI has no [File] section, so the library chooses the path. The single line also shows that
// its own logger stays silent unless it is listed.
TEST_F(LedgerlineTest, DefaultFileLiesInTheUserDataFolder)
{
    WriteIni("[Global]\nState=on\nOutput=File\n[Module]\nSync=Info\n");
    Ledger().info(Ledgerline::OpenLogger(u"Sync"), u"where");
    const std::vector<FileLine> lines = LinesOf(UserData() / "Log" / "TSY.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"where");
}

TEST_F(LedgerlineTest, ConsoleAndDebuggerLinesGoToStandardError)
{
    WriteIni("[Global]\nState=on\nOutput=Console,DebugView\n[Module]\nSync=Info\n");
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    // Capturing starts after the logger is open, so output from the library's start is not
    // counted.
    testing::internal::CaptureStderr();
    Ledger().warn(logger, u"caf\u00E9");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string tid = std::to_string(gettid());
    const std::string consoleEnd = "\t[" + tid + "]\tWARN\tSync\tcaf\xC3\xA9\n";
    const std::string debugger = "[" + tid + "]\tWARN\tSync\tcaf\xC3\xA9\n";
    // The console line begins with the 23 characters of the time, which cannot be predicted and
    // are only counted. The debugger line has no time. With a thread id of 7 the sizes are 23 + 21
    // + 20 = 64 bytes, the last letter of the word taking two bytes in UTF-8.
    ASSERT_EQ(err.size(), 23 + consoleEnd.size() + debugger.size()) << err;
    EXPECT_EQ(err.substr(23, consoleEnd.size()), consoleEnd);
    EXPECT_EQ(err.substr(23 + consoleEnd.size()), debugger);
}

// The limit is the text as it stands in the INI, so that values which are not plain numbers can be
// tried too.
struct RotationCase
{
    const char* name;
    const char* maxFileSize;
    std::size_t existingBytes;
    bool rotated;
};

class LedgerlineRotationTest : public LedgerlineTest,
                               public testing::WithParamInterface<RotationCase>
{
};

TEST_P(LedgerlineRotationTest, MovesAFullFileAsideAtStart)
{
    const RotationCase& c = GetParam();
    WriteFileIni("on", "File",
                 std::string("MaxFileSize=") + c.maxFileSize + "\n[Module]\nSync=Info\n");
    // A file stream does not create missing folders, so they must exist before the old log is put
    // there.
    stdfs::create_directories(LogFile().parent_path());
    std::ofstream(LogFile(), std::ios::binary) << std::string(c.existingBytes, 'a');
    stdfs::path older = LogFile();
    // Appends to the name itself, giving TSY.log.1; the / operator would make a folder of TSY.log.
    older += ".1";
    std::ofstream(older) << "oldest";

    // The size is checked when the library starts, so both files have to be in place before this
    // call.
    Ledger().info(Ledgerline::OpenLogger(u"Sync"), u"new");

    ASSERT_TRUE(stdfs::exists(older));
    if (c.rotated)
    {
        EXPECT_EQ(stdfs::file_size(older), c.existingBytes) << "the older file was replaced";
        // The new file holds nothing but the new line, so it can be parsed. In the other branch
        // the filler is still in front, and only sizes are compared.
        EXPECT_EQ(Texts(), std::vector<std::u16string>{u"INFO Sync new"});
    }
    else
    {
        // The 6 bytes of "oldest" show that the older file was left alone.
        EXPECT_EQ(stdfs::file_size(older), 6u);
        EXPECT_GT(stdfs::file_size(LogFile()), c.existingBytes);
    }
}

// The limit counts units of 1024 bytes: 100 gives 102400, so a file of 102401 bytes is moved and
// one of exactly 102400 is not. Only the digits count, so 100K means the same as 100, and a value
// without digits means no limit.
INSTANTIATE_TEST_SUITE_P(Cases, LedgerlineRotationTest,
                         testing::Values(RotationCase{"Above", "100", 102401, true},
                                         RotationCase{"AtTheLimit", "100", 102400, false},
                                         RotationCase{"UnitLetterIgnored", "100K", 102401, true},
                                         RotationCase{"NoLimit", "", 1000000, false},
                                         RotationCase{"NoDigits", "K", 1000000, false}),
                         [](const testing::TestParamInfo<RotationCase>& info)
                         { return std::string(info.param.name); });

TEST_F(LedgerlineTest, NullLoggersAreAccepted)
{
    // Has to come first, because getLoggerEx returns null only as long as nothing has started the
    // library.
    EXPECT_EQ(Ledger().getLoggerEx(u"Sync"), nullptr) << "not initialised yet";
    EXPECT_EQ(Ledger().getLogLevel(nullptr), 5);
    for (PFN_Ledgerline_Text call :
         {Ledger().debug, Ledger().info, Ledger().warn, Ledger().error, Ledger().fatal})
    {
        call(nullptr, u"nothing");
    }
    Ledger().log(nullptr, 1, u"nothing");
    Ledger().releaseLogger(nullptr);
    Ledgerline::ReleaseLogger(nullptr);
    WriteFileIni("on", "File", "[Module]\nSync=Debug\n");
    ILogger* logger = Ledger().getLogger(u"Sync");
    // A null text writes no line, whether it comes through an export or a method.
    Ledger().info(logger, nullptr);
    logger->Info(nullptr);
    // Now that the library runs, getLoggerEx finds the logger that getLogger made.
    EXPECT_EQ(Ledger().getLoggerEx(u"Sync"), logger);
    EXPECT_TRUE(Texts().empty());
}

// A caller may keep its pointer past the shutdown. The object must then still answer calls, with
// level 5 and a reference count that stays at 0.
TEST_F(LedgerlineTest, LoggerHeldAfterUninitWritesNothingAndDoesNotCrash)
{
    WriteFileIni("on", "File DB", "[Module]\nSync=Debug\n");
    ILogger* held = Ledgerline::OpenLogger(u"Sync");
    Ledgerline::CloseLogging();
    // Counted after the shutdown, because closing can add lines of its own to the file.
    const std::size_t linesBefore = Lines().size();
    held->Debug(u"after %d", 1);
    held->Error(u"after");
    held->Log(3, u"after");
    Ledger().fatal(held, u"after");
    EXPECT_EQ(held->GetLogLevel(), 5);
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(held->Release(), 0) << "released twice: still harmless";
    EXPECT_EQ(Lines().size(), linesBefore);

    ILogger* fresh = Ledgerline::OpenLogger(u"Sync");
    // The library starts again with a new logger for the same tag. The held one is not revived by
    // that, as the last check shows.
    EXPECT_NE(fresh, held);
    Ledger().info(fresh, u"again");
    EXPECT_EQ(Texts().back(), u"INFO Sync again");
    held->Info(u"still nothing");
    EXPECT_EQ(Texts().back(), u"INFO Sync again");
}

TEST_F(LedgerlineTest, ServiceModeWritesOnlyItsOwnFile)
{
    const stdfs::path serviceLog = m_root.Root() / "service" / "svc.log";
    WriteIni("[Global]\nState=on\nOutput=Console\n[Module]\nSync=Info\n[Service]\nPath=" +
             serviceLog.string() + "\n");
    // Service mode is chosen by init, so it must be called before a logger is requested. The later
    // init(FALSE) also returns S_OK but changes nothing: the line below still goes to the service
    // file.
    ASSERT_EQ(Ledger().init(TRUE), S_OK);
    EXPECT_EQ(Ledger().init(FALSE), S_OK) << "already initialised";
    testing::internal::CaptureStderr();
    Ledger().error(Ledger().getLoggerEx(u"Sync"), u"served");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<FileLine> lines = LinesOf(serviceLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, u"served");
    Ledger().uninit();
    // An error normally reaches the database even when it is not listed; in service mode it does
    // not.
    EXPECT_TRUE(DatabaseRows().empty());
}

// Without a path in [Service] there is no fallback to the default file in the user's data folder.
TEST_F(LedgerlineTest, ServiceModeWithoutAPathWritesNothing)
{
    WriteIni("[Global]\nState=on\n[Module]\nSync=Info\n");
    ASSERT_EQ(Ledger().init(TRUE), S_OK);
    Ledger().error(Ledger().getLoggerEx(u"Sync"), u"lost");
    EXPECT_FALSE(stdfs::exists(UserData() / "Log" / "TSY.log"));
}

// Without an INI callers still get a logger that is not null, with level 5. Only the separate
// error path to the database is left.
TEST_F(LedgerlineTest, MissingIniDisablesEveryLogger)
{
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(Ledger().getLogLevel(logger), 5);
    Ledger().fatal(logger, u"to the database only");
    Ledger().uninit();
    EXPECT_EQ(DatabaseRows(), (std::vector<DatabaseRow>{{0, "Sync\tto the database only", 3, 1}}));
}

// The monitor's lines come before the library starts, and the last lines
// are still queued when the process returns from main: both are kept.
TEST_F(LedgerlineTest, KeepsTheDatabaseLinesOfAProcessFromItsStartToItsEnd)
{
    // The helper program is expected next to the test program. It loads the library in a process
    // of its own, so no uninit is needed here before the rows are read.
    const std::string program = (platform::fs::ExecutableFolder() / "ledgerline_writer").string();
    EXPECT_EQ(corvana::testing::RunProgram({program}), 0);
    EXPECT_EQ(DatabaseRows(),
              (std::vector<DatabaseRow>{
                  {0, "Plugwatch.CStatusManager::Start: before the logging library", 0, 3},
                  {0, "Sync\tqueued at the end", 3, 1}}));
}

// Error lines of several threads reach the database whole, each thread's in
// its order, once logging shuts down.
TEST_F(LedgerlineTest, ErrorLinesOfManyThreadsAllReachTheDatabaseInOrder)
{
    // No INI is written, so the error lines go to the database alone. The threads share one
    // logger, and all are joined before uninit so that no line arrives during the shutdown.
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [logger, t]
            {
                for (int i = 0; i < 100; ++i)
                {
                    logger->Error(u"%d %d", t, i);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    Ledger().uninit();
    const std::vector<DatabaseRow> rows = DatabaseRows();
    ASSERT_EQ(rows.size(), 400u);
    // The number expected next from each thread. Rows of different threads may alternate, so "0
    // 0", "1 0", "0 1" passes, but "0 1" before "0 0" fails.
    std::vector<int> next(4, 0);
    for (const DatabaseRow& row : rows)
    {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(row.line.c_str(), "Sync\t%d %d", &t, &i), 2) << row.line;
        // The number read from the row is used as an index below, so the test stops here if it is
        // out of range.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);
    }
}

TEST_F(LedgerlineTest, MissingBackEndsDropTheirOutputs)
{
    // Text files under the names of the back ends make loading them fail. They must be in place
    // before the first logger is opened.
    for (const char* name : {"Tallybook.so", "Quillwork.so"})
    {
        std::ofstream(m_root.ProgramFolder() / name) << "not a library";
    }
    WriteFileIni("on", "DB File", "[Module]\nSync=Info\nLedgerline=Debug\n");
    Ledger().error(Ledgerline::OpenLogger(u"Sync"), u"file only");
    Ledger().uninit();
    EXPECT_FALSE(stdfs::exists(UserData() / "Log" / "Log.db"));
    std::vector<std::u16string> outputs;
    for (const FileLine& line : Lines())
    {
        if (line.text.starts_with(u"----Output"))
        {
            outputs.push_back(line.text);
        }
    }
    // The list is dumped at the start and again at the shutdown, so the same pair appears twice.
    // With working back ends "DB File" would give three outputs, the Log4cxx one first.
    EXPECT_EQ(outputs,
              (std::vector<std::u16string>{u"----Output : N/A", u"----Output : File Output",
                                           u"----Output : N/A", u"----Output : File Output"}))
        << "the database output stands in the list as nothing, at start and at the end";
}

TEST_F(LedgerlineTest, TwoProcessesNeverMixInsideALine)
{
    WriteFileIni("on", "File", "[Module]\nSync=Info\n");
    // Opened before the fork, so both children inherit the same logger. The parent writes nothing
    // itself.
    ILogger* logger = Ledgerline::OpenLogger(u"Sync");
    constexpr int kLines = 200;
    // Each text is 6000 bytes in UTF-16 and made of one letter, so a piece of the other child's
    // line inside it would show in the comparison.
    const std::u16string a(3000, u'a');
    const std::u16string b(3000, u'b');
    std::vector<pid_t> children;
    for (const std::u16string* text : {&a, &b})
    {
        const pid_t child = fork();
        if (child == 0)
        {
            for (int i = 0; i < kLines; ++i)
            {
                Ledger().info(logger, text->c_str());
            }
            // Ends the child without exit handlers or static destructors, so it neither shuts the
            // library down nor goes on with the parent's tests.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children)
    {
        int status = 0;
        waitpid(child, &status, 0);
        // A status of 0 means the child ended normally with exit code 0; a crash would give
        // another value.
        EXPECT_EQ(status, 0);
    }
    const std::vector<FileLine> lines = Lines();
    EXPECT_EQ(lines.size(), 2u * kLines);
    for (const FileLine& line : lines)
    {
        EXPECT_TRUE(line.text == a || line.text == b);
    }
}

// Compares the library's dynamic symbols with a fixed list, so a function that is added, renamed
// or exposed by accident fails here. It needs no INI or root folder and therefore no fixture.
TEST(LedgerlineExports, OnlyTheLibrarysOwnFunctions)
{
    const std::string library = (platform::fs::ExecutableFolder() / "Ledgerline.so").string();
    const corvana::testing::ProgramOutput symbols =
        corvana::testing::RunForOutput({"nm", "-D", "--defined-only", library});
    ASSERT_TRUE(symbols.Succeeded());
    std::vector<std::string> functions;
    std::istringstream lines(symbols.output);
    for (std::string entry; std::getline(lines, entry);)
    {
        // An nm line looks like "0000000000001139 T Ledgerline_Init". The last space is at
        // position 18, so the type letter is at 17 and the name starts at 19.
        const std::size_t space = entry.rfind(' ');
        const std::string type = entry.substr(space - 1, 1);
        const std::string name = entry.substr(space + 1);
        // T marks global functions in the code section. Weak symbols, which inline functions and
        // templates can leave behind, have another letter and are passed over, as are data
        // symbols.
        if (type == "T")
        {
            functions.push_back(name);
        }
    }
    // Sorting by character value makes the comparison independent of the order in which nm lists
    // the symbols.
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(functions, (std::vector<std::string>{"Ledgerline_Debug", "Ledgerline_Error",
                                                   "Ledgerline_Fatal", "Ledgerline_GetLogLevel",
                                                   "Ledgerline_GetLogger", "Ledgerline_GetLoggerEx",
                                                   "Ledgerline_Info", "Ledgerline_Init",
                                                   "Ledgerline_Log", "Ledgerline_ReleaseLogger",
                                                   "Ledgerline_Uninit", "Ledgerline_Warn"}));
}
} // namespace
