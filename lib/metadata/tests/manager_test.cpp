/*
 * Runs the metadata library's exported calls against real media files in a temporary root and
 * checks the records, stream details and error codes that come back. Most tests follow one path: a
 * media file is copied or made below Music(), read once so that its tags are extracted and stored,
 * then read again to see whether the row in the SQLite database answers instead. The fromCache
 * field tells the two apart, and row counts taken straight from the database confirm what was
 * kept. Later tests cover batches, several managers on one database, device contexts, protected
 * files, timelines, and handles that are null, destroyed or foreign.
 */
#include "lib/metadata/tests/tagwell_fixture.h"
#include "platform/device/mount_table.h"
#include "testing/sqlite3_tool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <latch>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <thread>

namespace tagwell::testing
{
namespace
{
// Each instance of this suite gets one AudioFixture, which supplies the file name and whether its
// tags can be edited.
class AudioFile : public TagwellTest, public ::testing::WithParamInterface<AudioFixture>
{
};

// The first read has to extract the tags, the second has to find the stored row. Comparing the
// second record with the first, not with literals, also covers the kinds whose title is just the
// file name.
TEST_P(AudioFile, IsReadThenAnsweredFromTheDatabase)
{
    const AudioFixture& fixture = GetParam();
    const auto file = CopyMedia(fixture.name, Music());
    // The substr(1) drops the dot, so song.mp3 gives "mp3" and the expected title becomes "Title
    // mp3".
    const std::string extension = file.extension().string().substr(1);
    MetadataRecord record = Read(file);
    EXPECT_EQ(record.version, MEDIA_RECORD_VERSION);
    EXPECT_EQ(record.mediaType, 2);
    EXPECT_EQ(record.fromCache, 0);
    EXPECT_EQ(record.isDRM, 0);
    EXPECT_EQ(Narrow(record.artist), "Artist");
    EXPECT_EQ(Narrow(record.album), "Album");
    EXPECT_EQ(Narrow(record.genre), "Rock");
    EXPECT_EQ(record.trackNumber, 3);
    EXPECT_EQ(record.productYear, 2004);
    // The tone lasts one second, but lossy encoders pad to whole frames, so the length is compared
    // with a margin instead of exactly.
    EXPECT_NEAR(record.durationPrecise, 1.0, 0.15);
    EXPECT_EQ(record.canEditing, fixture.editable ? 1 : 0);
    // Only files whose tags the service edits keep their title.
    EXPECT_EQ(Narrow(record.title),
              fixture.editable ? "Title " + extension : file.filename().string());
    EXPECT_EQ(record.hasTitle, fixture.editable ? 1 : 0);
    EXPECT_EQ(Narrow(record.filePath), file.string());

    MetadataRecord again = Read(file);
    EXPECT_EQ(again.fromCache, 1);
    EXPECT_EQ(Narrow(again.title), Narrow(record.title));
    EXPECT_EQ(again.trackNumber, 3);
    EXPECT_EQ(again.canEditing, record.canEditing);
}

// The extension becomes the test's name, as in
// Kinds/AudioFile.IsReadThenAnsweredFromTheDatabase/mp3. GoogleTest wants these names unique, so
// two fixtures with the same extension would clash.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AudioFile, ::testing::ValuesIn(AudioFixtures()),
    [](const ::testing::TestParamInfo<AudioFixture>& info)
    { return std::filesystem::path(info.param.name).extension().string().substr(1); });

// Uses ffprobe as an independent witness: codec, sample rate, channels, duration and tags must
// match what it reports for the same file.
TEST_F(TagwellTest, EveryKindReadsAsFfprobeReportsIt)
{
    for (const AudioFixture& fixture : AudioFixtures())
    {
        // One test loops over the fixtures, so the trace is what names the file when an
        // expectation fails.
        SCOPED_TRACE(fixture.name);
        const auto file = CopyMedia(fixture.name, Music());
        std::map<std::string, std::string> probe = Probe(file);
        // Has to stop here on an empty map: operator[] would quietly give empty strings below, and
        // std::stod throws on an empty one.
        ASSERT_FALSE(probe.empty());
        MetadataRecord record = Read(file);
        StreamInfoRecord streams{};
        ASSERT_EQ(
            NMetadata_GetStreamInfo(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0, &streams),
            S_OK);
        EXPECT_EQ(Narrow(streams.audio[0].streamFormat), probe["codec_name"]);
        EXPECT_EQ(std::to_string(streams.audio[0].sampleRate), probe["sample_rate"]);
        EXPECT_EQ(std::to_string(streams.audio[0].numberOfChannels), probe["channels"]);
        EXPECT_NEAR(record.durationPrecise, std::stod(probe["duration"]), 0.1);
        EXPECT_EQ(Narrow(record.artist), probe["tag:artist"]);
        EXPECT_EQ(Narrow(record.album), probe["tag:album"]);
        EXPECT_EQ(Narrow(record.genre), probe["tag:genre"]);
        // The title is compared just for editable kinds, because the others answer with the file
        // name instead of the tag that ffprobe sees.
        if (fixture.editable)
        {
            EXPECT_EQ(Narrow(record.title), probe["tag:title"]);
        }
        EXPECT_EQ(streams.general.audioStreamCount, 1);
        EXPECT_EQ(streams.general.version, MEDIA_RECORD_VERSION);
    }
}

TEST_F(TagwellTest, APhotoGivesItsSizeCameraAndPlace)
{
    const auto file = CopyMedia(kPhotoName, Music());
    MetadataRecord record = Read(file);
    EXPECT_EQ(record.mediaType, 1);
    EXPECT_EQ(record.isDRM, 0);
    EXPECT_EQ(record.canEditing, 0);
    EXPECT_NEAR(record.latitude, 51.5, 1e-9);
    EXPECT_NEAR(record.longitude, 0.125, 1e-9);
    EXPECT_EQ(Narrow(record.latitudeRef), "N");
    // The numbers carry no sign for the hemisphere: a place west of Greenwich is a positive 0.125
    // with the reference "W".
    EXPECT_EQ(Narrow(record.longitudeRef), "W");
    StreamInfoRecord streams{};
    ASSERT_EQ(NMetadata_GetStreamInfo(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0, &streams),
              S_OK);
    EXPECT_EQ(streams.image.resolutionWidth, 64);
    EXPECT_EQ(streams.image.resolutionHeight, 48);
    EXPECT_EQ(Narrow(streams.image.CameraManufacturer), "Corvana");
    EXPECT_EQ(Narrow(streams.image.CameraModel), "C-100");
    // The fields run year, month, weekday, day, hour, minute, second, millisecond, so this is 1
    // June 2021, 12:30:45, with the weekday left at 0.
    SYSTEMTIME taken{2021, 6, 0, 1, 12, 30, 45, 0};
    DATE expected = 0;
    ASSERT_TRUE(platform::base::SystemTimeToVariantTime(taken, &expected));
    // A DATE counts in days, so one second is 1/86400 of it.
    EXPECT_NEAR(streams.image.DateTimeOriginal, expected, 1.0 / 86400) << "to the second";
    EXPECT_EQ(Narrow(streams.general.mimeType), "image/jpeg");
}

// One way of altering a file that is already stored. The action is a plain function pointer, so
// the lambdas given for it cannot capture anything.
struct Change
{
    const char* name;
    void (*apply)(const std::filesystem::path&);
};

class ChangedFile : public TagwellTest, public ::testing::WithParamInterface<Change>
{
};

// The expected fromCache values run 0, 1, change, 0, 1. The last read shows that the fresh
// extraction was stored again, so a changed file does not stay uncached.
TEST_P(ChangedFile, IsReadAgain)
{
    const auto file = CopyMedia("song.mp3", Music());
    ASSERT_EQ(Read(file).fromCache, 0);
    ASSERT_EQ(Read(file).fromCache, 1);
    GetParam().apply(file);
    EXPECT_EQ(Read(file).fromCache, 0);
    EXPECT_EQ(Read(file).fromCache, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFile,
    ::testing::Values(Change{"TouchedOneSecondLater",
                             [](const std::filesystem::path& file)
                             {
                                 std::filesystem::last_write_time(
                                     file, std::filesystem::last_write_time(file) +
                                               std::chrono::seconds(1));
                             }},
                      Change{"GrownWithTheSameTime",
                             [](const std::filesystem::path& file)
                             {
                                 // Appending a byte alters both size and time. The old time is put
                                 // back so that the size alone gives the change away. The
                                 // temporary stream closes at the end of its statement, so the
                                 // byte is written before the time is restored.
                                 const auto time = std::filesystem::last_write_time(file);
                                 std::ofstream(file, std::ios::app | std::ios::binary) << '\0';
                                 std::filesystem::last_write_time(file, time);
                             }}),
    [](const ::testing::TestParamInfo<Change>& info) { return info.param.name; });

// A tagger that rewrites a file twice within one second keeps its size:
// only the fraction of the second tells the second version from the first.
TEST_F(TagwellTest, ASameSizeRewriteWithinOneSecondIsReadAgain)
{
    using namespace std::chrono_literals;
    const auto file = Music() / "rewritten.mp3";
    std::filesystem::create_directories(Music());
    MakeTone(AudioFixtures()[0], file, "First");
    // Rounding down to the whole second gives a base from which +100 ms and +600 ms are sure to
    // fall within the same second.
    const auto second =
        std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(file));
    std::filesystem::last_write_time(file, second + 100ms);
    const auto size = std::filesystem::file_size(file);
    EXPECT_EQ(Narrow(Read(file).title), "First");
    MakeTone(AudioFixtures()[0], file, "Other");
    // "First" and "Other" both have five letters, which keeps the sizes equal. If they differed,
    // the size would reveal the rewrite and the test would no longer prove anything about
    // fractions of a second.
    ASSERT_EQ(std::filesystem::file_size(file), size);
    std::filesystem::last_write_time(file, second + 600ms);
    const MetadataRecord again = Read(file);
    EXPECT_EQ(again.fromCache, 0);
    EXPECT_EQ(Narrow(again.title), "Other");
}

// The PC's own file systems hold "Song.mp3" and "song.mp3" side by side,
// with their own tags, even when their times and sizes agree.
TEST_F(TagwellTest, FilesWhoseNamesDifferOnlyInCaseKeepTheirOwnTitles)
{
    // Both names have to exist as separate files, so this test needs a case-sensitive file system
    // below the test root.
    std::filesystem::create_directories(Music());
    const auto upper = Music() / "Song.mp3";
    const auto lower = Music() / "song.mp3";
    MakeTone(AudioFixtures()[0], upper, "Upper");
    MakeTone(AudioFixtures()[0], lower, "Lower");
    const auto time = std::filesystem::last_write_time(upper);
    std::filesystem::last_write_time(lower, time);
    // With equal times and equal sizes, the path is all that is left to tell the two rows apart.
    // The titles "Upper" and "Lower" have the same length for this reason.
    ASSERT_EQ(std::filesystem::file_size(upper), std::filesystem::file_size(lower));
    EXPECT_EQ(Narrow(Read(upper).title), "Upper");
    EXPECT_EQ(Narrow(Read(lower).title), "Lower");
    // Reading the first file again after the second was stored shows that the second row did not
    // replace or shadow the first.
    EXPECT_EQ(Narrow(Read(upper).title), "Upper");
    EXPECT_EQ(Read(lower).fromCache, 1);
}

// Files crafted to claim what no file holds, kept as regression cases: a
// song of 136 years (4294967280 seconds) and a title atom of 4 GB in a
// file of 3 KB (both an ffmpeg AAC file with those fields changed).
std::filesystem::path Crafted(const char* name)
{
    // The crafted files stay in the source tree. The tests copy them into the temporary root
    // before reading, so the originals are not touched.
    return std::filesystem::path(CORVANA_SOURCE_DIR) / "lib/metadata/tests/crafted" / name;
}

TEST_F(TagwellTest, ADurationBeyondWhatTheRecordHoldsIsUnknown)
{
    const auto file = Music() / "long.m4a";
    std::filesystem::create_directories(Music());
    std::filesystem::copy_file(Crafted("huge-duration.m4a"), file);
    const MetadataRecord record = Read(file);
    EXPECT_EQ(record.mediaType, 2);
    // An unusable length is reported as 0, the value for unknown, while the file still counts as
    // audio.
    EXPECT_EQ(record.duration, 0);
    EXPECT_EQ(record.durationPrecise, 0.0);
    StreamInfoRecord streams{};
    ASSERT_EQ(NMetadata_GetStreamInfo(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0, &streams),
              S_OK);
    EXPECT_EQ(streams.general.duration, 0);
    EXPECT_EQ(streams.general.durationPrecise, 0.0);
    // 4294967280 is 2^32 - 16, so a plain cast to a signed 32-bit number would give -16. These
    // checks catch such a wrap in the duration and in the bit rates.
    EXPECT_GE(streams.audio[0].duration, 0);
    EXPECT_GE(streams.general.totalBitRate, 0);
    EXPECT_GE(streams.audio[0].bitRate, 0);
}

// The title atom's claimed size must not drive the read: the half second of audio is still
// measured even though the atom says it runs far past the end of the file.
TEST_F(TagwellTest, AnAtomLargerThanItsFileIsReadAsFarAsTheFileGoes)
{
    const auto file = Music() / "atom.m4a";
    std::filesystem::create_directories(Music());
    std::filesystem::copy_file(Crafted("huge-atom.m4a"), file);
    const MetadataRecord record = Read(file);
    EXPECT_EQ(record.mediaType, 2);
    EXPECT_NEAR(record.durationPrecise, 0.5, 0.1);
}

// A path longer than the plug-in's 260 units is not cut to fit: cut, it
// named another file, whose tags were then served (and stored) as this
// file's.
TEST_F(TagwellTest, APathLongerThanARecordHoldsIsNeverCutToAnotherFile)
{
    // other.mp3's path is exactly the first 259 units of the long one.
    std::filesystem::path folder = Music();
    const std::size_t name = std::string("/other.mp3").size();
    // Pads the folder so that folder, slash and file name come to 259 characters. With a Music()
    // path of 40 characters and "/other.mp3" of 10, the new part gets 259 - 40 - 10 - 1 = 208
    // letters, and 40 + 1 + 208 + 10 = 259. The subtraction is unsigned, so Music() has to be
    // shorter than 248 characters.
    folder /= std::string(259 - folder.string().size() - name - 1, 'd');
    const auto other = folder / "other.mp3";
    ASSERT_EQ(other.string().size(), 259u);
    std::filesystem::create_directories(folder);
    MakeTone(AudioFixtures()[0], other, "Other");
    // The folder's name starts with the other file's name, so this path cut after 259 units, which
    // is 260 with the terminator, would be exactly the path of other.mp3.
    const auto mine = folder / "other.mp3.d" / "mine.mp3";
    std::filesystem::create_directories(mine.parent_path());
    MakeTone(AudioFixtures()[0], mine, "Mine");

    // The long path is read first, while nothing is stored for other.mp3. What its record does
    // hold is left open; it just must not carry the other file's title or path.
    const MetadataRecord record = Read(mine);
    EXPECT_NE(Narrow(record.title), "Other");
    EXPECT_NE(Narrow(record.filePath), other.string());
    EXPECT_EQ(Narrow(Read(other).title), "Other");
}

// One way of making a file that has an audio extension but no readable audio in it.
struct BadFile
{
    const char* name;
    void (*make)(const std::filesystem::path&);
};

class UnreadableFile : public TagwellTest, public ::testing::WithParamInterface<BadFile>
{
};

TEST_P(UnreadableFile, GetsItsNameAsTitleAndIsNotStored)
{
    const auto file = Music() / "bad.mp3";
    std::filesystem::create_directories(Music());
    GetParam().make(file);
    // The image is taken before the first read and compared after the second, to show that reading
    // leaves the file as it was.
    const FileImage before = ImageOf(file);
    MetadataRecord record = Read(file);
    EXPECT_EQ(record.version, MEDIA_RECORD_VERSION);
    EXPECT_EQ(Narrow(record.title), "bad.mp3");
    EXPECT_EQ(record.hasTitle, 0);
    EXPECT_EQ(Read(file).fromCache, 0) << "nothing a reader could not fill is kept";
    EXPECT_EQ(ImageOf(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFile,
    ::testing::Values(BadFile{"ZeroLength",
                              [](const std::filesystem::path& file) { std::ofstream{file}; }},
                      BadFile{"Text", [](const std::filesystem::path& file)
                              { std::ofstream(file) << "this is no audio at all\n"; }},
                      BadFile{"Truncated",
                              [](const std::filesystem::path& file)
                              {
                                  // Works from the bytes of the shared sample and writes the first
                                  // 8 of them to the new file, fewer than the 10 that an ID3v2
                                  // header alone takes.
                                  const auto whole = ImageOf(MediaFolder() / "song.mp3").bytes;
                                  std::ofstream(file, std::ios::binary) << whole.substr(0, 8);
                              }}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// The limit of 20 counts extractions, not files. Of 25 songs the first 3 are already stored, so
// the batch passes 3 + 20 = 23 files and leaves indexes 23 and 24 untouched.
TEST_F(TagwellTest, ABatchStopsAfterItsExtractionsAndCountsTheCachedOnesDone)
{
    std::vector<std::u16string> paths;
    for (int i = 0; i < 25; ++i)
    {
        paths.push_back(Wide(CopyMedia("song.mp3", Music(), "song" + std::to_string(i) + ".mp3")));
    }
    for (int i = 0; i < 3; ++i)
    {
        Read(platform::fs::PathFromWide(paths[static_cast<std::size_t>(i)]));
    }
    // The pointers are gathered in a second loop because growing the path vector can move the
    // strings, and short ones keep their text inside the object.
    std::vector<const WCHAR*> pointers;
    for (const auto& path : paths)
    {
        pointers.push_back(path.c_str());
    }
    std::vector<MetadataRecord> records(paths.size());
    // Starts at -1 so that a call that never sets the count cannot pass for one that does.
    INT done = -1;
    ASSERT_EQ(NMetadata_GetMetadatas(m_hManager, nullptr, pointers.data(), nullptr, nullptr,
                                     static_cast<INT>(pointers.size()), 20, records.data(), &done),
              S_OK);
    EXPECT_EQ(done, 23);
    EXPECT_EQ(records[2].fromCache, 1);
    EXPECT_EQ(records[22].fromCache, 0);
    // The records were zeroed at the start, so a version of 0 marks an entry the batch did not
    // reach.
    EXPECT_EQ(records[23].version, 0);
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tFile;"), "23\n");

    // The cache call takes the whole list without a limit and extracts nothing. Files without a
    // row come back with fromCache 0, and the call still answers S_OK.
    std::vector<MetadataRecord> cached(paths.size());
    ASSERT_EQ(NMetadata_GetMetadatasFromCache(m_hManager, nullptr, pointers.data(), nullptr,
                                              nullptr, static_cast<INT>(pointers.size()),
                                              cached.data()),
              S_OK);
    EXPECT_EQ(cached[22].fromCache, 1);
    EXPECT_EQ(cached[24].fromCache, 0);
}

// The rows a batch looked up ahead are those of before its own writes: a
// file named again later in the batch is answered from the row the batch
// just wrote, not stored a second time.
TEST_F(TagwellTest, AFileNamedTwiceInOneBatchIsReadOnce)
{
    const std::u16string song = Wide(CopyMedia("song.mp3", Music(), "twice.mp3"));
    const std::u16string other = Wide(CopyMedia("song.mp3", Music(), "other.mp3"));
    // The repeated path comes last, after another file, so its row is written in the middle of
    // this very batch.
    const WCHAR* paths[] = {song.c_str(), other.c_str(), song.c_str()};
    MetadataRecord records[3]{};
    INT done = 0;
    ASSERT_EQ(
        NMetadata_GetMetadatas(m_hManager, nullptr, paths, nullptr, nullptr, 3, 20, records, &done),
        S_OK);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(records[0].fromCache, 0);
    EXPECT_EQ(records[2].fromCache, 1);
    EXPECT_EQ(std::u16string(records[2].title), std::u16string(records[0].title));
    // Two different files give two rows in each table; a third row would mean the repeated name
    // had been stored again.
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tFile;"), "2\n");
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tMetadata;"), "2\n");
}

// Copies of one song below the folder, and their paths as a batch takes them.
struct Songs
{
    // Owns the text that the pointers refer to. Moving a Songs keeps the pointers valid, but a
    // copy's pointers would still refer to the original's strings.
    std::vector<std::u16string> paths;
    std::vector<const WCHAR*> pointers;
};
Songs CopySongs(const std::filesystem::path& folder, const std::string& stem, int count)
{
    Songs songs;
    for (int i = 0; i < count; ++i)
    {
        songs.paths.push_back(
            Wide(CopyMedia("song.mp3", folder, stem + std::to_string(i) + ".mp3")));
    }
    // Runs after the last push_back, since a reallocation in the loop above could move short
    // strings and leave earlier pointers dangling.
    for (const std::u16string& path : songs.paths)
    {
        songs.pointers.push_back(path.c_str());
    }
    return songs;
}

// Reads every song through the batch call as the main program does; false
// when a batch answers anything but S_OK.
bool ReadAll(void* manager, const Songs& songs)
{
    std::vector<MetadataRecord> records(songs.pointers.size());
    std::size_t next = 0;
    // Each call starts where the last one stopped and may extract up to 20 files. With 45 new
    // songs that takes three calls, of 20, 20 and 5. A call that reports no progress ends the loop
    // with false, or it would never finish.
    while (next < songs.pointers.size())
    {
        INT done = 0;
        if (NMetadata_GetMetadatas(manager, nullptr, songs.pointers.data() + next, nullptr, nullptr,
                                   static_cast<INT>(songs.pointers.size() - next), 20,
                                   records.data() + next, &done) != S_OK ||
            done < 1)
        {
            return false;
        }
        next += static_cast<std::size_t>(done);
    }
    return true;
}

// Managers made at the same moment on a folder without a database (the
// main program's worker and the transfer library's, several of each): one
// makes the file, none throws away what another stored meanwhile.
TEST_F(TagwellTest, ManagersStartedTogetherOnANewFolderKeepEveryRow)
{
    constexpr int kManagers = 8;
    constexpr int kSongs = 12;
    std::vector<Songs> songs;
    for (int m = 0; m < kManagers; ++m)
    {
        // Each manager gets songs of its own, told apart by a prefix such as "m3-", so every row
        // comes from one manager and a lost one shows in the total.
        songs.push_back(CopySongs(Music(), "m" + std::to_string(m) + "-", kSongs));
    }
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // A new base folder for each round means the database has to be created again, which is
        // the moment the managers compete for.
        const auto base = m_root.Root() / ("fresh" + std::to_string(round));
        std::latch start(kManagers);
        // Kept as int because the threads write different elements at the same time. A
        // std::vector<bool> packs its elements into shared bytes, which would make those writes a
        // data race.
        std::vector<int> answered(kManagers, 0);
        std::vector<std::thread> threads;
        for (int m = 0; m < kManagers; ++m)
        {
            // The index is captured by value since the loop goes on changing it. The rest can be
            // captured by reference because the threads are joined before any of it goes out of
            // scope.
            threads.emplace_back(
                [&, m]
                {
                    // No thread gets past the latch until all eight have arrived, so the managers
                    // are created as close together as possible.
                    start.arrive_and_wait();
                    void* manager = NMetadata_Create(Wide(base).c_str());
                    answered[static_cast<std::size_t>(m)] =
                        manager != nullptr && ReadAll(manager, songs[static_cast<std::size_t>(m)]);
                    // Also runs when creation failed, as destroying a null handle is allowed.
                    NMetadata_Destroy(manager);
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(std::count(answered.begin(), answered.end(), 1), kManagers);
        // 8 managers with 12 songs each must leave 96 rows.
        EXPECT_EQ(Sqlite(base / "Media" / "Metadata.db", "SELECT count(*) FROM tFile;"),
                  std::to_string(kManagers * kSongs) + "\n");
    }
}

// Another program holds the database's write lock past the busy wait: the
// records are read all the same, but the batch does not claim they were
// kept, and they are read again next time.
TEST_F(TagwellTest, ABatchWhoseRowsCannotBeStoredAnswersAFailure)
{
    const Songs songs = CopySongs(Music(), "locked", 2);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Database().string().c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, without waiting for a first write, so the batch
    // meets it from its start.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<MetadataRecord> records(2);
    INT done = 0;
    EXPECT_EQ(NMetadata_GetMetadatas(m_hManager, nullptr, songs.pointers.data(), nullptr, nullptr,
                                     2, 20, records.data(), &done),
              E_FAIL);
    // The failure concerns the storing alone: both files count as done and their records are
    // filled in.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Narrow(records[1].title), "Title mp3");
    // The other connection has to let go before the row count and the second pass, which both need
    // the database.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tFile;"), "0\n");
    // With the lock gone the same songs go through, and the count rises from 0 to 2.
    EXPECT_TRUE(ReadAll(m_hManager, songs));
    EXPECT_EQ(Sqlite(Database(), "SELECT count(*) FROM tFile;"), "2\n");
}

TEST_F(TagwellTest, AFileOfAMountedDeviceIsReadByTheDeviceReader)
{
    const auto mount = m_root.Root() / "device";
    CopyMedia("song.mp3", mount / "Music");
    // Kind 1 carries the mounted folder in text1, and the file is then named by its path inside
    // the device, so "/Music/song.mp3" is looked up below the mount.
    DeviceFileContext context{};
    context.kind = 1;
    platform::base::CopyToBuffer(context.text1, 260, Wide(mount));
    MetadataRecord record{};
    ASSERT_EQ(NMetadata_GetMetadata(m_hManager, &context, u"/Music/song.mp3", 0.0, 0, 0, &record),
              S_OK);
    EXPECT_EQ(record.mediaType, 2);
    EXPECT_EQ(Narrow(record.title), "Title mp3");
    EXPECT_EQ(record.canEditing, 1);
}

TEST_F(TagwellTest, AFileOfAMassStoragePhoneIsReadWhereItsDriveIsMounted)
{
    // The device layer gave the phone's volume its letter; the phone's
    // sessions name its files below that drive.
    const auto mount = m_root.Root() / "phone";
    CopyMedia("song.mp3", mount / "Podcast");
    CopyMedia("song.mp3", mount / "Music");
    // The letter table is one instance for the whole process, and it must know the mount before a
    // path with that letter can be resolved.
    platform::device::DriveLetterTable& letters = platform::device::DriveLetterTable::Instance();
    letters.Update({mount.string()});
    const char letter = letters.LetterOf(mount.string());
    // A letter of 0 means the mount was given none, and no usable drive path could be built from
    // it.
    ASSERT_NE(letter, 0);
    const std::u16string drive = std::u16string(1, static_cast<char16_t>(letter)) + u":\\";
    DeviceFileContext context{};
    context.kind = 2;
    // For a letter E, text1 becomes "MSC:E:\" and text2 becomes "E:\".
    platform::base::CopyToBuffer(context.text1, 260, u"MSC:" + drive);
    platform::base::CopyToBuffer(context.text2, 260, drive);
    MetadataRecord record{};
    ASSERT_EQ(NMetadata_GetMetadata(m_hManager, &context, u"/Podcast/song.mp3", 0.0, 0, 0, &record),
              S_OK);
    EXPECT_EQ(Narrow(record.title), "Title mp3");
    EXPECT_EQ(Narrow(record.album), "Album");
    // The record names the file where it is mounted, not by the drive letter or the path on the
    // phone.
    EXPECT_EQ(Narrow(record.filePath), (mount / "Podcast" / "song.mp3").string());
    StreamInfoRecord streams{};
    ASSERT_EQ(
        NMetadata_GetStreamInfo(m_hManager, &context, u"/Music/song.mp3", 0.0, 0, 0, &streams),
        S_OK);
    EXPECT_GT(streams.audio[0].sampleRate, 0);
    // Empties the shared table again, so that later tests in the same process do not find this
    // mount.
    letters.Update({});
}

// A Windows Media file whose header carries a content-encryption object,
// as a protected file's does.
void Protect(const std::filesystem::path& file)
{
    // Edits the file in memory: an extra object is built and put in front of the header's other
    // objects, then the header's own size and object count are raised to match. Without those two
    // changes a parser would find a header that contradicts its contents.
    std::string bytes = ImageOf(file).bytes;
    // Writes the value with its lowest byte first, so 300 (0x012C) is stored as 2C 01 followed by
    // six zero bytes.
    const auto put64 = [&bytes](std::size_t at, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
        {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        }
    };
    const auto get64 = [&bytes](std::size_t at)
    {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
        {
            // The cast to unsigned char matters: a byte of 0x80 or more in a signed char would be
            // sign-extended and set all the higher bits. Going from the last byte down undoes the
            // order in which put64 writes.
            value =
                value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    const unsigned char guid[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                    0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
    std::string object(reinterpret_cast<const char*>(guid), 16);
    // Eight bytes are held for the object's size, which is filled in once the body has been added
    // and the length is known.
    object += std::string(8, '\0');
    // The length is given because the literal contains zero bytes, and the string would otherwise
    // end at the first of them.
    object += std::string("\0\0\0\0\4\0\0\0DRM\0\0\0\0\0\0\0\0\0", 20);
    for (int i = 0; i < 8; ++i)
    {
        // The size includes the object's own identifier and size field: 16 + 8 + 20 = 44. The loop
        // overwrites bytes without adding any, so size() stays the same throughout.
        object[16 + static_cast<std::size_t>(i)] = static_cast<char>(object.size() >> (8 * i));
    }
    // An ASF header keeps its total size at offset 16 and its object count at offset 24, and its
    // objects start at offset 30.
    put64(16, get64(16) + object.size());
    // Raises the low byte of the count alone, which is enough as long as the header holds fewer
    // than 255 objects.
    bytes[24] = static_cast<char>(static_cast<unsigned char>(bytes[24]) + 1);
    bytes.insert(30, object);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(TagwellTest, AProtectedFileGetsItsNameAsTitleAndCannotBeEdited)
{
    const auto file = CopyMedia("song.wma", Music(), "protected.wma");
    // Has to come before the first read, so that no row of the unprotected version is stored.
    Protect(file);
    MetadataRecord record = Read(file);
    EXPECT_EQ(record.isDRM, 1);
    EXPECT_EQ(Narrow(record.title), "protected.wma");
    EXPECT_EQ(record.hasTitle, 0);
    EXPECT_EQ(record.canEditing, 0);
    EXPECT_TRUE(NMetadata_IsDRM(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0));
    EXPECT_EQ(Narrow(record.album), "Album") << "its tags are read all the same";
}

TEST_F(TagwellTest, SizesAndDurationsOfFilesThatCannotBeRead)
{
    // A missing file has a size of 0, and a timeline that does not exist lasts 0.0; neither call
    // has an error code to return.
    EXPECT_EQ(NMetadata_GetFileSize(m_hManager, nullptr, Wide(Music() / "missing.mp3").c_str()),
              0u);
    EXPECT_DOUBLE_EQ(NMetadata_GetDuration(m_hManager, nullptr, u"/timelines/EDIT.XML"), 0.0);
    const auto file = CopyMedia("song.mp3", Music());
    EXPECT_EQ(NMetadata_GetFileSize(m_hManager, nullptr, Wide(file).c_str()),
              std::filesystem::file_size(file));
    EXPECT_NEAR(NMetadata_GetDuration(m_hManager, nullptr, Wide(file).c_str()), 1.0, 0.15);
    EXPECT_TRUE(NMetadata_IsHasTitle(m_hManager, nullptr, 0.0, 0, 0, Wide(file).c_str()));
    EXPECT_FALSE(NMetadata_IsDRM(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0));
}

// A timeline lasts as long as its entries together, whether or not its
// sources are at hand; one the timeline component cannot read has none.
TEST_F(TagwellTest, ATimelinesDurationIsItsEntriesTogether)
{
    const auto write = [&](const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(Music());
        const std::filesystem::path file = Music() / name;
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before the path is handed out.
        std::ofstream(file) << text;
        return Wide(file);
    };
    const std::u16string edit = write("Holiday edit.xml", R"(<timeline>
  <clip source="/home/anna/Videos/beach.mp4" in="12.5" out="20"/>
  <picture source="/home/anna/Pictures/sunset.jpg" duration="3"/>
  <clip source="/home/anna/Music/song.mp3" in="30" out="30.25"/>
</timeline>)");
    // The two clips last 20 - 12.5 = 7.5 and 30.25 - 30 = 0.25 seconds, and the picture adds 3,
    // which makes 10.75.
    EXPECT_DOUBLE_EQ(NMetadata_GetDuration(m_hManager, nullptr, edit.c_str()), 10.75);
    const std::u16string shouted =
        write("RING.XML", R"(<timeline><clip source="/a.mp3" in="1" out="31"/></timeline>)");
    // An extension in capitals counts as a timeline too; the single clip runs from 1 to 31.
    EXPECT_DOUBLE_EQ(NMetadata_GetDuration(m_hManager, nullptr, shouted.c_str()), 30.0);
    const std::u16string other = write("playlist.xml", "<playlist><entry/></playlist>");
    // The extension alone does not make a timeline: XML with another root element gives 0.0.
    EXPECT_DOUBLE_EQ(NMetadata_GetDuration(m_hManager, nullptr, other.c_str()), 0.0);
}

TEST_F(TagwellTest, APathThatIsNoValidTextIsAnsweredWithoutFault)
{
    // D800 is the first half of a surrogate pair with no second half after it, so the path cannot
    // be turned into valid UTF-8. The escape ends before "name" because n is no hexadecimal digit.
    const std::u16string path = Wide(Music()) + u"/bad\xD800name.mp3";
    MetadataRecord record{};
    EXPECT_EQ(NMetadata_GetMetadata(m_hManager, nullptr, path.c_str(), 0.0, 0, 0, &record), S_OK);
    EXPECT_EQ(record.hasTitle, 0);
}

TEST_F(TagwellTest, TheGenreListStartsWithTheTenGenres)
{
    WCHAR buffer[512];
    ASSERT_EQ(NMetadata_GetGenreList(m_hManager, buffer, 512), S_OK);
    // The first 15 characters cover "Jazz;Rock;" and the first five letters of the third genre,
    // which fixes both the separator and the order.
    EXPECT_EQ(Narrow(buffer).substr(0, 15), "Jazz;Rock;Count");
    EXPECT_EQ(NMetadata_GetGenreList(m_hManager, nullptr, 512), E_INVALIDARG);
}

TEST(TagwellExports, ANullHandleGivesEachCallsOwnAnswer)
{
    corvana::testing::ScopedRoot root;
    MetadataRecord record{};
    StreamInfoRecord streams{};
    const WCHAR* paths[] = {u"/a.mp3"};
    // Starts at 7 so that the 0 expected below can come from nothing but the call, which resets
    // the count even when it fails.
    INT done = 7;
    WCHAR buffer[16];
    EXPECT_EQ(NMetadata_GetMetadata(nullptr, nullptr, u"/a.mp3", 0, 0, 0, &record), E_FAIL);
    EXPECT_EQ(
        NMetadata_GetMetadatas(nullptr, nullptr, paths, nullptr, nullptr, 1, 20, &record, &done),
        E_FAIL);
    EXPECT_EQ(done, 0);
    // This call answers a null handle with E_INVALIDARG, where the other calls here that return a
    // result code give E_FAIL.
    EXPECT_EQ(
        NMetadata_GetMetadatasFromCache(nullptr, nullptr, paths, nullptr, nullptr, 1, &record),
        E_INVALIDARG);
    EXPECT_EQ(NMetadata_GetStreamInfo(nullptr, nullptr, u"/a.mp3", 0, 0, 0, &streams), E_FAIL);
    EXPECT_FALSE(NMetadata_IsDRM(nullptr, nullptr, u"/a.mp3", 0, 0, 0));
    EXPECT_FALSE(NMetadata_IsHasTitle(nullptr, nullptr, 0, 0, 0, u"/a.mp3"));
    EXPECT_EQ(NMetadata_GetDuration(nullptr, nullptr, u"/a.mp3"), 0.0);
    EXPECT_EQ(NMetadata_GetFileSize(nullptr, nullptr, u"/a.mp3"), 0u);
    EXPECT_EQ(NMetadata_GetGenreList(nullptr, buffer, 16), E_FAIL);
    EXPECT_EQ(NMetadata_GetAlbumArt(nullptr, 0, u"/a.mp3"), E_FAIL);
    EXPECT_EQ(NMetadata_EditMetadata(nullptr, nullptr, u"/a.mp3", &record, nullptr), E_FAIL);
    EXPECT_EQ(NMetadata_GetCDMetadata(nullptr, u"/dev/cdrom", buffer, 0), E_FAIL);
    EXPECT_EQ(NMetadata_GetFileMetadata(nullptr, u"/a.mp3", nullptr, buffer, 16), E_FAIL);
    EXPECT_FALSE(RunThread(nullptr, nullptr));
    EXPECT_FALSE(CancelSession(nullptr));
    NMetadata_Destroy(nullptr);
    DestroySession(nullptr);
}

// A handle that was destroyed, or was never given out, is answered as a
// null one: nothing is followed through it.
TEST_F(TagwellTest, AStaleOrForeignHandleIsAnsweredAsANullOne)
{
    void* stale = NMetadata_Create(Wide(Base()).c_str());
    ASSERT_NE(stale, nullptr);
    NMetadata_Destroy(stale);
    MetadataRecord record{};
    // The address of a local is readable memory but was never handed out by Create, so it stands
    // for a foreign handle.
    const int local = 0;
    for (void* handle : {stale, const_cast<void*>(static_cast<const void*>(&local))})
    {
        // A call that followed the stale handle would read freed memory, so handles have to be
        // checked before they are used.
        EXPECT_EQ(NMetadata_GetMetadata(handle, nullptr, u"/a.mp3", 0, 0, 0, &record), E_FAIL);
        EXPECT_FALSE(NMetadata_IsDRM(handle, nullptr, u"/a.mp3", 0, 0, 0));
        EXPECT_FALSE(RunThread(handle, nullptr));
        EXPECT_FALSE(CancelSession(handle));
    }
}

// A caller that destroys a manager while another of its threads is still in
// a batch on it: the batch ends as it would have, and the manager goes then.
TEST_F(TagwellTest, AManagerDestroyedDuringACallGoesWhenTheCallEnds)
{
    const Songs songs = CopySongs(Music(), "busy", 25);
    void* manager = NMetadata_Create(Wide(Base()).c_str());
    ASSERT_NE(manager, nullptr);
    // The limit of 100 passed below is more than the 25 songs, so the batch does not stop early on
    // account of its extractions.
    std::vector<MetadataRecord> records(songs.pointers.size());
    INT done = 0;
    std::latch started(1);
    std::thread batch(
        [&]
        {
            started.count_down();
            EXPECT_EQ(NMetadata_GetMetadatas(manager, nullptr, songs.pointers.data(), nullptr,
                                             nullptr, static_cast<INT>(songs.pointers.size()), 100,
                                             records.data(), &done),
                      S_OK);
        });
    started.wait();
    // The latch shows just that the thread is running; the pause gives it time to get into the
    // batch before the manager is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    NMetadata_Destroy(manager);
    // The batch thread writes the count and the records, so they may be read only after the join.
    batch.join();
    EXPECT_GE(done, 1);
    EXPECT_EQ(Narrow(records[0].title), "Title mp3");
    MetadataRecord record{};
    // Once the batch has ended, the handle is answered like any other destroyed one.
    EXPECT_EQ(NMetadata_GetMetadata(manager, nullptr, songs.pointers[0], 0, 0, 0, &record), E_FAIL);
}

TEST(TagwellExports, CreateFailsWhereTheDatabaseCannotBeOpened)
{
    corvana::testing::ScopedRoot root;
    const auto base = root.Root() / "data";
    // A folder sits where the database file belongs, and SQLite cannot open a folder as a
    // database, so Create has to return null.
    std::filesystem::create_directories(base / "Media" / "Metadata.db");
    EXPECT_EQ(NMetadata_Create(Wide(base).c_str()), nullptr);
    NMetadata_Destroy(nullptr);
}
} // namespace
} // namespace tagwell::testing
