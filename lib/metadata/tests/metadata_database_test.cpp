/*
 * Runs CMetadataStorekeep on real SQLite files below a test's own root and checks the outcome from
 * outside, through the sqlite3 shell or a second connection. Some tests put a file in place first
 * and check whether opening it rebuilds, keeps or refuses it. Others start from a new file, save
 * records and load them back by path, time and size, which must match for a row to count. The
 * shell is a connection of its own and sees only what the store has committed, which several tests
 * depend on.
 */
#include "lib/metadata/MetadataStorekeep.h"
#include "lib/metadata/MetadataTables.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

namespace
{
using corvana::testing::Sqlite;

// A file that cannot be opened gives an empty string, so a deleted file differs from any earlier
// content that was not empty.
std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A last-write time on 2010-05-01, with ticks of 100 ns past the second.
FILETIME At(WORD hour, WORD minute, WORD second, ULONGLONG ticks = 0)
{
    FILETIME time{};
    // SYSTEMTIME has the day of the week before the day, so 0 fills the weekday and 1 is the first
    // of May.
    platform::base::SystemTimeToFileTime(SYSTEMTIME{2010, 5, 0, 1, hour, minute, second, 0}, &time);
    // SYSTEMTIME stops at milliseconds, so finer steps are added to the 64-bit count afterwards:
    // 1,000,000 ticks are a tenth of a second.
    return platform::base::FileTimeFromUInt64(platform::base::FileTimeToUInt64(time) + ticks);
}

MetadataRecord Song(const char16_t* title)
{
    MetadataRecord record{};
    record.mediaType = 2;
    record.version = MEDIA_RECORD_VERSION;
    record.trackNumber = 4;
    record.durationPrecise = 240.5;
    platform::base::CopyToBuffer(record.title, 260, title);
    // This must not be one of the ten genres a new file starts with, or the test that waits for it
    // to reach tGenre would find it too early.
    platform::base::CopyToBuffer(record.genre, 64, u"Trip Hop");
    return record;
}

class MetadataDatabase : public ::testing::Test
{
protected:
    std::filesystem::path Base() const { return m_root.Root() / "base"; }
    // The store is given only the base folder, so this has to name the place the store itself
    // chooses below it.
    std::filesystem::path File() const { return Base() / "Media" / "Metadata.db"; }
    std::u16string BaseText() const { return platform::fs::WideFromPath(Base()); }

    // Null stands for a failed Init. The object is already destroyed by then, so the caller can
    // examine the file without the store still holding it.
    std::unique_ptr<CMetadataStorekeep> OpenDatabase()
    {
        auto database = std::make_unique<CMetadataStorekeep>(BaseText().c_str());
        return database->Init() ? std::move(database) : nullptr;
    }

    // A database file of our schema made by the shell, in the rollback
    // journal (so a lock of another connection blocks its readers).
    void MakeFile(const std::string& extra)
    {
        std::filesystem::create_directories(File().parent_path());
        std::string sql;
        for (char16_t c : SchemaStatements())
        {
            // Only the low byte of each UTF-16 unit is kept, so this works as long as the schema
            // text is ASCII.
            sql += static_cast<char>(c);
        }
        // The extra statements come last so that they can alter or drop what was made before them.
        // The genre 'Mine' is a marker: it is no default genre, so finding it later means that the
        // old rows survived.
        ASSERT_EQ(Sqlite(File(), sql +
                                     "INSERT INTO tVer(VerString) VALUES('20100930');"
                                     "INSERT INTO tGenre(GenreName) VALUES('Mine');" +
                                     extra),
                  "");
    }

    corvana::testing::ScopedRoot m_root;
};

TEST_F(MetadataDatabase, ANewFileGetsTheSchemaTenGenresAndTheVersion)
{
    // The returned pointer is a temporary, so the store is closed again before the shell reads the
    // file on the next line.
    ASSERT_NE(OpenDatabase(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT VerString FROM tVer;"), "20100930\n");
    EXPECT_EQ(Sqlite(File(), "SELECT group_concat(GenreName, ',') FROM tGenre;"),
              "Jazz,Rock,Country,Electronic,Classical,World,Rock and Pop,R&B,March,Other\n");
    EXPECT_EQ(Sqlite(File(), "SELECT name FROM sqlite_master WHERE type='index' AND "
                             "name='IDX_TFILE_';"),
              "IDX_TFILE_\n");
    // Write-ahead logging is recorded in the database file itself, which is why a new connection
    // reports it.
    EXPECT_EQ(Sqlite(File(), "PRAGMA journal_mode;"), "wal\n");
}

struct Rebuilt
{
    const char* name;
    const char* change;
};

class RebuiltVersion : public MetadataDatabase, public ::testing::WithParamInterface<Rebuilt>
{
};

TEST_P(RebuiltVersion, IsRebuiltWithTheCurrentVersion)
{
    MakeFile(GetParam().change);
    ASSERT_NE(OpenDatabase(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT VerString FROM tVer;"), "20100930\n");
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tGenre WHERE GenreName = 'Mine';"), "0\n");
    // MakeFile inserts one genre, so defaults added to the old rows would give 11; exactly 10
    // shows a table made anew.
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tGenre;"), "10\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, RebuiltVersion,
                         ::testing::Values(Rebuilt{"OlderVersion",
                                                   "UPDATE tVer SET VerString = '20090101';"},
                                           Rebuilt{"NoVersionRow", "DELETE FROM tVer;"},
                                           Rebuilt{"NoVersionTable", "DROP TABLE tVer;"}),
                         [](const ::testing::TestParamInfo<Rebuilt>& info)
                         { return info.param.name; });

TEST_F(MetadataDatabase, ARebuildHappensInTheFileAnotherConnectionHoldsOpen)
{
    MakeFile("UPDATE tVer SET VerString = '20090101';");
    sqlite3* other = nullptr;
    // This connection is open before the rebuild. If the store deleted the file and made a new
    // one, it would go on reading the old file and report 20090101.
    ASSERT_EQ(sqlite3_open(File().string().c_str(), &other), SQLITE_OK);
    ASSERT_NE(OpenDatabase(), nullptr);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT VerString FROM tVer;", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "20100930")
        << "the thumbnail library's connection sees the rebuilt file, not a deleted one";
    // sqlite3_close refuses a connection that still has an open statement, so the statement goes
    // first.
    sqlite3_finalize(statement);
    sqlite3_close(other);
}

TEST_F(MetadataDatabase, TheCurrentVersionKeepsItsRows)
{
    // No extra statement leaves the version at 20100930, the opposite case to RebuiltVersion.
    MakeFile("");
    ASSERT_NE(OpenDatabase(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tGenre WHERE GenreName = 'Mine';"), "1\n");
}

// Whatever else lies at the database's place is someone's: it fails the
// open and keeps every byte.
struct NotOurs
{
    const char* name;
    const char* text; // the file's content, when it is no database
    const char* sql;  // the statements that make the database, when it is one
};

class NotOurFile : public MetadataDatabase, public ::testing::WithParamInterface<NotOurs>
{
};

TEST_P(NotOurFile, FailsTheOpenAndIsKeptByteForByte)
{
    std::filesystem::create_directories(File().parent_path());
    if (GetParam().text != nullptr)
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before it is read below.
        std::ofstream(File(), std::ios::binary) << GetParam().text;
    }
    else
    {
        ASSERT_EQ(Sqlite(File(), GetParam().sql), "");
    }
    // Raw bytes are compared because a text file has no dump, and because even a switch of the
    // journal mode, which SQLite writes into the header, then counts as a change.
    const std::string before = Bytes(File());
    EXPECT_EQ(OpenDatabase(), nullptr);
    EXPECT_EQ(Bytes(File()), before);
}

// The last case has the version 20090101, which leads to a rebuild in OlderVersion. Here the
// additional notes table has to outweigh it.
INSTANTIATE_TEST_SUITE_P(
    Files, NotOurFile,
    ::testing::Values(NotOurs{"Text", "this is a text file, not a database at all", nullptr},
                      NotOurs{"AnotherProgramsDatabase", nullptr,
                              "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                              "INSERT INTO notes(body) VALUES('keep me');"},
                      NotOurs{"OursWithAnotherProgramsTable", nullptr,
                              "CREATE TABLE tVer(VerID INTEGER PRIMARY KEY, VerString TEXT);"
                              "INSERT INTO tVer(VerString) VALUES('20090101');"
                              "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"}),
    [](const ::testing::TestParamInfo<NotOurs>& info) { return info.param.name; });

// Another connection (the thumbnail library) holds the file locked past the
// busy wait: the open fails and the file keeps every row, whatever its
// version says.
class LockedDatabase : public MetadataDatabase, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(LockedDatabase, FailsTheOpenAndKeepsTheFile)
{
    MakeFile(GetParam());
    const std::string before = Sqlite(File(), ".dump");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(File().string().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, not at the first write. In rollback-journal mode it shuts
    // out readers too, so the store cannot even read the version.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(OpenDatabase(), nullptr);
    // The lock has to go before the second dump, or the shell would be blocked as well.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Sqlite(File(), ".dump"), before);
}

// The empty string leaves the version current and the update makes it outdated. In neither case
// may a file that is merely busy be taken for one to rebuild.
INSTANTIATE_TEST_SUITE_P(Versions, LockedDatabase,
                         ::testing::Values("", "UPDATE tVer SET VerString = '20090101';"));

TEST_F(MetadataDatabase, ASecondConnectionReadsWhileABatchWritesAndSeesItAfterTheCommit)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    database->BeginBatch();
    MetadataRecord record = Song(u"One");
    ASSERT_TRUE(database->SaveMetadata(&record, u"/music/one.mp3", At(10, 0, 0), 1000));
    // Write-ahead logging lets the shell answer during the batch: it is not blocked by the writer
    // and does not see the uncommitted row.
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "0\n");
    EXPECT_TRUE(database->EndBatch());
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "1\n");
}

struct Freshness
{
    const char* name;
    FILETIME time;
    UINT64 size;
    bool fresh;
};

class FreshRow : public MetadataDatabase, public ::testing::WithParamInterface<Freshness>
{
};

TEST_P(FreshRow, OnlyTheExactTimeAndSizeAreFresh)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"One");
    ASSERT_TRUE(database->SaveMetadata(&record, u"/Music/One.mp3", At(10, 0, 0), 1000));
    MetadataRecord read{};
    EXPECT_EQ(database->LoadMetadata(&read, u"/Music/One.mp3", GetParam().time, GetParam().size),
              GetParam().fresh ? TRUE : FALSE);
    if (GetParam().fresh)
    {
        EXPECT_EQ(std::u16string(read.title), u"One");
        EXPECT_EQ(read.trackNumber, 4);
        EXPECT_DOUBLE_EQ(read.durationPrecise, 240.5);
        EXPECT_EQ(std::u16string(read.filePath), u"/Music/One.mp3");
    }
}

// The last size is 1000 + 4294967296 = 4294968296. Its low 32 bits are 1000 again, so a comparison
// cut to 32 bits would take the row for fresh. OneTickLater does the same for the time: 100 ns are
// lost in a form with fewer than seven decimals.
INSTANTIATE_TEST_SUITE_P(
    Files, FreshRow,
    ::testing::Values(Freshness{"Same", At(10, 0, 0), 1000, true},
                      Freshness{"OneSecondLater", At(10, 0, 1), 1000, false},
                      Freshness{"ATenthOfASecondLater", At(10, 0, 0, 1'000'000), 1000, false},
                      Freshness{"OneTickLater", At(10, 0, 0, 1), 1000, false},
                      Freshness{"OneSecondEarlier", At(9, 59, 59), 1000, false},
                      Freshness{"OtherSize", At(10, 0, 0), 1001, false},
                      Freshness{"SizeBeyondFourGigabytes", At(10, 0, 0), 1000 + (1ull << 32),
                                false}),
    [](const ::testing::TestParamInfo<Freshness>& info) { return info.param.name; });

TEST_F(MetadataDatabase, StoresTheFullTimeInOneFixedFormAndThePathAsItIs)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"One");
    ASSERT_TRUE(
        database->SaveMetadata(&record, u"/Music/It's.MP3", At(10, 0, 0, 1234567), 5000000000ull));
    database.reset();
    // 1234567 ticks of 100 ns are 0.1234567 seconds, hence the fraction. The apostrophe appears
    // once and the capitals are unchanged, so the path is stored neither escaped nor folded.
    EXPECT_EQ(Sqlite(File(), "SELECT filePath, fileModifyTime, fileSizeL FROM tFile;"),
              "/Music/It's.MP3|2010-05-01 10:00:00.1234567|5000000000\n");
}

// Rows written before the time was kept in full (to the second only) or in
// a locale's form are never fresh: the file is read again.
TEST_F(MetadataDatabase, AStoredTimeInAnotherFormIsStale)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    for (const char* stored : {"01.05.2010 10:00:00", "2010-05-01 10:00:00"})
    {
        SCOPED_TRACE(stored);
        MetadataRecord record = Song(u"One");
        ASSERT_TRUE(database->SaveMetadata(&record, u"/a.mp3", At(10, 0, 0), 1000));
        // No WHERE is needed, as the table holds rows of this one path only. The second form names
        // the very moment asked for below and is stale only because it lacks the decimals.
        ASSERT_EQ(
            Sqlite(File(), std::string("UPDATE tFile SET fileModifyTime = '") + stored + "';"), "");
        MetadataRecord read{};
        EXPECT_FALSE(database->LoadMetadata(&read, u"/a.mp3", At(10, 0, 0), 1000));
    }
}

// Two files whose names differ only in case are two files on the PC's own
// file systems, and one on a phone's MTP storage.
TEST_F(MetadataDatabase, PathsThatDifferOnlyInCaseAreOneFileOnlyWhereTheirFileSystemFolds)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    const std::u16string folder = platform::fs::WideFromPath(m_root.Root());
    const std::u16string upper = folder + u"/Song.mp3";
    const std::u16string lower = folder + u"/song.mp3";
    MetadataRecord record = Song(u"Upper");
    ASSERT_TRUE(database->SaveMetadata(&record, upper.c_str(), At(10, 0, 0), 1000));
    record = Song(u"Lower");
    ASSERT_TRUE(database->SaveMetadata(&record, lower.c_str(), At(10, 0, 0), 1000));
    MetadataRecord read{};
    // Reading the first row after the second save shows that the second did not replace it.
    ASSERT_TRUE(database->LoadMetadata(&read, upper.c_str(), At(10, 0, 0), 1000));
    EXPECT_EQ(std::u16string(read.title), u"Upper");
    ASSERT_TRUE(database->LoadMetadata(&read, lower.c_str(), At(10, 0, 0), 1000));
    EXPECT_EQ(std::u16string(read.title), u"Lower");
    EXPECT_FALSE(
        database->LoadMetadata(&read, (folder + u"/SONG.MP3").c_str(), At(10, 0, 0), 1000));

    record = Song(u"On the phone");
    ASSERT_TRUE(database->SaveMetadata(&record, u"MTP:phone/12/Song.mp3", At(10, 0, 0), 1000));
    ASSERT_TRUE(database->LoadMetadata(&read, u"MTP:phone/12/SONG.MP3", At(10, 0, 0), 1000));
    EXPECT_EQ(std::u16string(read.title), u"On the phone");
}

TEST_F(MetadataDatabase, APathWithApostrophesIsFoundAgain)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"Rock 'n' Roll");
    // Pasted unescaped into a quoted SQL literal, a single apostrophe would end it early and the
    // doubled one would shrink to one, so the path would not be found.
    const char16_t* path = u"/music/Rock 'n' Roll/it''s.mp3";
    ASSERT_TRUE(database->SaveMetadata(&record, path, At(10, 0, 0), 1000));
    MetadataRecord read{};
    ASSERT_TRUE(database->LoadMetadata(&read, path, At(10, 0, 0), 1000));
    EXPECT_EQ(std::u16string(read.title), u"Rock 'n' Roll");
}

TEST_F(MetadataDatabase, TwoRowsOfOnePathAreBothDeletedAndMiss)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"One");
    ASSERT_TRUE(database->SaveMetadata(&record, u"/a.mp3", At(10, 0, 0), 1000));
    ASSERT_EQ(Sqlite(File(), "INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, "
                             "metadataInfoID, setMetadata) SELECT filePath, fileModifyTime, "
                             "fileSizeL, metadataInfoID, setMetadata FROM tFile;"),
              "");
    MetadataRecord read{};
    // Either row would be fresh on its own. With two of them the lookup misses and removes both,
    // so a later save starts without duplicates.
    EXPECT_FALSE(database->LoadMetadata(&read, u"/a.mp3", At(10, 0, 0), 1000));
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "0\n");
}

TEST_F(MetadataDatabase, AGenreReachesTheTableWhenTheDatabaseCloses)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"One");
    ASSERT_TRUE(database->SaveMetadata(&record, u"/a.mp3", At(10, 0, 0), 1000));
    // The song is saved by now, but its new genre is still held back until the store is destroyed.
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tGenre WHERE GenreName='Trip Hop';"), "0\n");
    database.reset();
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tGenre WHERE GenreName='Trip Hop';"), "1\n");
}

// A name cut at the buffer's end would read as a genre of its own.
TEST_F(MetadataDatabase, TheGenreListHoldsTheWholeNamesThatFitTheBuffer)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    WCHAR buffer[16];
    // "Jazz;" and "Rock;" take 10 of the 15 characters left beside the terminator. "Country;"
    // would make it 18, so it is left out whole.
    ASSERT_EQ(database->GetGenreList(buffer, 16), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"Jazz;Rock;");
    // Even the first name needs 6 units with its separator and terminator. That is still a
    // success, with an empty list.
    ASSERT_EQ(database->GetGenreList(buffer, 4), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"");
    EXPECT_EQ(database->GetGenreList(nullptr, 16), E_INVALIDARG);
}

TEST_F(MetadataDatabase, DoublesAreWrittenAsTheCLocaleWritesThem)
{
    // The form is fixed: six decimals and a point, never a decimal comma.
    EXPECT_EQ(DoubleText(-0.127), u"-0.127000");
    EXPECT_EQ(DoubleText(240.5), u"240.500000");
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"Photo");
    record.mediaType = 1;
    record.longitude = -0.127;
    ASSERT_TRUE(database->SaveMetadata(&record, u"/p.jpg", At(10, 0, 0), 10));
    MetadataRecord read{};
    ASSERT_TRUE(database->LoadMetadata(&read, u"/p.jpg", At(10, 0, 0), 10));
    EXPECT_DOUBLE_EQ(read.longitude, -0.127);
}

TEST_F(MetadataDatabase, AnUnknownMediaTypeIsNotStored)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    MetadataRecord record = Song(u"One");
    record.mediaType = 0;
    EXPECT_FALSE(database->SaveMetadata(&record, u"/a.mp3", At(10, 0, 0), 1000));
}

TEST_F(MetadataDatabase, StreamRecordsComeBackWhileTheFileIsUnchanged)
{
    auto database = OpenDatabase();
    ASSERT_NE(database, nullptr);
    GeneralStreamInfo general{};
    general.version = MEDIA_RECORD_VERSION;
    general.audioStreamCount = 2;
    platform::base::CopyToBuffer(general.mimeType, 64, u"audio/mpeg");
    ImageStreamInfo image{};
    std::vector<AudioStreamInfo> audio(2);
    for (std::size_t i = 0; i < audio.size(); ++i)
    {
        audio[i].version = MEDIA_RECORD_VERSION;
        // The rates differ, 44100 and 44101, so streams that were swapped or read twice would be
        // noticed below.
        audio[i].sampleRate = 44100 + static_cast<int>(i);
    }
    // The image record is all zero and there is no video; both have to come back empty without
    // failing the load.
    ASSERT_TRUE(database->SaveStreamInfo(u"/a.mp3", At(10, 0, 0), 1000, general, image, audio, {}));
    INT mediaType = -1;
    GeneralStreamInfo readGeneral{};
    ImageStreamInfo readImage{};
    std::vector<AudioStreamInfo> readAudio;
    std::vector<VideoStreamInfo> readVideo;
    ASSERT_EQ(database->LoadStreamInfo(&mediaType, &readGeneral, u"/a.mp3", At(10, 0, 0), 1000,
                                       &readImage, &readAudio, &readVideo),
              S_OK);
    EXPECT_EQ(std::u16string(readGeneral.mimeType), u"audio/mpeg");
    ASSERT_EQ(readAudio.size(), 2u);
    EXPECT_EQ(readAudio[1].sampleRate, 44101);
    EXPECT_TRUE(readVideo.empty());
    EXPECT_EQ(readImage.version, 0);
    EXPECT_EQ(database->LoadStreamInfo(&mediaType, &readGeneral, u"/a.mp3", At(10, 0, 1), 1000,
                                       &readImage, &readAudio, &readVideo),
              E_FAIL);
}
} // namespace
