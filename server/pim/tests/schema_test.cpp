// The version check and upgrades on database files the tests make, checked
// with the sqlite3 tool.

#include "platform/base/text.h"
#include "server/pim/tests/planwell_test_support.h"
#include "testing/child_process.h"

#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>

namespace planwell::testing
{
namespace
{
// Runs SQL (or dot commands) on a database file with the sqlite3 tool; its output.
std::string Sqlite(const std::filesystem::path& database, const std::string& script)
{
    // The script goes in through standard input, and error messages are merged into the output. A
    // script that should print nothing has therefore succeeded when the result is empty, which
    // MakeFile relies on.
    return corvana::testing::RunForOutput(
               {CORVANA_SQLITE3_TOOL, "-batch", database.string()},
               corvana::testing::ProgramInput::Text(script + "\n",
                                                    corvana::testing::ProgramErrors::kMerged))
        .output;
}

// The album tables as the versions before "101111" had them.
constexpr char kOldAlbumTables[] = R"(
DROP TABLE [tAlbum]; DROP TABLE [tFile];
CREATE TABLE [tAlbum] ([AlbumID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, [ProfileID] INTEGER NOT NULL,
  [Name] VARCHAR(522) NULL, [PathOnPc] VARCHAR(522) NULL, [PathOnDevice] VARCHAR(522) NULL,
  [LocationOnPc] VARCHAR(522) NULL, [LocationOnDevice] VARCHAR(522) NULL, [Filter] VARCHAR(522) NULL,
  [Recursive] BOOLEAN NULL, [Type] INTEGER NULL, [SyncAnchor] TIMESTAMP NULL);
CREATE TABLE [tFile] ([FileID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, [AlbumID] INTEGER NULL,
  [NameOnPc] VARCHAR(256) NULL, [NameOnDevice] VARCHAR(256) NULL, [ObjectIDOnPc] VARCHAR(522) NULL,
  [ObjectIDOnDevice] VARCHAR(522) NULL, [LastModifiredOnPc] TIMESTAMP NULL, [LastModifiedOnDevice] TIMESTAMP NULL,
  [SyncAnchorOnPc] TIMESTAMP NULL, [SyncAnchorOnDevice] TIMESTAMP NULL, [ChangeFlagOnPc] INTEGER NULL,
  [ChangeFlagOnDevice] INTEGER NULL, [TraversedFlagOnPc] BOOLEAN NULL, [TraversedFlagOnDevice] BOOLEAN NULL,
  [SyncingFlag] BOOLEAN NULL, [ItemID] INTEGER NULL, [RepeatNumOnPc] INTEGER NULL, [RepeatNumOnDevice] INTEGER NULL,
  [LastNumOnPc] INTEGER NULL, [LastNumOnDevice] INTEGER NULL, [ForbiddenFlag] BOOLEAN NULL);
CREATE INDEX [IDX_TFILE_1] ON [tFile]([NameOnPc] ASC);
CREATE INDEX [IDX_TFILE_2] ON [tFile]([NameOnDevice] ASC);
INSERT INTO [tAlbum] VALUES(1, 1, 'Music', 'C:\Music', 'E:\Music', 'pc', 'dev', '*.mp3', 1, 1, '2010-09-30 12:00:00');
INSERT INTO [tAlbum] VALUES(2, 1, 'Old kind', 'a', 'b', 'c', 'd', '', 0, 6, NULL);
INSERT INTO [tAlbum] VALUES(3, 1, 'Old kind too', 'a', 'b', 'c', 'd', '', 0, 7, NULL);
INSERT INTO [tFile] VALUES(10, 1, 'song.mp3', 'SONG.MP3', 'pc-id', 'dev-id', '2010-01-02 03:04:05',
  '2010-01-02 03:04:06', '2010-01-03 00:00:00', '2010-01-04 00:00:00', 1, 2, 1, 0, 1, 77, 3, 4, 5, 6, 0);
INSERT INTO [tFile] VALUES(11, 2, 'orphan.jpg', 'ORPHAN.JPG', 'x', 'y', NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 1);
)";

// The rows refer to each other by id 1, which the first insert into an empty AUTOINCREMENT table
// gets. The script therefore has to run on a file whose profile and contact tables have never held
// a row. The doubled apostrophe stores O'Brien.
constexpr char kSomeContacts[] = R"(
INSERT INTO [tProfile] ([IMEI], [SN], [RKDID], [Model], [ProfileName]) VALUES('1', '2', '3', '4', 'Phone');
INSERT INTO [tContact] ([ProfileID], [LastName], [FirstName]) VALUES(1, 'O''Brien', 'Ann');
INSERT INTO [tEmail] ([ContactID], [LocationType], [Email], [PrimaryFlag]) VALUES(1, 0, 'ann@example.com', 1);
)";

// Every table of the schema and the album database's two indexes, as the
// file keeps their texts.
struct SchemaText
{
    // The name under which sqlite_master lists the table or index.
    const char* name;
    // The full CREATE statement, compared character by character.
    const char* sql;
};

// SQLite keeps the text of a CREATE statement as it was written, so double spaces, line breaks,
// the spelling iNTEGER and column names such as LastModifiredOnPc all count here. Changing a
// character in this table means that the store must create its tables with the same change. The
// list holds 21 tables and two indexes; the store's further indexes are checked by other tests.
constexpr SchemaText kSchemaTexts[] = {
    {"tAddress",
     R"(CREATE TABLE [tAddress] (
[AddressID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ContactID] INTEGER  NOT NULL,
[LocationType] INTEGER  NOT NULL,
[Country] VARCHAR(64)  NULL,
[State] VARCHAR(64)  NULL,
[City] VARCHAR(64)  NULL,
[Street] VARCHAR(128)  NULL,
[ZipCode] VARCHAR(32)  NULL,
[PrimaryFlag] INTEGER  NULL
))"},
    {"tAlbum",
     R"(CREATE TABLE [tAlbum] (
[AlbumID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[Name] VARCHAR(522)  NULL,
[PathOnPc] VARCHAR(522)  NULL,
[PathOnDevice] VARCHAR(522)  NULL,
[PathOn3rd] VARCHAR(522)  NULL,
[LocationOnPc] VARCHAR(522)  NULL,
[LocationOnDevice] VARCHAR(522)  NULL,
[LocationOn3rd] VARCHAR(522)  NULL,
[Filter] VARCHAR(522)  NULL,
[Recursive] BOOLEAN  NULL,
[Type] INTEGER  NULL,
[SyncAnchor] TIMESTAMP  NULL
))"},
    {"tCall",
     R"(CREATE TABLE [tCall] (
[CallID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT,
[Caller] VARCHAR(32)  NULL,
[Callee] VARCHAR(32)  NULL,
[CallFlag] INTEGER  NULL,
[StartDateTime] TIMESTAMP  NULL,
[EndDateTime] TIMESTAMP  NULL,
[Duration] INTEGER  NULL
))"},
    {"tContact",
     R"(CREATE TABLE [tContact] (
[ContactID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[Title] INTEGER  NULL,
[Suffix] INTEGER  NULL,
[LastName] VARCHAR(64)  NULL,
[FirstName] VARCHAR(64)  NULL,
[MiddleName] VARCHAR(64)  NULL,
[NickName] VARCHAR(64)  NULL,
[SpouseName] VARCHAR(64)  NULL,
[BirthDate] DATE  NULL,
[Anniversary] DATE  NULL,
[CompanyName] VARCHAR(64)  NULL,
[Department] VARCHAR(64)  NULL,
[JobTitle] VARCHAR(64)  NULL,
[Description] VARCHAR(1024)  NULL,
[Ringtone] VARCHAR(522)  NULL,
[Photo] VARCHAR(522)  NULL,
[MessageAlert] VARCHAR(522)  NULL,
[Modified] TIMESTAMP  NULL
))"},
    {"tContactGroup",
     R"(CREATE TABLE [tContactGroup] (
[ContactGroupID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[ContactGroupName] VARCHAR(64)  NOT NULL,
[ToBeSynced] INTEGER  NULL,
[Modified] TIMESTAMP  NULL
))"},
    {"tContactGroupMap",
     R"(CREATE TABLE [tContactGroupMap] (
[ContactGroupMapID] INTEGER  PRIMARY KEY NOT NULL,
[ContactGroupID] INTEGER  NOT NULL,
[ContactID] INTEGER  NOT NULL
))"},
    {"tEmail",
     R"(CREATE TABLE [tEmail] (
[EmailID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT,
[ContactID] INTEGER  NOT NULL,
[LocationType] INTEGER  NULL,
[Email] VARCHAR(128)  NULL,
[PrimaryFlag] INTEGER  NULL
))"},
    {"tEvent",
     R"(CREATE TABLE [tEvent] (
[EventID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[OriginalEventID] INTEGER  NOT NULL,
[EventCategoryID] INTEGER  NOT NULL,
[Subject] VARCHAR(128)  NOT NULL,
[Description] VARCHAR(1024)  NULL,
[Location] VARCHAR(128)  NULL,
[EventType] INTEGER  NULL,
[EventStatus] INTEGER  NULL,
[Availability] INTEGER  NULL,
[StartDateTime] TIMESTAMP  NULL,
[EndDateTime] TIMESTAMP  NULL,
[AllDayEventFlag] INTEGER  NULL,
[PrivateFlag] INTEGER  NULL,
[Priority] INTEGER  NULL,
[ReminderTime] INTEGER  NULL,
[ReminderAudio] VARCHAR(522)  NULL,
[TimeZone] INTEGER  NULL,
[PatternOption] INTEGER  NULL,
[DailyOption] INTEGER  NULL,
[DailyEveryXDays] INTEGER  NULL,
[DailyXUnitOfNewTask] INTEGER  NULL,
[WeeklyOption] INTEGER  NULL,
[WeeklyEveryXWeeks] INTEGER  NULL,
[WeeklyDays] INTEGER  NULL,
[WeeklyXUnitOfNewTask] INTEGER  NULL,
[MonthlyOption] INTEGER  NULL,
[MonthlyDayM] INTEGER  NULL,
[MonthlyEveryXMonths] INTEGER  NULL,
[MonthlyTheNth] INTEGER  NULL,
[MonthlyDayN] INTEGER  NULL,
[MonthlyEveryYMonths] INTEGER  NULL,
[MonthlyXUnitOfNewTask] INTEGER  NULL,
[YearlyOption] INTEGER  NULL,
[YearlyEveryXYears] INTEGER  NULL,
[YearlyEveryMonthM] INTEGER  NULL,
[YearlyDayM] INTEGER  NULL,
[YearlyTheNth] INTEGER  NULL,
[YearlyDayN] INTEGER  NULL,
[YearlyOfMonthN] INTEGER  NULL,
[YearlyXUnitOfNewTask] INTEGER  NULL,
[Start] DATE  NULL,
[EndOption] INTEGER  NULL,
[EndAfter] INTEGER  NULL,
[EndBy] DATE  NULL,
[OriginalStartTime] TIMESTAMP  NULL,
[Modified] TIMESTAMP  NULL
))"},
    {"tEventCategory",
     R"(CREATE TABLE [tEventCategory] (
[EventCategoryID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[EventCategoryName] VARCHAR(64)  NOT NULL,
[Color] INTEGER  NOT NULL,
[ToBeSynced] INTEGER  NULL,
[IsSelected] INTEGER  NULL,
[Modified] TIMESTAMP  NULL
))"},
    {"tFile",
     R"(CREATE TABLE [tFile] (
[FileID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[AlbumID] INTEGER  NULL,
[NameOnPc] VARCHAR(256)  NULL,
[NameOnDevice] VARCHAR(256)  NULL,
[NameOn3rd] VARCHAR(256)  NULL,
[ObjectIDOnPc] VARCHAR(522)  NULL,
[ObjectIDOnDevice] VARCHAR(522)  NULL,
[ObjectIdOn3rd] VARCHAR(522)  NULL,
[LastModifiredOnPc] TIMESTAMP  NULL,
[LastModifiedOnDevice] TIMESTAMP  NULL,
[LastModifiedOn3rd] TIMESTAMP  NULL,
[SyncAnchorOnPc] TIMESTAMP  NULL,
[SyncAnchorOnDevice] TIMESTAMP  NULL,
[SyncAnchorOn3rd] TIMESTAMP  NULL,
[ChangeFlagOnPc] INTEGER  NULL,
[ChangeFlagOnDevice] INTEGER  NULL,
[ChangeFlagOn3rd] INTEGER  NULL,
[TraversedFlagOnPc] BOOLEAN  NULL,
[TraversedFlagOnDevice] BOOLEAN  NULL,
[TraversedFlagOn3rd] BOOLEAN  NULL,
[SyncingFlag] BOOLEAN  NULL,
[ItemID] INTEGER  NULL,
[RepeatNumOnPc] iNTEGER  NULL,
[RepeatNumOnDevice] iNTEGER  NULL,
[RepeatNumOn3rd] INTEGER  NULL,
[LastNumOnPc] iNTEGER  NULL,
[LastNumOnDevice] iNTEGER  NULL,
[LastNumOn3rd] INTEGER  NULL,
[ForbiddenFlag] BOOLEAN  NULL
))"},
    {"tIM",
     R"(CREATE TABLE [tIM] (
[IMID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ContactID] INTEGER  NULL,
[LocationType] INTEGER  NOT NULL,
[Address] VARCHAR(128)  NULL,
[Protocol] VARCHAR(32)  NOT NULL,
[PrimaryFlag] INTEGER  NULL
))"},
    {"tMostFrequentlyPlayedMusic",
     R"(CREATE TABLE [tMostFrequentlyPlayedMusic] (
[EntryID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT,
[ProfileID] INTEGER  NOT NULL,
[Album] VARCHAR(256)  NULL,
[Title] VARCHAR(128)  NULL,
[Artist] VARCHAR(128)  NULL,
[FullPath] VARCHAR(520)  NULL,
[Counter] INTEGER  NULL,
[LastPlayed] TIMESTAMP  NULL
))"},
    {"tMostFrequentlyPlayedPodcast",
     R"(CREATE TABLE [tMostFrequentlyPlayedPodcast] (
[EntryID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT,
[ProfileID] INTEGER  NOT NULL,
[Album] VARCHAR(256)  NULL,
[Episode] VARCHAR(256)  NULL,
[Time] VARCHAR(64)  NULL,
[ReleaseDate] VARCHAR(64)  NULL,
[Description] VARCHAR(1024)  NULL,
[FullPath] VARCHAR(520)  NULL,
[Counter] INTEGER  NULL,
[LastPlayed] TIMESTAMP  NULL
))"},
    {"tPhoneNumber",
     R"(CREATE TABLE [tPhoneNumber] (
[PhoneNumberID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ContactID] INTEGER  NULL,
[LocationType] INTEGER  NOT NULL,
[PhoneNumberType] INTEGER  NOT NULL,
[PhoneNumber] VARCHAR(64)  NULL,
[PrimaryFlag] INTEGER  NULL
))"},
    {"tProfile",
     R"(CREATE TABLE [tProfile] (
[ProfileID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[IMEI] VARCHAR(64) NULL,
[SN] VARCHAR(256) NULL,
[RKDID] VARCHAR(64) NULL,
[Model] VARCHAR(64) NULL,
[ProfileName] VARCHAR(64)  NULL
))"},
    {"tSMS",
     R"(CREATE TABLE [tSMS] (
[SMSID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[Sender] VARCHAR(32)  NULL,
[Recipient] VARCHAR(32)  NULL,
[Message] VARCHAR(512)  NULL,
[Timestamp] TIMESTAMP  NULL,
[FolderFlag] INTEGER  NULL
))"},
    {"tSyncAlbum",
     R"(CREATE TABLE [tSyncAlbum] (
[SyncAlbumID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[SyncDataType] INTEGER  NULL,
[SyncAlbumName] VARCHAR(520)  NULL,
[Option] INTEGER  NULL
))"},
    {"tSyncOption",
     R"(CREATE TABLE [tSyncOption] (
[SyncOptionID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[SyncDataType] INTEGER  NULL,
[GroupOption] INTEGER  NULL,
[OptionEx0] INTEGER  NULL,
[OptionEx1] INTEGER  NULL,
[OptionEx2] INTEGER  NULL,
[OptionEx3] INTEGER  NULL,
[OptionEx4] INTEGER  NULL,
[OptionEx5] INTEGER  NULL,
[OptionEx6] INTEGER  NULL,
[OptionEx7] INTEGER  NULL
))"},
    {"tTask",
     R"(CREATE TABLE [tTask] (
[TaskID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ProfileID] INTEGER  NOT NULL,
[Subject] VARCHAR(128)  NOT NULL,
[Status] INTEGER  NULL,
[CompletePercent] INTEGER  NULL,
[StartDate] DATE  NULL,
[EndDate] DATE  NULL,
[Priority] INTEGER  NULL,
[PrivateFlag] INTEGER  NULL,
[TaskType] INTEGER  NULL,
[Description] VARCHAR(1024)  NULL,
[ReminderTime] VARCHAR(522)  NULL,
[ReminderAudio] VARCHAR(522)  NULL,
[DateCompleted] DATE  NULL,
[PatternOption] INTEGER  NULL,
[DailyOption] INTEGER  NULL,
[DailyEveryXDays] INTEGER  NULL,
[DailyXUnitOfNewTask] INTEGER  NULL,
[WeeklyOption] INTEGER  NULL,
[WeeklyEveryXWeeks] INTEGER  NULL,
[WeeklyDays] INTEGER  NULL,
[WeeklyXUnitOfNewTask] INTEGER  NULL,
[MonthlyOption] INTEGER  NULL,
[MonthlyDayM] INTEGER  NULL,
[MonthlyEveryXMonths] INTEGER  NULL,
[MonthlyTheNth] INTEGER  NULL,
[MonthlyDayN] INTEGER  NULL,
[MonthlyEveryYMonths] INTEGER  NULL,
[MonthlyXUnitOfNewTask] INTEGER  NULL,
[YearlyOption] INTEGER  NULL,
[YearlyEveryXYears] INTEGER  NULL,
[YearlyEveryMonthM] INTEGER  NULL,
[YearlyDayM] INTEGER  NULL,
[YearlyTheNth] INTEGER  NULL,
[YearlyDayN] INTEGER  NULL,
[YearlyOfMonthN] INTEGER  NULL,
[YearlyXUnitOfNewTask] INTEGER  NULL,
[Start] DATE  NULL,
[EndOption] INTEGER  NULL,
[EndAfter] INTEGER  NULL,
[EndBy] DATE  NULL,
[Created] TIMESTAMP  NULL,
[Modified] TIMESTAMP  NULL
))"},
    {"tVer",
     R"(CREATE TABLE [tVer] (
[VerID] INTEGER  NOT NULL PRIMARY KEY AUTOINCREMENT,
[VerString] VARCHAR(16)  NULL
))"},
    {"tWebUrl",
     R"(CREATE TABLE [tWebUrl] (
[WebUrlID] INTEGER  PRIMARY KEY AUTOINCREMENT NOT NULL,
[ContactID] INTEGER  NOT NULL,
[LocationType] INTEGER  NULL,
[WebUrl] VARCHAR(128)  NULL,
[PrimaryFlag] INTEGER  NULL
))"},
    {"IDX_TFILE_1", "CREATE INDEX [IDX_TFILE_1] ON [tFile](\n[NameOnPc]  ASC\n)"},
    {"IDX_TFILE_2", "CREATE INDEX [IDX_TFILE_2] ON [tFile](\n[NameOnDevice]  ASC\n)"},
};

// The texts of a file's tables and indexes, by name.
std::map<std::string, std::string> SchemaTextsOf(const std::filesystem::path& file)
{
    std::map<std::string, std::string> texts;
    sqlite3* db = nullptr;
    // Read-only access keeps the check from creating a file that is absent or changing one that
    // exists.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        // Indexes that SQLite makes by itself have a null sql. Leaving them out means that the
        // second column is never null when a string is built from it below.
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL;", -1,
                           &statement, nullptr);
        // If the statement could not be prepared it stays null, the step does not return a row and
        // the map stays empty. ExpectCurrentSchema then reports each expected text as different
        // instead of passing.
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            // The column pointers are valid only until the next step, so both texts are copied
            // into the map here.
            texts[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        }
        // The statement has to go before the connection: sqlite3_close refuses to close while a
        // statement is still unfinalized.
        sqlite3_finalize(statement);
    }
    // Runs after a failed open too, because SQLite usually hands out a connection object even
    // then, and it has to be released.
    sqlite3_close(db);
    return texts;
}

// Gives each test a database path of its own and the steps to open, close, alter and inspect the
// file. The usual course is MakeFile, then Open and Close through the store, then queries with the
// separate tool, so that what is checked is what reached the file and not what the store
// remembers.
class Schema : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the folder is made. The file stays absent, so the first Open has to create it.
        std::filesystem::create_directories(m_root.Root() / "Database");
        m_file = m_root.Root() / "Database" / "pim.db";
    }

    // Opens the file as the main program does; the open's result.
    HRESULT Open(LONG* error = nullptr)
    {
        // Each open starts with a new management object, and the former one is released first, so
        // nothing it held carries over from an earlier open in the same test.
        m_management.Reset();
        EXPECT_EQ(CreatePimManagement(&m_management), S_OK);
        Bstr credential(kCredential);
        Bstr path(platform::base::Utf8ToUtf16(m_file.string()));
        return m_management->OpenPimDatabase(error, credential.Get(), credential.Get(), path.Get());
    }
    // Needs a management object from an earlier Open. Tests close before they run the tool, so
    // that the store no longer has the file open while it is read or altered.
    void Close() { EXPECT_EQ(m_management->ClosePimDatabase(nullptr), S_OK); }

    // A file at the current version, turned into an older or other one.
    void MakeFile(const std::string& script)
    {
        // The store itself creates the current file, and the tool then adds the sample rows and
        // runs the script. The rows come first, while the tables still have their current shape;
        // the script may drop or replace tables afterwards.
        ASSERT_EQ(Open(), S_OK);
        Close();
        std::string output = Sqlite(m_file, std::string(kSomeContacts) + script);
        // Any output here is an error message of the tool. The assertion leaves only this helper
        // and not the test that called it, though the test is still marked as failed.
        ASSERT_EQ(output, "") << output;
    }

    // The dump holds the schema and the rows as SQL text, so two equal dumps mean that neither has
    // changed. It needs a file that SQLite can read.
    std::string Dump() { return Sqlite(m_file, ".dump"); }
    // Every table and album index of the schema has its current text.
    void ExpectCurrentSchema()
    {
        std::map<std::string, std::string> texts = SchemaTextsOf(m_file);
        for (const SchemaText& expected : kSchemaTexts)
        {
            // A name missing from the file yields an empty text from the map, which shows up as a
            // difference. Tables beyond the expected ones go unnoticed here, which is why some
            // tests count the tables as well.
            EXPECT_EQ(texts[expected.name], expected.sql) << expected.name;
        }
    }
    // The tool separates columns with "|", ends each row with a line break and prints NULL as
    // nothing. Expected values have to include these, as in "1|pc'id\n".
    std::string Query(const std::string& sql) { return Sqlite(m_file, sql); }
    bool OpenAnswers(VARIANT_BOOL expected)
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was never
        // written matches neither.
        VARIANT_BOOL open = 7;
        EXPECT_EQ(m_management->IsOpenPimDatabase(nullptr, &open), S_OK);
        return open == expected;
    }

    // Members are destroyed in reverse order, so the management object is released before the root
    // that holds its file goes away.
    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_file;
    ComPtr<IPimManagement> m_management;
};

// Starts without MakeFile, so this one Open has to create the file and all that is in it.
TEST_F(Schema, CreatesTheWholeSchemaInANewFile)
{
    ASSERT_EQ(Open(), S_OK);
    Close();
    // AUTOINCREMENT makes SQLite add a table of its own, sqlite_sequence; the name filter keeps it
    // out of the count of 21.
    EXPECT_EQ(
        Query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';"),
        "21\n");
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
    // The pattern matches exactly the two names ending in 1 and 2, so other indexes of tFile do
    // not disturb the result.
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND name GLOB "
                    "'IDX_TFILE_[12]' ORDER BY name;"),
              "IDX_TFILE_1\nIDX_TFILE_2\n");
    ExpectCurrentSchema();
    // Write-ahead logging is recorded in the database file itself, so a new connection from the
    // tool sees the mode that the store chose.
    EXPECT_EQ(Query("PRAGMA journal_mode;"), "wal\n") << "the file keeps a write-ahead log";
    // The lookups by profile, contact, album and path use indexes.
    for (const char* lookup :
         {"SELECT * FROM tContact WHERE ProfileID = '1'",
          "SELECT * FROM tPhoneNumber WHERE ContactID = '1'",
          "SELECT * FROM tEmail WHERE ContactID = '1'", "SELECT * FROM tFile WHERE AlbumID = '1'",
          "SELECT * FROM tFile WHERE ObjectIDOnPc = 'x'",
          "SELECT * FROM tFile WHERE ObjectIDOnDevice = 'x'",
          "SELECT * FROM tMostFrequentlyPlayedMusic WHERE ProfileID = '1' AND FullPath = 'x'",
          "SELECT * FROM tSyncOption WHERE ProfileID = '1' AND SyncDataType = '4'"})
    {
        // SQLite writes "USING INDEX" into the plan when a named index serves the lookup. A full
        // scan lacks these words, and a search by integer primary key is worded differently, so
        // neither would pass.
        EXPECT_NE(Query(std::string("EXPLAIN QUERY PLAN ") + lookup + ";").find("USING INDEX"),
                  std::string::npos)
            << lookup;
    }
}

// Two further opens are made, since a change could come from the first one or build up with each.
// The sample rows are in the file even though the script is empty, so the comparison covers data
// as well as schema.
TEST_F(Schema, LeavesACurrentFileAsItIs)
{
    MakeFile("");
    std::string before = Dump();
    ASSERT_EQ(Open(), S_OK);
    Close();
    ASSERT_EQ(Open(), S_OK);
    Close();
    EXPECT_EQ(Dump(), before);
}

TEST_F(Schema, ACurrentFileGetsTheFileObjectIndexesItLacks)
{
    // A file of the current version made before the album sync looked files
    // up by object id.
    MakeFile("DROP INDEX [IDX_TFILE_OBJECT_PC]; DROP INDEX [IDX_TFILE_OBJECT_DEVICE];"
             "INSERT INTO [tFile] ([AlbumID], [ObjectIDOnPc]) VALUES(1, 'pc''id');");
    // The version row already says 101111, so the indexes have to come from a step that runs for
    // current files too and not only from an upgrade.
    ASSERT_EQ(Open(), S_OK);
    Close();
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'tFile' "
                    "AND name GLOB 'IDX_TFILE_OBJECT_*' ORDER BY name;"),
              "IDX_TFILE_OBJECT_DEVICE\nIDX_TFILE_OBJECT_PC\n");
    // The row inserted before the open survives the creation of the indexes, including the
    // apostrophe in its object id.
    EXPECT_EQ(Query("SELECT AlbumID, ObjectIDOnPc FROM tFile;"), "1|pc'id\n");
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
}

// The parameter is the version text written into the file before it is opened.
class SchemaUpgrade : public Schema, public ::testing::WithParamInterface<const char*>
{
};

// Puts the album tables back into their older shape, sets the version text and lets one Open
// migrate the file. The other tables are already current, so their rows must come through
// unchanged, while the album and file rows must arrive in tables that have the additional "3rd"
// columns.
TEST_P(SchemaUpgrade, KeepsTheDataAndTheAlbumIndexes)
{
    MakeFile(std::string(kOldAlbumTables) + "UPDATE [tVer] SET [VerString] = '" + GetParam() +
             "';");
    ASSERT_EQ(Open(), S_OK);
    Close();
    // The migrated tables must have the same text as newly created ones. SQLite rewrites the
    // stored statement when a table is renamed, so moving a table into place under its final name
    // would show up here.
    ExpectCurrentSchema();
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
    EXPECT_EQ(Query("SELECT LastName, FirstName FROM tContact;"), "O'Brien|Ann\n");
    EXPECT_EQ(Query("SELECT Email FROM tEmail;"), "ann@example.com\n");
    // Of the three albums only the first remains. Its two new columns are NULL, which the tool
    // prints as nothing, hence the three separators in a row after the path.
    EXPECT_EQ(Query("SELECT AlbumID, Name, PathOnPc, PathOn3rd, LocationOn3rd, Type, SyncAnchor "
                    "FROM tAlbum;"),
              "1|Music|C:\\Music|||1|2010-09-30 12:00:00\n")
        << "albums of the types 6 and 7 are not carried over";
    // The new columns take the PC values, not the device ones: row 10 has change flags 1 and 2,
    // repeat numbers 3 and 4 and last numbers 5 and 6, and shows 1, 3 and 5. The new name and
    // object id stay NULL. Row 11 is kept although its album 2 is dropped; its times are NULL in
    // the old table and stay NULL in the new columns.
    EXPECT_EQ(Query("SELECT FileID, NameOn3rd, ObjectIdOn3rd, LastModifiedOn3rd, SyncAnchorOn3rd, "
                    "ChangeFlagOn3rd, "
                    "TraversedFlagOn3rd, RepeatNumOn3rd, LastNumOn3rd, ItemID, ForbiddenFlag FROM "
                    "tFile ORDER BY FileID;"),
              "10|||2010-01-02 03:04:05|2010-01-03 00:00:00|1|1|3|5|77|0\n11|||||0|0|0|0|0|1\n");
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'tFile' "
                    "AND name GLOB "
                    "'IDX_TFILE_[12]' ORDER BY name;"),
              "IDX_TFILE_1\nIDX_TFILE_2\n");
    // No table or index with the ending _Bak may remain once the upgrade has finished.
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_Bak';"), "0\n");
}

// Both versions take the same route, so they share one set of expectations.
INSTANTIATE_TEST_SUITE_P(OlderVersions, SchemaUpgrade, ::testing::Values("100406", "100528"));

// Combines three differences: older album tables, an event table of two columns and no podcast
// table. A single Open must bring all of them up to date, and only the event row may be lost on
// purpose, apart from the two albums that are not carried over.
TEST_F(Schema, Version090925LosesOnlyItsEvents)
{
    // Its events had another shape, and it had no podcast list.
    MakeFile(std::string(kOldAlbumTables) + R"(
DROP TABLE [tEvent]; DROP TABLE [tMostFrequentlyPlayedPodcast];
CREATE TABLE [tEvent] ([EventID] INTEGER PRIMARY KEY, [Subject] TEXT);
INSERT INTO [tEvent] VALUES(1, 'an event of the old shape');
UPDATE [tVer] SET [VerString] = '090925';)");
    ASSERT_EQ(Open(), S_OK);
    Close();
    ExpectCurrentSchema();
    // The table is rebuilt empty: the row 'an event of the old shape' is not converted.
    EXPECT_EQ(Query("SELECT count(*) FROM tEvent;"), "0\n");
    // The old table had only EventID and Subject, so finding this column proves that the table was
    // replaced and not merely emptied.
    EXPECT_NE(
        Query("SELECT sql FROM sqlite_master WHERE name = 'tEvent';").find("[OriginalStartTime]"),
        std::string::npos);
    EXPECT_EQ(Query("SELECT count(*) FROM tMostFrequentlyPlayedPodcast;"), "0\n");
    EXPECT_EQ(Query("SELECT LastName FROM tContact;"), "O'Brien\n");
    // One of the three albums of the old tables is left, as in the upgrades from later versions.
    EXPECT_EQ(Query("SELECT count(*) FROM tAlbum;"), "1\n") << "the album tables are migrated too";
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
}

// The version rows of a file, in their order, and what the open makes of them.
struct VersionRows
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // SQL that fills the version table after it has been emptied.
    const char* rows;
    // What the version query prints after the open, in the order of VerID.
    const char* after;
};

class SchemaVersionRows : public Schema, public ::testing::WithParamInterface<VersionRows>
{
};

// The version table may hold several rows, and the one with the highest VerID decides.
// AUTOINCREMENT does not reuse ids after the DELETE, so the order of the inserts is also the order
// of the ids.
TEST_P(SchemaVersionRows, TheLastOneCounts)
{
    MakeFile(std::string("DELETE FROM [tVer];") + GetParam().rows);
    ASSERT_EQ(Open(), S_OK);
    Close();
    ExpectCurrentSchema();
    EXPECT_EQ(Query("SELECT VerString FROM tVer ORDER BY VerID;"), GetParam().after);
}

// The same two texts appear in both orders. With the current one last, both rows remain, which
// shows that nothing was rewritten. With the older one last, an upgrade runs although the tables
// already have their current shape, so it has to cope with that as well, and a single row replaces
// the two.
INSTANTIATE_TEST_SUITE_P(Table, SchemaVersionRows,
                         ::testing::Values(
                             // A file whose last version row is current is left as it is.
                             VersionRows{"CurrentLast",
                                         "INSERT INTO [tVer] ([VerString]) VALUES('090925');"
                                         "INSERT INTO [tVer] ([VerString]) VALUES('101111');",
                                         "090925\n101111\n"},
                             // One whose last row is older is upgraded and gets one current row.
                             VersionRows{"OlderLast",
                                         "INSERT INTO [tVer] ([VerString]) VALUES('101111');"
                                         "INSERT INTO [tVer] ([VerString]) VALUES('090925');",
                                         "101111\n"}),
                         [](const ::testing::TestParamInfo<VersionRows>& info)
                         { return info.param.name; });

// The counterpart of the test where the podcast table is absent: the upgrade may create the table
// only when it is missing, so the row with counter 3 must survive although the version is the
// same.
TEST_F(Schema, Version090925KeepsAPodcastTableItAlreadyHas)
{
    MakeFile(std::string(kOldAlbumTables) + R"(
INSERT INTO [tMostFrequentlyPlayedPodcast] ([ProfileID], [Episode], [FullPath], [Counter])
  VALUES(1, 'Pilot', '/podcasts/pilot.mp3', 3);
UPDATE [tVer] SET [VerString] = '090925';)");
    ASSERT_EQ(Open(), S_OK);
    Close();
    ExpectCurrentSchema();
    EXPECT_EQ(Query("SELECT Episode, Counter FROM tMostFrequentlyPlayedPodcast;"), "Pilot|3\n");
    EXPECT_EQ(Query("SELECT LastName FROM tContact;"), "O'Brien\n");
    EXPECT_EQ(Query("SELECT count(*) FROM tAlbum;"), "1\n") << "the album tables are migrated";
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
}

// Files without a version whose tables are all this store's: they are
// adopted, keep their rows and get the tables they lack.
struct Adopted
{
    // Used as the test's name in the parameter table.
    const char* name;
    // Takes the version away and adds whatever else the case needs; it runs after the sample
    // contacts are in.
    const char* script;
    // When true, the older album tables with their rows are set up ahead of the script.
    bool olderAlbumTables = false;
};

// The parameter describes how the file loses its version and which tables it then has.
class SchemaAdoption : public Schema, public ::testing::WithParamInterface<Adopted>
{
};

TEST_P(SchemaAdoption, KeepsTheRowsAndGetsAVersion)
{
    // The older tables have to come first, because they begin by dropping the current ones and
    // would take any rows of the script with them.
    MakeFile((GetParam().olderAlbumTables ? kOldAlbumTables : "") + std::string(GetParam().script));
    ASSERT_EQ(Open(), S_OK);
    Close();
    ExpectCurrentSchema();
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
    // The count also covers tables the script dropped: in the case without a version table tCall
    // is gone too, and 21 is reached only if both are made again.
    EXPECT_EQ(
        Query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';"),
        "21\n");
    EXPECT_EQ(Query("SELECT LastName FROM tContact;"), "O'Brien\n");
    EXPECT_EQ(Query("SELECT Email FROM tEmail;"), "ann@example.com\n");
    // One album is expected for different reasons: the first two cases insert a single one, and
    // the third starts with three and loses those of types 6 and 7.
    EXPECT_EQ(Query("SELECT count(*) FROM tAlbum;"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemaAdoption,
    ::testing::Values(Adopted{"NoVersionRow",
                              "DELETE FROM [tVer];"
                              "INSERT INTO [tAlbum] ([ProfileID], [Name]) VALUES(1, 'Music');"},
                      Adopted{"NoVersionTable",
                              "DROP TABLE [tVer]; DROP TABLE [tCall];"
                              "INSERT INTO [tAlbum] ([ProfileID], [Name]) VALUES(1, 'Music');"},
                      // The album tables of an older release are rebuilt (their albums of
                      // the types 6 and 7 are not carried over).
                      Adopted{"OlderAlbumTables", "DROP TABLE [tVer];", true}),
    [](const ::testing::TestParamInfo<Adopted>& info) { return info.param.name; });

TEST_F(Schema, AdoptsAFileWhoseAlbumTablesCameFirst)
{
    // The album database opened the file first and made only its own tables.
    std::string script;
    // Takes the two CREATE statements from the expected schema, so the file has exactly the
    // current shape of these tables and follows any later change to the list.
    for (const SchemaText& table : kSchemaTexts)
    {
        // The names are plain character pointers, and comparing those directly would compare
        // addresses; the views compare the texts.
        if (std::string_view(table.name) == "tAlbum" || std::string_view(table.name) == "tFile")
        {
            script += std::string(table.sql) + ";\n";
        }
    }
    // Works without MakeFile: the tool creates the file, so there is no version table, no contact
    // table and no album index before the store sees it.
    std::string output = Sqlite(m_file, script + R"(
INSERT INTO [tAlbum] ([ProfileID], [Name], [PathOn3rd], [Type]) VALUES(1, 'Photos', 'third', 6);
INSERT INTO [tFile] ([AlbumID], [NameOnPc], [NameOn3rd]) VALUES(1, 'a.jpg', 'A.JPG');
)");
    // An error in the setup would otherwise look like a failure of the store in the checks below.
    ASSERT_EQ(output, "") << output;
    ASSERT_EQ(Open(), S_OK);
    Close();
    ExpectCurrentSchema();
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "101111\n");
    EXPECT_EQ(
        Query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';"),
        "21\n");
    // An album of type 6 stays here, although the migration of older tables drops that type. The
    // current shape therefore has to be recognized and the migration skipped.
    EXPECT_EQ(Query("SELECT Name, PathOn3rd, Type FROM tAlbum;"), "Photos|third|6\n")
        << "album tables of the current shape are kept as they are";
    EXPECT_EQ(Query("SELECT NameOnPc, NameOn3rd FROM tFile;"), "a.jpg|A.JPG\n");
    // The script made only the tables, so the store has added both indexes to tables that already
    // existed.
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type = 'index' AND name GLOB "
                    "'IDX_TFILE_[12]' ORDER BY name;"),
              "IDX_TFILE_1\nIDX_TFILE_2\n");
}

// Files the store cannot bring up to date: it refuses them and keeps them as they are.
struct Refused
{
    // Used as the test's name in the parameter table.
    const char* name;
    // Changes a current file with the sample rows into one that the store must not accept.
    const char* script;
};

class SchemaRefusal : public Schema, public ::testing::WithParamInterface<Refused>
{
};

// Compares dumps taken before and after the failed open, so a half-finished upgrade would show as
// well: whatever the store did before it gave up has to be rolled back.
TEST_P(SchemaRefusal, LeavesTheFileIntact)
{
    MakeFile(GetParam().script);
    std::string before = Dump();
    // Starts at 0, so the check below also proves that the error id was written.
    LONG error = 0;
    // The plain E_FAIL is what separates these files from damaged ones, which give
    // PIM_E_DAMAGEDFILE with the same error id.
    EXPECT_EQ(Open(&error), E_FAIL);
    EXPECT_EQ(error, PimErrorId_CannotOpen);
    EXPECT_TRUE(OpenAnswers(VARIANT_FALSE)) << "the database is not left open";
    EXPECT_EQ(Dump(), before);
    // Guards the comparison itself: two empty dumps, or two equal error messages, would also be
    // the same. A dump writes the name as an SQL literal, hence the doubled apostrophe.
    EXPECT_NE(before.find("O''Brien"), std::string::npos);
}

// The first two cases have a version the store does not upgrade from, the next two fail on the
// shape of a table, and the last two get as far as the album tables, where the single-column tFile
// stops the work in an upgrade and in an adoption.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemaRefusal,
    ::testing::Values(
        Refused{"NewerVersion", "UPDATE [tVer] SET [VerString] = '101112';"},
        Refused{"UnknownVersion", "UPDATE [tVer] SET [VerString] = 'beta';"},
        // Without a version, a table of another shape may be anybody's.
        Refused{"NoVersionAndEventsOfAnotherShape",
                "DROP TABLE [tVer]; DROP TABLE [tEvent];"
                "CREATE TABLE [tEvent] ([EventID] INTEGER PRIMARY KEY, [Subject] TEXT);"},
        Refused{"VersionTableOfAnotherShape",
                "DROP TABLE [tVer]; CREATE TABLE [tVer] ([Version] TEXT);"},
        // The migration cannot copy a file table that lacks a column; nothing of it stays.
        Refused{"FailingUpgrade", "DROP TABLE [tFile]; CREATE TABLE [tFile] ([FileID] INTEGER);"
                                  "UPDATE [tVer] SET [VerString] = '100528';"},
        Refused{"FailingAdoption", "DROP TABLE [tVer]; DROP TABLE [tFile];"
                                   "CREATE TABLE [tFile] ([FileID] INTEGER);"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

// Files SQLite finds damaged: told apart from the ones refused for other
// reasons, so that the main program can set them aside, and left as they were.
struct Damage
{
    // Used as the test's name in the parameter table.
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything; each gets
    // the closed database file and changes it in place.
    void (*damage)(const std::filesystem::path& file);
};

class SchemaDamage : public Schema, public ::testing::WithParamInterface<Damage>
{
};

// Reads the whole file unchanged; the binary mode prevents any conversion of line ends. A file
// that cannot be opened gives an empty string.
std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works on raw bytes instead of a dump, since the tool cannot be relied on to read a damaged file,
// and since even a change with no effect on the rows must not happen.
TEST_P(SchemaDamage, IsToldApartAndLeftAsItWas)
{
    MakeFile("");
    GetParam().damage(m_file);
    const std::string before = Bytes(m_file);
    LONG error = 0;
    // Only the result code tells damage apart; the error id is the same as for files refused for
    // other reasons, so a caller has to look at the result.
    EXPECT_EQ(Open(&error), PIM_E_DAMAGEDFILE);
    EXPECT_EQ(error, PimErrorId_CannotOpen);
    EXPECT_TRUE(OpenAnswers(VARIANT_FALSE));
    // The object is released before the bytes are read again, so anything written while it is
    // being torn down is part of the comparison.
    m_management.Reset();
    EXPECT_EQ(Bytes(m_file), before);
}

// The damage ranges from a file without an SQLite header, through one that ends before the pages
// its header counts, to one of full length with a good start and overwritten content. The store
// must therefore look further than the beginning of the file.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemaDamage,
    ::testing::Values(
        Damage{
            "NoDatabase", [](const std::filesystem::path& file)
            { std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x'); }},
        Damage{"CutShort", [](const std::filesystem::path& file)
               { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2 + 100); }},
        Damage{"APageWrittenOver",
               [](const std::filesystem::path& file)
               {
                   // Opening for input and output together keeps the existing content; output
                   // alone would empty the file first.
                   std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
                   // Half of the size need not be the start of a page, so the 4096 bytes written
                   // next may touch two neighbouring pages.
                   out.seekp(static_cast<std::streamoff>(std::filesystem::file_size(file) / 2));
                   out << std::string(4096, '\xff');
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

// A second connection holds the write lock while the store tries to open a file that needs an
// upgrade. The lock is a passing condition and not damage, so the result must be E_FAIL, and the
// file must still be upgradable afterwards.
TEST_F(Schema, ALockedFileFailsTheOpenAndStaysIntact)
{
    // The older version matters: it makes the open want to write, which the lock prevents.
    MakeFile("UPDATE [tVer] SET [VerString] = '100528';");
    // Taken before the lock, so that the tool and the second connection do not get in each other's
    // way.
    std::string before = Dump();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_file.string().c_str(), &other), SQLITE_OK);
    // Opening alone takes no lock on the file. BEGIN EXCLUSIVE takes it at once instead of at the
    // first write, so it is certainly held when Open runs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    LONG error = 0;
    EXPECT_EQ(Open(&error), E_FAIL);
    EXPECT_EQ(error, PimErrorId_CannotOpen);
    EXPECT_TRUE(OpenAnswers(VARIANT_FALSE));
    // The lock must be gone before the tool reads the file again for the comparison.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Query("SELECT VerString FROM tVer;"), "100528\n") << "not upgraded, not emptied";
}
} // namespace
} // namespace planwell::testing
