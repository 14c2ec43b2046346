/*
 * Tests a thumbnail store against a real SQLite file and real folders: pictures go below
 * ThumbCache, and the rows that name them go into Media/Metadata.db under the same base. Tests
 * either start with an empty base or first write a database with MakeFile, then open a store, save
 * or look up by name, time and size, and compare what is left on disk. The rows are read back with
 * the separate Sqlite helper and not through the store, so a wrong row can't be hidden by the code
 * that wrote it. Stores are closed and reopened within a test where behaviour between one store
 * and the next matters.
 */
#include "lib/common/CachePath.h"
#include "lib/metadata/MetadataTables.h"
#include "lib/plugins/thumbnails/ThumbnailStorekeep.h"
#include "platform/base/text.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"
#include "testing/syscall_filter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using corvana::testing::Sqlite;

// A last-write time on 2010-05-01, with ticks of 100 ns past the second.
FILETIME At(WORD hour, WORD minute, WORD second, ULONGLONG ticks = 0)
{
    // The third field is the day of the week, left at 0, so the date reads year 2010, month 5, day
    // 1. The milliseconds stay 0 as well, and finer steps come in only through ticks.
    FILETIME time{};
    platform::base::SystemTimeToFileTime(SYSTEMTIME{2010, 5, 0, 1, hour, minute, second, 0}, &time);
    return platform::base::FileTimeFromUInt64(platform::base::FileTimeToUInt64(time) + ticks);
}

// The pattern repeats every 253 bytes, which is no power of two, so a copy that drops or repeats a
// block of a usual size shows up. Skipping 4096 bytes, for example, shifts the pattern by 4096 %
// 253 = 48.
std::string Bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
    {
        bytes[i] = static_cast<char>(i % 253);
    }
    return bytes;
}

// A COM object is given up through Release and not delete, so unique_ptr needs this deleter. It
// takes over the one reference the creator hands out.
struct StreamRelease
{
    void operator()(IStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

StreamPtr MemoryStream(const std::string& bytes)
{
    return StreamPtr(platform::com::CreateMemoryStream(bytes.data(), bytes.size()));
}

std::string Narrow(const WCHAR* text)
{
    return platform::base::Utf16ToUtf8(text);
}

// The test framework builds a new fixture object for each test, so tests share no files through
// it. Everything the helpers name lies below m_root.
class ThumbnailCache : public ::testing::Test
{
protected:
    std::filesystem::path Base() const { return m_root.Root() / "base"; }
    std::filesystem::path File() const { return Base() / "Media" / "Metadata.db"; }
    std::filesystem::path Cache() const { return Base() / "ThumbCache"; }
    std::u16string BaseText() const { return platform::fs::WideFromPath(Base()); }

    // Gives null when Init fails, so a test can check for a refusal with the same call that others
    // use to get a store. Used as a temporary, as in ASSERT_NE(Open(), nullptr), the store is
    // closed again at the end of that statement.
    std::unique_ptr<CThumbnailStorekeep> Open()
    {
        auto cache = std::make_unique<CThumbnailStorekeep>(BaseText().c_str());
        return cache->Init() ? std::move(cache) : nullptr;
    }

    // A database of the current schema made by the shell, with extra SQL.
    void MakeFile(const std::string& extra)
    {
        // SQLite creates a missing database file but not the folder it lies in.
        std::filesystem::create_directories(File().parent_path());
        std::string sql;
        for (char16_t c : SchemaStatements())
        {
            // Cutting each UTF-16 unit to one char keeps the text only while the schema is plain
            // ASCII.
            sql += static_cast<char>(c);
        }
        // The helper gives back what the statements print, so an empty string means that they ran
        // without output or error text. The version row goes in before the extra SQL, which lets a
        // test change or delete it. A failed ASSERT here leaves only this method; the calling test
        // goes on.
        ASSERT_EQ(Sqlite(File(), sql + "INSERT INTO tVer(VerString) VALUES('20100930');" + extra),
                  "");
    }

    // Returns the path the store wrote to, or an empty string if it gave none. The check is an
    // EXPECT because an ASSERT can't be used in a function that returns a value; callers that
    // depend on the path check it themselves.
    std::string Save(CThumbnailStorekeep& cache, const WCHAR* name, const FILETIME& time,
                     UINT64 size, const std::string& bytes = Bytes(20000), UINT64 offset = 0)
    {
        WCHAR path[MAX_PATH] = {};
        StreamPtr stream = MemoryStream(bytes);
        EXPECT_TRUE(cache.SaveThumbnail(stream.get(), name, time, size, u".jpg", offset, 1, path));
        return Narrow(path);
    }

    // Counts regular files at every depth and leaves out the sub-folders. The iterator throws if
    // the cache folder doesn't exist, so call this only after a save has been tried.
    std::size_t CacheFiles() const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Cache()))
        {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    // Destroyed after the test body has ended, so stores held in a test's local variables are
    // closed before it goes.
    corvana::testing::ScopedRoot m_root;
};

TEST_F(ThumbnailCache, ASavedThumbnailIsFoundAgainForTheSameTimeAndSize)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    // The apostrophe would end a quoted SQL string early, so this name also checks that the store
    // passes names to the database intact.
    const std::string saved = Save(*cache, u"/Pictures/It's Me.JPG", At(12, 0, 0), 4096);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(std::filesystem::file_size(saved), 20000u);
    EXPECT_EQ(std::filesystem::path(saved).extension(), ".jpg");
    // Two levels of sub-folders by default.
    EXPECT_EQ(std::filesystem::path(saved).parent_path().parent_path().parent_path(), Cache());
    // The time is kept with seven decimals, which is one digit per 100 ns tick, so no part of a
    // FILETIME is lost. The helper prints columns separated by a bar and one row per line.
    EXPECT_EQ(Sqlite(File(), "SELECT filePath, fileModifyTime, fileSizeL, setAlbumArt FROM tFile;"),
              "/Pictures/It's Me.JPG|2010-05-01 12:00:00.0000000|4096|1\n");

    struct Case
    {
        const char* name;
        FILETIME time;
        UINT64 size;
        bool known;
    };
    // Each case changes at most one of time and size, so a failure points at one comparison.
    // 1'000'000 ticks of 100 ns are 0.1 s, which a comparison in whole seconds would miss. 4096 +
    // 2^32 has the same low 32 bits as 4096, so a size cut to 32 bits would wrongly match.
    const Case cases[] = {
        {"same", At(12, 0, 0), 4096, true},
        {"a second later", At(12, 0, 1), 4096, false},
        {"a tenth of a second later", At(12, 0, 0, 1'000'000), 4096, false},
        {"a minute later", At(12, 1, 0), 4096, false},
        {"bigger", At(12, 0, 0), 4097, false},
        {"beyond 4 GiB", At(12, 0, 0), 4096 + (1ULL << 32), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WCHAR path[MAX_PATH] = {};
        // Neither start value is the expected 1, so the checks below pass only if the lookup
        // really fills both.
        INT code = -1;
        BYTE usable = 0;
        EXPECT_EQ(cache->FindThumbnail(u"/Pictures/It's Me.JPG", c.time, c.size, path, &code,
                                       &usable) != FALSE,
                  c.known);
        if (c.known)
        {
            EXPECT_EQ(Narrow(path), saved);
            EXPECT_EQ(code, 1);
            EXPECT_EQ(usable, 1);
        }
    }
}

// Names are told apart as the file system that holds them does: the PC's
// own file systems tell case, a phone's MTP storage does not.
TEST_F(ThumbnailCache, NamesThatDifferOnlyInCaseAreOneSourceOnlyWhereTheirFileSystemFolds)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    // The root's own path puts these names on a file system of the PC. The pictures are never
    // created there: the store works from the name, time and size it is given.
    const std::u16string folder = platform::fs::WideFromPath(m_root.Root());
    const std::string upper = Save(*cache, (folder + u"/Photo.jpg").c_str(), At(12, 0, 0), 10);
    const std::string lower = Save(*cache, (folder + u"/photo.jpg").c_str(), At(12, 0, 0), 10);
    EXPECT_NE(upper, lower);
    WCHAR path[MAX_PATH] = {};
    ASSERT_TRUE(cache->FindThumbnail((folder + u"/Photo.jpg").c_str(), At(12, 0, 0), 10, path,
                                     nullptr, nullptr));
    EXPECT_EQ(Narrow(path), upper);
    // A third spelling that was never saved must be unknown. If case were folded here, it would
    // match one of the two rows above.
    EXPECT_FALSE(cache->FindThumbnail((folder + u"/PHOTO.JPG").c_str(), At(12, 0, 0), 10, path,
                                      nullptr, nullptr));

    // The same change of case under an MTP name has to find the saved row, so the choice between
    // exact and folded comparison hangs on the form of the name.
    const std::string device = Save(*cache, u"MTP:phone/12/Photo.jpg", At(12, 0, 0), 10);
    ASSERT_TRUE(
        cache->FindThumbnail(u"MTP:phone/12/PHOTO.JPG", At(12, 0, 0), 10, path, nullptr, nullptr));
    EXPECT_EQ(Narrow(path), device);
}

// Rows of the forms earlier versions wrote go when the file is first
// opened, with the pictures only they named; the file is then marked, so
// later opens do not look again.
TEST_F(ThumbnailCache, RowsOfTheEarlierFormsGoOnceWithTheirPictures)
{
    const std::filesystem::path picture = platform::fs::PathFromWide(
        BuildCachePath(platform::fs::WideFromPath(Cache()).c_str(), u"{OLD-0706}.jpg", 2));
    std::ofstream(picture) << "old thumbnail";
    // The first row has its time in seconds only and is the only one to point at the picture. The
    // second has the full seven decimals and carries metadata, so it must survive the clean-up.
    MakeFile("INSERT INTO tAlbumArt(albumArtID, albumArtGUID, extractFrom) VALUES(5, "
             "'{OLD-0706}.jpg', 1);"
             "INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, albumArtID, setAlbumArt) "
             "VALUES('/pictures/photo.jpg', '2010-05-01 09:00:00', '100', 5, '1');"
             "INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, setMetadata) VALUES("
             "'/Music/Kept.mp3', '2010-05-01 09:00:00.0000000', '100', '1');");
    ASSERT_NE(Open(), nullptr);
    // The three results are the one kept row, no album art left, and user_version 1, which is the
    // mark that the clean-up has been done.
    EXPECT_EQ(Sqlite(File(), "SELECT filePath FROM tFile; SELECT count(*) FROM tAlbumArt; "
                             "PRAGMA user_version;"),
              "/Music/Kept.mp3\n0\n1\n");
    EXPECT_FALSE(std::filesystem::exists(picture));

    // This row has the old time form too, but comes after the mark was set. The next open must
    // leave it, which makes two rows with the kept one; a repeated clean-up would leave one.
    ASSERT_EQ(Sqlite(File(), "INSERT INTO tFile(filePath, fileModifyTime, fileSizeL) VALUES("
                             "'/later', '2010-05-01 09:00:00', '1');"),
              "");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "2\n");
}

TEST_F(ThumbnailCache, CopiesTheStreamFromItsOffsetAndNamesTheTypeItHolds)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    const std::string bytes = Bytes(50000);
    WCHAR path[MAX_PATH] = {};
    StreamPtr stream = MemoryStream(bytes);
    ASSERT_TRUE(
        cache->SaveThumbnail(stream.get(), u"/a.itc2", At(1, 2, 3), 9, u".png", 100, 1, path));
    EXPECT_EQ(std::filesystem::path(Narrow(path)).extension(), ".png");
    std::ifstream in(Narrow(path), std::ios::binary);
    // The braces matter: with round brackets this line could be read as the declaration of a
    // function.
    const std::string copied{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(copied, bytes.substr(100));
}

// A stream that fails its reads after the first round.
class BrokenStream final : public IStream
{
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is a constant and Release frees nothing, because the tests keep this object on the
    // stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // The first read fills the whole buffer and later ones fail, so the error comes once data
        // has already been handed over. The count is never reset, so an object is good for one
        // save.
        if (m_nReads++ > 0)
        {
            return E_FAIL;
        }
        std::memset(buffer, 1, count);
        *read = count;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return S_OK; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        // Announces 1 MiB, so a reader that goes by the stated size expects more after a small
        // first block.
        stat->cbSize = 1 << 20;
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    int m_nReads = 0;
};

TEST_F(ThumbnailCache, AStreamThatFailsMidwayLeavesNoFileAndNoRow)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    BrokenStream stream;
    WCHAR path[MAX_PATH] = {};
    EXPECT_FALSE(cache->SaveThumbnail(&stream, u"/a.jpg", At(1, 2, 3), 9, u".jpg", 0, 1, path));
    EXPECT_EQ(path[0], 0);
    // Only the folders may remain. Counting files, and not just looking at the returned path, also
    // catches a half-written temporary.
    EXPECT_EQ(CacheFiles(), 0u);
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile; SELECT count(*) FROM tAlbumArt;"),
              "0\n0\n");
}

// Where the file system makes no unnamed files a picture's temporary has a
// name while it is written: a save still leaves the picture alone, and a
// stream that fails midway nothing.
TEST_F(ThumbnailCache, WithoutUnnamedFilesASaveLeavesNoTemporaryBehind)
{
    // The refusal of unnamed files is set up in a child process, so the other tests in this one
    // keep them. The first function prepares the child and the second does the work there.
    const corvana::testing::ChildOutcome saves = corvana::testing::RunInChild(
        [] { return corvana::testing::RefuseUnnamedFiles(); },
        [&]
        {
            auto cache = Open();
            BrokenStream broken;
            WCHAR path[MAX_PATH] = {};
            // The verdict travels back as an exit code: 0 only if the store opened, the good save
            // gave a path and the broken one was refused. The order of the conditions matters, as
            // the later ones use the opened store.
            return cache != nullptr && !Save(*cache, u"/p.jpg", At(10, 0, 0), 100).empty() &&
                           !cache->SaveThumbnail(&broken, u"/a.jpg", At(1, 2, 3), 9, u".jpg", 0, 1,
                                                 path)
                       ? 0
                       : 1;
        });
    // Where the refusal can't be set up, the child would prove nothing about named temporaries, so
    // the test is skipped and not passed.
    if (!saves.prepared)
    {
        GTEST_SKIP() << "no system call filter here";
    }
    ASSERT_EQ(saves.exitCode, 0);
    // The child worked in the same folders, so its result can be counted from here: the picture of
    // /p.jpg and nothing of /a.jpg.
    EXPECT_EQ(CacheFiles(), 1u);
    EXPECT_EQ(Sqlite(File(), "SELECT filePath FROM tFile;"), "/p.jpg\n");
}

TEST_F(ThumbnailCache, AChangedSourceReplacesItsRowAndItsOldFile)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    const std::string first = Save(*cache, u"/p.jpg", At(10, 0, 0), 100);
    // Only the time differs, by one hour. The new picture must get another path, and the old file
    // and its album art row must go, or each change of a source would leave one behind.
    const std::string second = Save(*cache, u"/p.jpg", At(11, 0, 0), 100);
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(CacheFiles(), 1u);
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile; SELECT count(*) FROM tAlbumArt;"),
              "1\n1\n");
    // A second thumbnail of the unchanged source replaces the first as well.
    const std::string third = Save(*cache, u"/p.jpg", At(11, 0, 0), 100);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(CacheFiles(), 1u);
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tAlbumArt;"), "1\n");
}

TEST_F(ThumbnailCache, TheMetadataServicesFreshRowOfALargeFileIsKept)
{
    // The metadata service stores the full size; a file beyond 4 GiB must
    // not look changed here, or its metadata would go with the row.
    MakeFile("INSERT INTO tFile(fileID, filePath, fileModifyTime, fileSizeL, setMetadata, "
             "metadataInfoID) VALUES(7, '/videos/long.mp4', '2010-05-01 12:00:00.0000000', "
             "'5000000000', "
             "'1', 42);");
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    // 5000000000 doesn't fit in 32 bits: cut down it would be 5000000000 - 4294967296 = 705032704,
    // and the stored size would look different.
    ASSERT_FALSE(Save(*cache, u"/videos/long.mp4", At(12, 0, 0), 5000000000ULL).empty());
    // The same fileID and metadataInfoID show that the row was updated in place and not deleted
    // and inserted again. The album art id is the database's choice, so only its being above 0 is
    // compared.
    EXPECT_EQ(Sqlite(File(), "SELECT fileID, setMetadata, metadataInfoID, setAlbumArt, "
                             "albumArtID > 0 FROM tFile;"),
              "7|1|42|1|1\n");
}

// A locale's form, or the seconds-only form rows had before the time was
// kept in full: the source is made again and its row rewritten.
TEST_F(ThumbnailCache, ARowWithATimeOfAnotherFormIsNotASource)
{
    for (const char* stored : {"05/01/2010 12:00:00", "2010-05-01 12:00:00"})
    {
        SCOPED_TRACE(stored);
        // Each round needs a new database, since MakeFile creates the tables and the first round
        // has already opened and changed its file.
        std::filesystem::remove_all(Base());
        MakeFile(std::string("INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, albumArtID, "
                             "setAlbumArt) VALUES('/p.jpg', '") +
                 stored + "', '100', 0, '1');");
        auto cache = Open();
        ASSERT_NE(cache, nullptr);
        WCHAR path[MAX_PATH] = {};
        // Both stored texts mean the very moment asked for, yet neither may match: the text has to
        // be in the full form.
        EXPECT_FALSE(cache->FindThumbnail(u"/p.jpg", At(12, 0, 0), 100, path, nullptr, nullptr));
        Save(*cache, u"/p.jpg", At(12, 0, 0), 100);
        EXPECT_EQ(Sqlite(File(), "SELECT fileModifyTime FROM tFile;"),
                  "2010-05-01 12:00:00.0000000\n");
    }
}

TEST_F(ThumbnailCache, DuplicateRowsAreDeletedAndTheSourceIsUnknown)
{
    // The two rows are equal in every column given, so nothing tells which one to trust. Both are
    // deleted, and the count below is 0 and not 1.
    MakeFile("INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, albumArtID, setAlbumArt) "
             "VALUES('/p.mp3', '2010-05-01 12:00:00.0000000', '100', 0, '1'), "
             "('/p.mp3', '2010-05-01 12:00:00.0000000', '100', 0, '1');");
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(cache->FindThumbnail(u"/p.mp3", At(12, 0, 0), 100, nullptr, nullptr, nullptr));
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "0\n");
}

TEST_F(ThumbnailCache, AudioWithoutThumbnailIsKnownUntilItChanges)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    // An .avi is refused and a .MIDI accepted, so the answer depends on the type, and the
    // extension counts in upper case too.
    EXPECT_FALSE(cache->RecordNoThumbnail(u"/clip.avi", At(1, 0, 0), 5));
    ASSERT_TRUE(cache->RecordNoThumbnail(u"/song.MIDI", At(1, 0, 0), 5));
    // Both values start out different from an empty result. The lookup succeeds with usable at 0,
    // which tells a source known to have no thumbnail from one that is unknown.
    WCHAR path[MAX_PATH] = {u'x', 0};
    BYTE usable = 1;
    EXPECT_TRUE(cache->FindThumbnail(u"/song.MIDI", At(1, 0, 0), 5, path, nullptr, &usable));
    EXPECT_EQ(usable, 0);
    EXPECT_FALSE(cache->FindThumbnail(u"/song.MIDI", At(1, 0, 0), 6, path, nullptr, nullptr));
}

TEST_F(ThumbnailCache, ARowWhoseFileIsGoneIsForgotten)
{
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    const std::string saved = Save(*cache, u"/p.jpg", At(10, 0, 0), 100);
    std::filesystem::remove(saved);
    // The row still matches in name, time and size, so only a look at the disk can tell that the
    // picture is gone. The failed lookup also removes the album art row.
    EXPECT_FALSE(cache->FindThumbnail(u"/p.jpg", At(10, 0, 0), 100, nullptr, nullptr, nullptr));
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tAlbumArt;"), "0\n");
}

// A cache in the user's data folder is the user's alone, whatever the umask;
// one elsewhere keeps what the umask leaves. The next store of the cache
// (on the connection the first left) makes its folders, and the cache folder
// itself, that went meanwhile again, in the same modes.
TEST_F(ThumbnailCache, PicturesAndTheirFoldersTakeTheModesOfTheCachesPlace)
{
    // With a umask of 0 the modes on disk are exactly those the store asked for. The umask belongs
    // to the whole process, so the destructor puts it back even when an ASSERT leaves the test
    // early.
    struct OpenUmask
    {
        mode_t before = umask(0);
        ~OpenUmask() { umask(before); }
    } openUmask;
    const struct
    {
        const char* name;
        std::filesystem::path base;
        mode_t file;
        mode_t folder;
    } cases[] = {
        {"in the data folder", m_root.Root() / "home/.local/share/Corvana/base", 0600, 0700},
        {"elsewhere", m_root.Root() / "elsewhere", 0666, 0777},
    };
    const auto modeOf = [](const std::filesystem::path& path)
    {
        // The word struct is needed because the function stat hides the type of the same name.
        struct stat info
        {
        };
        // The mask keeps the permission bits and drops the file type. The value for a failed stat
        // lies above 07777, so a missing path can't equal any expected mode.
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path cacheFolder = c.base / "ThumbCache";
        for (const char* store : {"first", "next"})
        {
            SCOPED_TRACE(store);
            CThumbnailStorekeep cache(platform::fs::WideFromPath(c.base).c_str());
            ASSERT_TRUE(cache.Init());
            const std::filesystem::path saved = Save(cache, u"/p.jpg", At(10, 0, 0), 100);
            ASSERT_FALSE(saved.empty());
            EXPECT_EQ(modeOf(saved), c.file);
            EXPECT_EQ(modeOf(saved.parent_path()), c.folder);
            EXPECT_EQ(modeOf(saved.parent_path().parent_path()), c.folder);
            EXPECT_EQ(modeOf(cacheFolder), c.folder);
            // Only the pictures' folder goes; the database lies beside it and stays. The second
            // round therefore meets a row whose picture and folders are missing, and has to make
            // all of them again.
            std::filesystem::remove_all(cacheFolder);
        }
    }
}

TEST_F(ThumbnailCache, AnAlbumArtNameWithFoldersDeletesNothingOutsideTheCache)
{
    const std::filesystem::path victim = m_root.Root() / "victim.jpg";
    std::ofstream(victim) << "keep me";
    // The name in the row climbs out of its folder with "..", so it must not be used as a path to
    // delete. The row's time is an hour off the one saved below, so its thumbnail is due for
    // replacement.
    MakeFile("INSERT INTO tAlbumArt(albumArtID, albumArtGUID, extractFrom) VALUES(5, "
             "'../../../victim.jpg', 1);"
             "INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, albumArtID, setAlbumArt) "
             "VALUES('/p.jpg', '2010-05-01 09:00:00', '100', 5, '1');");
    auto cache = Open();
    ASSERT_NE(cache, nullptr);
    Save(*cache, u"/p.jpg", At(10, 0, 0), 100);
    EXPECT_TRUE(std::filesystem::exists(victim));
}

// One case of a database whose version can't be accepted: change is SQL run after the current
// version row is in place. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct Rebuilt
{
    const char* name;
    const char* change;
};

class RebuiltCache : public ThumbnailCache, public ::testing::WithParamInterface<Rebuilt>
{
};

TEST_P(RebuiltCache, IsRebuiltWithOneVersionRow)
{
    MakeFile(std::string("INSERT INTO tFile(filePath, fileModifyTime, fileSizeL) VALUES('/old', "
                         "'2010-05-01 12:00:00', '1');") +
             GetParam().change);
    ASSERT_NE(Open(), nullptr);
    // Exactly one line must come back, so a rebuild that adds its version row without clearing the
    // old one fails too.
    EXPECT_EQ(Sqlite(File(), "SELECT VerString FROM tVer;"), "20100930\n");
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, RebuiltCache,
                         ::testing::Values(Rebuilt{"OlderVersion",
                                                   "UPDATE tVer SET VerString = '20090101';"},
                                           Rebuilt{"NoVersionRow", "DELETE FROM tVer;"}),
                         [](const ::testing::TestParamInfo<Rebuilt>& info)
                         { return info.param.name; });

TEST_F(ThumbnailCache, TheCurrentVersionKeepsTheMetadataServicesRows)
{
    // The counterpart of the rebuild tests: with the version row left alone the data must survive.
    // The time is in the full form, so the clean-up on first opening has no claim on the row
    // either.
    MakeFile("INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, setMetadata) VALUES('/kept', "
             "'2010-05-01 12:00:00.0000000', '1', '1');");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT filePath FROM tFile;"), "/kept\n");
}

TEST_F(ThumbnailCache, ALockedDatabaseFailsInitAndKeepsEveryRow)
{
    // The first round would open normally without the lock, and the second would be rebuilt. In
    // the second, taking a busy database for an outdated one would cost every row.
    for (const char* change : {"", "UPDATE tVer SET VerString = '20090101';"})
    {
        SCOPED_TRACE(change);
        std::filesystem::remove_all(Base());
        MakeFile(std::string("INSERT INTO tFile(filePath, fileModifyTime, fileSizeL, setMetadata) "
                             "VALUES('/kept', '2010-05-01 12:00:00', '1', '1');") +
                 change);
        const std::string before = Sqlite(File(), ".dump");
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(File().string().c_str(), &other), SQLITE_OK);
        // An exclusive transaction on a second connection locks the file, even though both
        // connections are in the same process.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(Open(), nullptr);
        // The lock has to be gone before the dump below, as the helper opens the file with a
        // connection of its own.
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(Sqlite(File(), ".dump"), before);
    }
}

// Someone's file at the database's place fails Init and keeps every byte.
TEST_F(ThumbnailCache, AFileThatIsNotTheServicesFailsInitAndIsKept)
{
    std::filesystem::create_directories(File().parent_path());
    // Reads the file afresh on each call, so the result before and after an open can be compared
    // byte for byte.
    const auto bytes = [this]
    {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The stream is a temporary, so the text is flushed and the file closed before the store opens
    // it.
    std::ofstream(File()) << "this is a text file of someone's, not a database at all";
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(bytes(), "this is a text file of someone's, not a database at all");

    std::filesystem::remove(File());
    // This one is a valid SQLite database, so it can be told from the service's own only by its
    // tables. The byte comparison also catches changes a SELECT wouldn't show, such as a new
    // user_version in the header.
    ASSERT_EQ(Sqlite(File(), "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                             "INSERT INTO notes(body) VALUES('keep me');"),
              "");
    const std::string before = bytes();
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(Sqlite(File(), "SELECT body FROM notes;"), "keep me\n");
}

// A closed store's connection serves the next store of the file only while
// the file at the path is the one it opened.
TEST_F(ThumbnailCache, ANextStoreMeetsTheFileNowAtThePath)
{
    {
        auto first = Open();
        ASSERT_NE(first, nullptr);
        Save(*first, u"/Pictures/a.jpg", At(12, 0, 0), 4096);
    }
    {
        auto again = Open();
        ASSERT_NE(again, nullptr);
        WCHAR path[MAX_PATH] = {};
        EXPECT_TRUE(
            again->FindThumbnail(u"/Pictures/a.jpg", At(12, 0, 0), 4096, path, nullptr, nullptr));
    }

    // Deleted with its folder: the next store makes a new file and writes there.
    std::filesystem::remove_all(Base());
    {
        auto fresh = Open();
        ASSERT_NE(fresh, nullptr);
        // On Linux a deleted file can still be written through an open handle. If the old
        // connection were used again, this row would go to a file without a name, so the check
        // below reads by path.
        Save(*fresh, u"/Pictures/b.jpg", At(12, 0, 0), 4096);
    }
    EXPECT_EQ(Sqlite(File(), "SELECT filePath FROM tFile;"), "/Pictures/b.jpg\n");

    // Replaced by someone's database: the next store refuses it and leaves it be.
    std::filesystem::remove(File());
    ASSERT_EQ(Sqlite(File(), "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                             "INSERT INTO notes(body) VALUES('keep me');"),
              "");
    // Here the folder stays and only the file is another one, so checking that a database exists
    // at the path isn't enough to keep the old connection.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT body FROM notes;"), "keep me\n");
}
// A closed store's connection skips the schema checks only while no other
// connection wrote the file: a version changed meanwhile is still rebuilt.
TEST_F(ThumbnailCache, ANextStoreChecksTheSchemaAgainAfterAnotherWriter)
{
    {
        auto first = Open();
        ASSERT_NE(first, nullptr);
        Save(*first, u"/Pictures/a.jpg", At(12, 0, 0), 4096);
    }
    {
        auto unchanged = Open();
        ASSERT_NE(unchanged, nullptr);
        WCHAR path[MAX_PATH] = {};
        // The lookup shows that a store opened with nothing changed in between still works on the
        // earlier rows.
        EXPECT_TRUE(unchanged->FindThumbnail(u"/Pictures/a.jpg", At(12, 0, 0), 4096, path, nullptr,
                                             nullptr));
    }
    // The helper writes over its own connection, which makes it the other writer. The file at the
    // path stays the same one, so the change can be noticed only from the database itself.
    ASSERT_EQ(Sqlite(File(), "UPDATE tVer SET VerString = '20090101';"), "");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Sqlite(File(), "SELECT VerString FROM tVer;"), "20100930\n");
    // The row of a.jpg is gone, so the tables were really rebuilt and not just given the current
    // version again.
    EXPECT_EQ(Sqlite(File(), "SELECT count(*) FROM tFile;"), "0\n");
}
} // namespace
