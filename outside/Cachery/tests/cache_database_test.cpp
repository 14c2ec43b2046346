/*
 * Runs the cache library's calls against real SQLite files in a scratch directory and checks the
 * results through the library and, where the stored form matters, through separate SQLite
 * connections. Fixture tests start from a freshly created database: they fill it with Add, then
 * read it back with Known, Scan and OldItems. Tests of a refresh pass first store the pass start
 * with StartPass, then run a step between TransactionBegin and TransactionCommit. Inside such a
 * step a lookup is not neutral: an entry that was looked up or written counts as seen, and
 * RemoveOldItems spares it. Moving a Known call into or out of a step can therefore change what a
 * test proves.
 */
#include "outside/Cachery/CacheSeenIds.h"
#include "outside/Cachery/Cachery.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"
#include "testing/sqlite_log.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using platform::base::Utf8ToUtf16;

// The key is read under HKEY_CURRENT_USER, the same root that the test hands to AddCDBPath. If the
// two differed, the test would find no values at all.
constexpr char16_t kDatabaseListKey[] = u"SOFTWARE\\Corvana\\Corvana tessaly\\FileCDBPaths";

// Copies without a bounds check and adds the terminator itself, so the field must hold text.size()
// + 1 characters. The longest text for a field of kCacheItemTextLength is thus one character
// shorter than that.
void Put(WCHAR* field, std::u16string_view text)
{
    std::copy(text.begin(), text.end(), field);
    field[text.size()] = 0;
}

// Builds a record with just a path, a time and a size. The name and the texts stay empty, so a
// name that comes back from the database was worked out by the library from the path.
CacheItemRecord Record(std::u16string_view path, UINT32 modified = 7, UINT32 size = 100)
{
    CacheItemRecord record{};
    Put(record.wszPath, path);
    record.dwModifiedLow = modified;
    record.dwSizeLow = size;
    // With -1 everywhere, a number that a test sets itself, such as 42 in slot 3, stands out from
    // both the unset slots and a zeroed record.
    std::fill(std::begin(record.anIntegers), std::end(record.anIntegers), -1);
    return record;
}

// Holds one open handle per test on a file below m_root. TearDown runs before the members are
// destroyed, so the handle is closed before m_root goes.
class CacheDatabaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The apostrophe in the folder name puts the path of the database file itself to the test,
        // not only the paths stored in it.
        m_file = m_root.Root() / "Bob's cache" / "NFileCache.cdb";
        stdfs::create_directories(m_file.parent_path());
        Open();
    }
    // m_db is null here if Open failed, so Destroy has to accept a null handle.
    void TearDown() override { NCacheDBMgt_Destroy(m_db); }

    // Closes the current handle before it opens the file again, so a second call acts as a restart
    // of the program on the same data. On the first call the handle is still null. A filter given
    // here is later read back as the kCacheConfigExtensions setting.
    void Open(const WCHAR* filter = nullptr)
    {
        NCacheDBMgt_Destroy(m_db);
        m_db = NCacheDBMgt_Create(Utf8ToUtf16(m_file.string()).c_str(), filter);
        // A failure here in SetUp keeps the test body from running. In a call from a test body the
        // assertion leaves only this helper, and the test goes on.
        ASSERT_NE(m_db, nullptr);
    }
    // Gives the form with a trailing separator, which is how the library reports folders. It takes
    // UTF-8, so names with half a surrogate pair have to be appended to its result as UTF-16.
    std::u16string Folder(std::string_view relative) const
    {
        return Utf8ToUtf16((m_root.Root() / "music" / relative).string()) + u"/";
    }
    // Gives the path without a trailing separator. Tests also use it on folders, to show that the
    // library accepts them in that form.
    std::u16string File(std::string_view relative) const
    {
        return Utf8ToUtf16((m_root.Root() / "music" / relative).string());
    }
    // True only if the call returns 0. An entry that is stored but whose path does not fit the
    // record also gives false, so false does not prove that the row is gone. Inside an open step
    // the lookup marks the entry as seen.
    bool Known(const std::u16string& path)
    {
        CacheItemRecord record{};
        return NCacheDBMgt_ItemGetProperties(m_db, path.c_str(), &record) == 0;
    }
    // The tests pass kind 0 for files, 1 for folders and 3 for folders that a scan with
    // kCacheScanRoots then lists. The entry carries Record's defaults, and the call goes through
    // AddItemToCache, which keeps the properties of an entry already stored.
    void Add(const std::u16string& path, DWORD kind)
    {
        const CacheItemRecord record = Record(path);
        ASSERT_EQ(NCacheDBMgt_AddItemToCache(m_db, &record, kind), 0) << "adding";
    }
    // Every path a scan lists, in order.
    std::vector<std::u16string> Scan(const WCHAR* folder, INT32 mode)
    {
        // A refused scan gives a null handle and so an empty list, the same as a scan that finds
        // nothing. Tests that care about the refusal call ScanStart directly.
        std::vector<std::u16string> paths;
        HCACHESCAN scan = NCacheDBMgt_ScanStart(m_db, folder, mode);
        CacheItemRecord record{};
        while (scan != nullptr && NCacheDBMgt_ScanNext(m_db, scan, &record) == 0)
        {
            // The path is copied out at once, because the next ScanNext fills the same record
            // again.
            paths.emplace_back(record.wszPath);
        }
        NCacheDBMgt_ScanEnd(m_db, scan);
        return paths;
    }
    // The text holds two numbers padded with spaces. They are the same pair, such as 0 and 5, that
    // the tests pass on to RemoveOldItems and UpdateFolderScanTime; a folder covered with that
    // pair is done for this pass.
    void StartPass(const char* text)
    {
        const std::u16string value = Utf8ToUtf16(text);
        ASSERT_TRUE(NCacheDBMgt_SaveConfigValue(m_db, kCacheConfigPassStart, value.c_str()));
    }
    // Takes offers until there are none left. Nothing in the loop updates or covers an item, so it
    // ends only because FindOldItem does not offer the same item twice on this handle.
    std::vector<std::u16string> OldItems(INT32 mode)
    {
        std::vector<std::u16string> found;
        // FindOldItem is told no length, so the buffer has to be ample for any path the test
        // stored.
        std::vector<WCHAR> buffer(3 * MAX_PATH);
        while (NCacheDBMgt_FindOldItem(m_db, buffer.data(), mode))
        {
            found.emplace_back(buffer.data());
        }
        return found;
    }
    // Counts every row written, through a trigger of the test's own.
    int UpdatesCounted()
    {
        sqlite3* db = nullptr;
        // Stays -1 if the file cannot be opened or the table is missing, so a failed read cannot
        // pass for a count of no writes.
        int count = -1;
        sqlite3_open(m_file.c_str(), &db);
        sqlite3_exec(
            db, "SELECT n FROM tTestCount",
            [](void* out, int, char** values, char**)
            {
                *static_cast<int*>(out) = std::stoi(values[0]);
                // Any other value would make sqlite3_exec stop with an error.
                return 0;
            },
            &count, nullptr);
        sqlite3_close(db);
        return count;
    }
    // Puts the counting triggers into the file itself, so they fire for writes made by the
    // library's connection too. SQLite fires an UPDATE trigger for each row the statement touches,
    // even when the new values equal the old ones, which is what lets a test notice a needless
    // write.
    void CountUpdates()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE tTestCount(n INTEGER); INSERT INTO tTestCount VALUES(0);"
                         "CREATE TRIGGER tTestUpdate AFTER UPDATE ON tItem BEGIN"
                         " UPDATE tTestCount SET n = n + 1; END;"
                         "CREATE TRIGGER tTestInsert AFTER INSERT ON tItem BEGIN"
                         " UPDATE tTestCount SET n = n + 1; END;"
                         "CREATE TRIGGER tTestDelete AFTER DELETE ON tItem BEGIN"
                         " UPDATE tTestCount SET n = n + 1; END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }

    // Declared first, so it exists before the other members and is destroyed after them.
    corvana::testing::ScopedRoot m_root;
    stdfs::path m_file;
    HCACHEDB m_db = nullptr;
};

// Names that break SQL built by splicing texts: the library binds them.
const char* const kAwkwardNames[] = {
    "Bob's song.mp3", "it''s.mp3",       "'); DROP TABLE tItem; --.mp3",
    "a\"b'c.mp3",     "Motörhead's.mp3", "%_'.mp3"};

TEST_F(CacheDatabaseTest, NamesWithApostrophesGoThroughEveryCall)
{
    Add(Folder("Bob's"), 3);
    for (const char* name : kAwkwardNames)
    {
        SCOPED_TRACE(name);
        const std::u16string path = File(std::string("Bob's/") + name);
        // The name field is left empty on purpose; the check on wszName below expects the library
        // to take it from the last part of the path.
        CacheItemRecord record = Record(path);
        record.anIntegers[3] = 42;
        Put(record.awszTexts[2], u"Bob's band");
        ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &record, 0), 0);

        CacheItemRecord stored{};
        ASSERT_EQ(NCacheDBMgt_ItemGetProperties(m_db, path.c_str(), &stored), 0);
        EXPECT_EQ(std::u16string(stored.wszName), Utf8ToUtf16(name));
        EXPECT_EQ(stored.anIntegers[3], 42);
        EXPECT_EQ(std::u16string(stored.awszTexts[2]), u"Bob's band");

        const std::u16string renamed = File(std::string("Bob's/new ") + name);
        ASSERT_EQ(NCacheDBMgt_ItemRename(m_db, path.c_str(), 0, renamed.c_str()), 0);
        EXPECT_FALSE(Known(path));
        ASSERT_TRUE(Known(renamed));
        // Listing goes by folder while Known goes by path, so this shows that the renamed entry is
        // still filed under its folder, and there just once.
        const std::vector<std::u16string> listed = Scan(Folder("Bob's").c_str(), kCacheScanFiles);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), renamed), 1);
        ASSERT_EQ(NCacheDBMgt_ItemRemove(m_db, renamed.c_str(), 0), 0);
        EXPECT_FALSE(Known(renamed));
    }
    // These 32 characters fit the buffer of 64 below with room for the terminator.
    const std::u16string value = u"Bob's '); DROP TABLE tConfig; --";
    ASSERT_TRUE(NCacheDBMgt_SaveConfigValue(m_db, 9, value.c_str()));
    WCHAR read[64] = {};
    ASSERT_TRUE(NCacheDBMgt_ReadConfigValue(m_db, 9, read));
    EXPECT_EQ(std::u16string(read), value);
    // Some of the names above carry the text of a DROP TABLE statement. That the root is still
    // listed, alone, shows that tItem survived and that no file was left behind.
    EXPECT_EQ(Scan(nullptr, kCacheScanRoots), std::vector<std::u16string>{Folder("Bob's")});
}

// What SQLite itself makes of a UTF-16 text, as UTF-8 bytes in hex, and of
// those bytes read back as UTF-16: the forms the file held before the
// library converted texts itself.
std::pair<std::string, std::u16string> SqliteForms(std::u16string_view text)
{
    // The memory database uses SQLite's default encoding, UTF-8, so the bound UTF-16 text is
    // converted once on the way in and once more when it is read as UTF-16. If the step fails,
    // both strings stay empty.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* hex = nullptr;
    sqlite3_prepare_v2(db, "SELECT hex(?1), CAST(?1 AS TEXT)", -1, &hex, nullptr);
    // The length is given in bytes, two per character, because a string_view need not end in a
    // terminator.
    sqlite3_bind_text16(hex, 1, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    std::pair<std::string, std::u16string> forms;
    if (sqlite3_step(hex) == SQLITE_ROW)
    {
        forms.first = reinterpret_cast<const char*>(sqlite3_column_text(hex, 0));
        const auto* back = static_cast<const char16_t*>(sqlite3_column_text16(hex, 1));
        // The size comes in bytes as well: a text of 9 UTF-16 units reports 18, and half of that
        // is the length to copy.
        forms.second.assign(back, static_cast<std::size_t>(sqlite3_column_bytes16(hex, 1)) / 2);
    }
    sqlite3_finalize(hex);
    sqlite3_close(db);
    return forms;
}

// Paths are converted to the file's UTF-8 once by the library: the stored
// bytes of path, folder and name, and what comes back, stay SQLite's own,
// also for texts that are not valid UTF-16 (which SQLite's conversion
// does not give back as they were).
TEST_F(CacheDatabaseTest, TextsAreStoredAndReadAsSqliteConvertsThem)
{
    // The last three names hold half a surrogate pair: a high half before a letter, a low half
    // after one, and a high half at the very end. A hex escape swallows every hex digit that
    // follows it, so the next character must not be one; the x and the dot here end it.
    const std::u16string kNames[] = {
        u"plain.mp3",   u"Motörhead.mp3", u"音楽 ♫.wma", u"\U0001F3B5 tune.mp3",
        u"\xD83Dx.mp3", u"x\xDE00.mp3",   u"end\xD83D",
    };
    Add(Folder("Ünïcode"), 3);
    for (const std::u16string& name : kNames)
    {
        // Joined as UTF-16 rather than through File, since UTF-8 has no valid form for half a
        // pair.
        const std::u16string path = Folder("Ünïcode") + name;
        SCOPED_TRACE(platform::base::Utf16ToUtf8(path));
        const CacheItemRecord record = Record(path);
        ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &record, 0), 0);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* row = nullptr;
        // The row with the highest id is the one just appended. It is read over a connection of
        // its own, so the bytes are seen as stored and not as the library would convert them.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT hex(path), hex(parent), hex(name) FROM tItem"
                                     " ORDER BY id DESC LIMIT 1",
                                     -1, &row, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
        const auto column = [&](int i)
        { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, i))); };
        EXPECT_EQ(column(0), SqliteForms(path).first);
        // The parent is stored with its trailing separator.
        EXPECT_EQ(column(1), SqliteForms(Folder("Ünïcode")).first);
        EXPECT_EQ(column(2), SqliteForms(name).first);
        // A connection with an unfinished statement refuses to close, so the statement goes first.
        sqlite3_finalize(row);
        sqlite3_close(db);

        // The list holds the text after its trip through UTF-8, which for the broken names differs
        // from the path given. The lookup below still succeeds with the given path, because it is
        // converted to the same bytes.
        EXPECT_EQ(Scan(Folder("Ünïcode").c_str(), kCacheScanFiles),
                  std::vector<std::u16string>{SqliteForms(path).second});
        EXPECT_TRUE(Known(path)) << "found by the path it was given";
        // Leaves the folder empty for the next name, whose scan must list exactly one file.
        ASSERT_EQ(NCacheDBMgt_ItemRemove(m_db, path.c_str(), 0), 0);
    }
}

TEST_F(CacheDatabaseTest, FoldersAreFoundWithOrWithoutTheirSeparator)
{
    // Added without the separator, yet the record read back carries it, as the comparison with
    // Folder("a") shows.
    Add(File("a"), 1);
    EXPECT_TRUE(Known(Folder("a")));
    EXPECT_TRUE(Known(File("a")));
    CacheItemRecord record{};
    ASSERT_EQ(NCacheDBMgt_ItemGetProperties(m_db, File("a").c_str(), &record), 0);
    EXPECT_EQ(std::u16string(record.wszPath), Folder("a"));
    // The lowest flag bit marks a folder.
    EXPECT_EQ(record.dwFlags & 1, 1u);
    EXPECT_FALSE(Known(File("A"))) << "letter case counts, as in the file system";
}

TEST_F(CacheDatabaseTest, RenamingAFolderMovesWhatIsBelowItAndNothingElse)
{
    // The folder "ab" begins with the same letter as "a" but does not lie below it. A match on the
    // bare prefix, without the separator, would wrongly move "ab/3.mp3" as well.
    for (const char* folder : {"a", "a/b", "ab"})
    {
        Add(Folder(folder), 1);
    }
    for (const char* file : {"a/1.mp3", "a/b/2.mp3", "ab/3.mp3"})
    {
        Add(File(file), 0);
    }
    // The old path has its separator and the new one has none; both forms must work in one call.
    ASSERT_EQ(NCacheDBMgt_ItemRename(m_db, Folder("a").c_str(), 1, File("z").c_str()), 0);
    for (const char* moved : {"z/1.mp3", "z/b/2.mp3", "ab/3.mp3"})
    {
        EXPECT_TRUE(Known(File(moved))) << moved;
    }
    for (const char* gone : {"a/1.mp3", "a/b/2.mp3"})
    {
        EXPECT_FALSE(Known(File(gone))) << gone;
    }
    // A moved file has to be found through its new folder too, not only by its full path.
    EXPECT_EQ(Scan(Folder("z/b").c_str(), kCacheScanFiles),
              std::vector<std::u16string>{File("z/b/2.mp3")});

    // A name alone renames within the folder; a taken path is refused.
    ASSERT_EQ(NCacheDBMgt_ItemRename(m_db, File("z/1.mp3").c_str(), 0, u"one.mp3"), 0);
    EXPECT_TRUE(Known(File("z/one.mp3")));
    EXPECT_NE(NCacheDBMgt_ItemRename(m_db, Folder("z").c_str(), 1, Folder("ab").c_str()), 0);
    EXPECT_TRUE(Known(File("ab/3.mp3")));
    EXPECT_TRUE(Known(File("z/one.mp3")));
}

TEST_F(CacheDatabaseTest, RemovingAFolderTakesItsTreeAndSparesItsNamesakes)
{
    for (const char* folder : {"a", "a/b", "ab"})
    {
        Add(Folder(folder), 1);
    }
    for (const char* file : {"a/b/2.mp3", "ab/3.mp3"})
    {
        Add(File(file), 0);
    }
    // The call reports success although nothing matched: a folder is left in place when only files
    // are asked for.
    EXPECT_EQ(NCacheDBMgt_ItemRemove(m_db, Folder("a").c_str(), 0), 0)
        << "kind 0 removes files only";
    EXPECT_TRUE(Known(File("a/b/2.mp3")));
    EXPECT_EQ(NCacheDBMgt_RemoveItemsFromCache(m_db, File("a").c_str(), 1), 0);
    EXPECT_FALSE(Known(File("a/b/2.mp3")));
    EXPECT_FALSE(Known(Folder("a/b")));
    EXPECT_TRUE(Known(File("ab/3.mp3")));
    // Removing an entry that does not exist counts as success, so callers need not look it up
    // first.
    EXPECT_EQ(NCacheDBMgt_ItemRemove(m_db, File("missing.mp3").c_str(), -1), 0);
}

TEST_F(CacheDatabaseTest, AddingAStoredEntryKeepsItsPropertiesAndRootMark)
{
    Add(Folder("root"), 3);
    // Adding the root again with another kind must neither take away its root mark nor list it
    // twice.
    Add(Folder("root"), 2);
    EXPECT_EQ(Scan(nullptr, kCacheScanRoots), std::vector<std::u16string>{Folder("root")});

    CacheItemRecord record = Record(File("root/x.mp3"), 7);
    record.anIntegers[0] = 5;
    ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &record, 0), 0);
    // All integers in this second record are -1. If the add replaced the properties, slot 0 would
    // read -1 rather than 5, while the modified time has to move from 7 to 9.
    CacheItemRecord again = Record(File("root/x.mp3"), 9);
    ASSERT_EQ(NCacheDBMgt_AddItemToCache(m_db, &again, 0), 0);
    CacheItemRecord stored{};
    ASSERT_EQ(NCacheDBMgt_ItemGetProperties(m_db, File("root/x.mp3").c_str(), &stored), 0);
    EXPECT_EQ(stored.anIntegers[0], 5);
    EXPECT_EQ(stored.dwModifiedLow, 9u);
}

TEST_F(CacheDatabaseTest, ExtendedAppendsKeepThePathCallersShow)
{
    CacheItemRecord record = Record(File("x.mp3"));
    // For the extended append the name field carries the path to show. It comes back through the
    // last argument of ScanNextEx, while wszName then holds the plain name taken from the real
    // path.
    Put(record.wszName, u"Phone/Bob's/x.mp3");
    ASSERT_EQ(NCacheDBMgt_AppendItemToCacheEx(m_db, &record, 0), 0);
    HCACHESCAN scan = NCacheDBMgt_ScanStart(m_db, nullptr, kCacheScanFiles);
    ASSERT_NE(scan, nullptr);
    CacheItemRecord listed{};
    WCHAR shown[MAX_PATH] = {};
    ASSERT_EQ(NCacheDBMgt_ScanNextEx(m_db, scan, &listed, shown), 0);
    EXPECT_EQ(std::u16string(shown), u"Phone/Bob's/x.mp3");
    EXPECT_EQ(std::u16string(listed.wszName), u"x.mp3");
    EXPECT_NE(NCacheDBMgt_ScanNextEx(m_db, scan, &listed, shown), 0);
    NCacheDBMgt_ScanEnd(m_db, scan);
}

TEST_F(CacheDatabaseTest, APassOffersEachFolderOnceAndDropsWhatItDidNotSee)
{
    Add(Folder("root"), 3);
    Add(Folder("root/gone"), 1);
    Add(Folder("root/gone/deep"), 1);
    Add(File("root/kept.mp3"), 0);
    Add(File("root/gone.mp3"), 0);
    // The second number has to equal the one passed to the calls of the step below, or the folder
    // would not count as covered by this pass.
    StartPass("               0       123456789");

    WCHAR folder[MAX_PATH] = {};
    ASSERT_TRUE(NCacheDBMgt_FindOldItem(m_db, folder, 1));
    ASSERT_EQ(std::u16string(folder), Folder("root"));
    // One refresh step: the kept file and a new sub-folder are seen.
    ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
    EXPECT_FALSE(NCacheDBMgt_TransactionBegin(m_db)) << "one transaction at a time";
    // More than a check: this lookup is what marks the file as seen. Without it RemoveOldItems
    // would drop "kept.mp3" along with "gone.mp3".
    EXPECT_TRUE(Known(File("root/kept.mp3")));
    // The new folder needs no lookup, since being written in the step counts as seen.
    const CacheItemRecord added = Record(Folder("root/new"));
    ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &added, 1), 0);
    ASSERT_EQ(NCacheDBMgt_RemoveOldItems(m_db, folder, 0, 123456789), 0);
    ASSERT_EQ(NCacheDBMgt_ItemRemoveEx(m_db, folder, 1), 0);
    // Covers the folder in the same transaction as the removals, so a commit stores both or
    // neither.
    ASSERT_EQ(NCacheDBMgt_UpdateFolderScanTime(m_db, folder, 0, 123456789), 0);
    ASSERT_TRUE(NCacheDBMgt_TransactionCommit(m_db));

    EXPECT_TRUE(Known(Folder("root"))) << "the refreshed folder stays";
    EXPECT_TRUE(Known(File("root/kept.mp3")));
    EXPECT_FALSE(Known(File("root/gone.mp3")));
    EXPECT_FALSE(Known(Folder("root/gone/deep"))) << "a vanished folder goes with its tree";
    // The root is covered, so only the new folder is still waiting for its turn. The same folder
    // is offered again after the reopening below, so an offer alone is not kept in the file.
    EXPECT_EQ(OldItems(1), std::vector<std::u16string>{Folder("root/new")});

    // After a restart the pass goes on from the setting: the covered folder
    // is not offered again.
    Open();
    EXPECT_EQ(OldItems(1), std::vector<std::u16string>{Folder("root/new")});
    // The root was covered with 123456789, which is not the number of this new pass, so it is due
    // again.
    StartPass("               0       123456790");
    EXPECT_EQ(OldItems(1), (std::vector<std::u16string>{Folder("root"), Folder("root/new")}));
}

// A step's removal in a folder the file has never held as well as in one it
// knows: what the step neither looked up nor wrote goes, however it came in.
TEST_F(CacheDatabaseTest, ARefreshStepDropsEveryEntryItDidNotSee)
{
    struct Case
    {
        const char* name;
        // Leaves the folder's entry "x.mp3" as the case has it, and a
        // transaction open for the step.
        std::function<void(const std::u16string& folder)> arrange;
        // Whether "x.mp3" must still be there once the step has been committed.
        bool kept;
    };
    const Case kCases[] = {
        {"written in the step, in a folder new to the file",
         [this](const std::u16string& folder)
         {
             // The transaction opens before the entries are written, so the writes belong to the
             // step.
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
             Add(folder, 1);
             Add(folder + u"x.mp3", 0);
         },
         true},
        {"looked up in the step, in a folder the file knows",
         [this](const std::u16string& folder)
         {
             // Both entries are written before the step opens, so only the lookup inside it can
             // save the file. The next case is the same without the lookup, and there the file
             // goes.
             Add(folder, 1);
             Add(folder + u"x.mp3", 0);
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
             EXPECT_TRUE(Known(folder + u"x.mp3"));
         },
         true},
        {"left in a folder the file knows",
         [this](const std::u16string& folder)
         {
             Add(folder, 1);
             Add(folder + u"x.mp3", 0);
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
         },
         false},
        {"left without its folder, which the step enters anew",
         [this](const std::u16string& folder)
         {
             // The file comes first and its folder only inside the step, so a folder that is new
             // to the database may still have older entries below it.
             Add(folder + u"x.mp3", 0);
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
             Add(folder, 1);
         },
         false},
        {"added by another writer after an earlier step entered the folder",
         [this](const std::u16string& folder)
         {
             // The first step makes this handle the one that entered the folder. The file then
             // arrives through a second handle, so what the first one remembers of its own writes
             // cannot stand in for the contents of the file.
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
             Add(folder, 1);
             ASSERT_TRUE(NCacheDBMgt_TransactionCommit(m_db));
             HCACHEDB other = NCacheDBMgt_Create(Utf8ToUtf16(m_file.string()).c_str(), nullptr);
             ASSERT_NE(other, nullptr);
             const CacheItemRecord record = Record(folder + u"x.mp3");
             EXPECT_EQ(NCacheDBMgt_AddItemToCache(other, &record, 0), 0);
             NCacheDBMgt_Destroy(other);
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
         },
         false},
        {"written before the pass began again within the step",
         [this](const std::u16string& folder)
         {
             ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
             Add(folder, 1);
             Add(folder + u"x.mp3", 0);
             // A new pass start, even in the middle of a transaction, ends what counted as seen
             // before it: the file written two lines earlier is dropped.
             StartPass("               0               6");
         },
         false},
    };
    int number = 0;
    for (const Case& one : kCases)
    {
        SCOPED_TRACE(one.name);
        StartPass("               0               5");
        // Each case gets a folder of its own, "case 1" and so on, so what one leaves behind cannot
        // affect the next.
        const std::u16string folder = Folder("case " + std::to_string(++number));
        one.arrange(folder);
        ASSERT_EQ(NCacheDBMgt_RemoveOldItems(m_db, folder.c_str(), 0, 5), 0);
        ASSERT_TRUE(NCacheDBMgt_TransactionCommit(m_db));
        // Looked up only after the commit; a lookup before the removal would itself mark the file
        // as seen.
        EXPECT_EQ(Known(folder + u"x.mp3"), one.kept);
    }
}

TEST_F(CacheDatabaseTest, AHiddenFolderIsDroppedWhenItsTurnComes)
{
    Add(Folder("root"), 3);
    Add(Folder("root/.hidden"), 1);
    Add(File("root/.hidden/x.mp3"), 0);
    StartPass("               0               5");
    // Called outside a transaction and for a folder that was never offered. The file below it goes
    // too, and afterwards only the root is left to offer.
    ASSERT_EQ(NCacheDBMgt_ItemRemoveEx(m_db, Folder("root/.hidden").c_str(), 1), 0);
    EXPECT_FALSE(Known(File("root/.hidden/x.mp3")));
    EXPECT_EQ(OldItems(1), std::vector<std::u16string>{Folder("root")});
}

TEST_F(CacheDatabaseTest, FilesOutsideCoveredFoldersAreOfferedOncePerPass)
{
    Add(Folder("root"), 3);
    Add(File("root/in.mp3"), 0);
    // Its folder is never added, so no folder's turn in the pass would reach this file.
    Add(File("elsewhere/out.mp3"), 0);
    StartPass("               0               5");
    // Covering the root takes "in.mp3" out of the offers, which leaves the one outside.
    ASSERT_EQ(NCacheDBMgt_UpdateFolderScanTime(m_db, Folder("root").c_str(), 0, 5), 0);
    WCHAR path[3 * MAX_PATH] = {};
    ASSERT_TRUE(NCacheDBMgt_FindOldItem(m_db, path, 0));
    EXPECT_EQ(std::u16string(path), File("elsewhere/out.mp3"));
    CacheItemRecord record = Record(path);
    ASSERT_EQ(NCacheDBMgt_ItemSetProperties(m_db, path, &record), 0);
    EXPECT_FALSE(NCacheDBMgt_FindOldItem(m_db, path, 0));
}

// Within a refresh step the old files are found folder by folder: each one
// once, whatever its folder is called (also a name SQLite's conversion does
// not give back as it was), and none of a folder the pass covered.
TEST_F(CacheDatabaseTest, WithinAStepEachOldFileIsOfferedOnce)
{
    // As text, "a b/" sorts before "a/", because a space comes before a slash, although "a" sorts
    // before "a b". Walking the folders in order must neither skip nor repeat any of them for that
    // reason.
    const std::u16string kNames[] = {u"a", u"a b", u"Ünï", u"x\xD83Dy", u"end\xDE00", u"z"};
    StartPass("               0               5");
    std::vector<std::u16string> expected;
    // Folders with an even index are covered below and those with an odd one are not. So "a b",
    // the one with the half pair inside, and "z" give two files each; with the orphan that makes
    // seven expected offers.
    for (std::size_t i = 0; i < std::size(kNames); ++i)
    {
        const std::u16string folder = Folder("") + kNames[i] + u"/";
        Add(folder, 1);
        for (const char16_t* file : {u"1.mp3", u"2.mp3"})
        {
            Add(folder + file, 0);
            if (i % 2 == 1)
            {
                // Offers are read back from the database, so the expected text is the converted
                // one.
                expected.push_back(SqliteForms(folder + file).second);
            }
        }
        if (i % 2 == 0)
        {
            ASSERT_EQ(NCacheDBMgt_UpdateFolderScanTime(m_db, folder.c_str(), 0, 5), 0);
        }
    }
    Add(File("nowhere/orphan.mp3"), 0);
    expected.push_back(File("nowhere/orphan.mp3"));
    // Asking inside an open transaction is the case under test; the other tests here call OldItems
    // outside one.
    ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
    std::vector<std::u16string> offered = OldItems(0);
    ASSERT_TRUE(NCacheDBMgt_TransactionCommit(m_db));
    // The order of the offers is left open, but comparing whole sorted lists still catches a file
    // offered twice.
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
}

// Ids past the range kept as bits, and below it, are kept all the same.
TEST(CacheSeenIds, KeepsEveryIdItWasGivenUntilCleared)
{
    // The values sit on both sides of 2^26 and include one far above it and one below zero, so
    // both ways of keeping an id are used.
    const INT64 kIds[] = {0, 1, 5, 4096, (INT64{1} << 26) - 1, INT64{1} << 26, INT64{1} << 40, -3};
    Cachery::CSeenIds seen;
    for (const INT64 id : kIds)
    {
        seen.Insert(id);
    }
    for (const INT64 id : kIds)
    {
        EXPECT_TRUE(seen.Contains(id)) << id;
        // The step is 2 because id + 1 would hit other members of the list: 0 + 1 is 1, and 2^26 -
        // 1 + 1 is 2^26.
        EXPECT_FALSE(seen.Contains(id + 2)) << id + 2;
    }
    seen.Clear();
    for (const INT64 id : kIds)
    {
        EXPECT_FALSE(seen.Contains(id)) << id;
    }
}

TEST_F(CacheDatabaseTest, AnUnchangedEntryIsNotWritten)
{
    Add(Folder("root"), 3);
    CacheItemRecord record = Record(File("root/x.mp3"));
    record.anIntegers[1] = 3;
    ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &record, 0), 0);
    // The handle is closed while the triggers go in, and the new one starts without any memory of
    // the entry. It has to find out from the file that nothing changed. The pointer is cleared
    // because Open destroys whatever m_db holds.
    NCacheDBMgt_Destroy(m_db);
    m_db = nullptr;
    CountUpdates();
    Open();
    for (int round = 0; round < 3; ++round)
    {
        // A copy is passed, so that the record stays as it was appended whatever the call does
        // with its argument.
        CacheItemRecord same = record;
        ASSERT_EQ(NCacheDBMgt_ItemSetProperties(m_db, same.wszPath, &same), 0);
        ASSERT_EQ(NCacheDBMgt_AddItemToCache(m_db, &record, 0), 0);
        ASSERT_EQ(NCacheDBMgt_UpdateFolderScanTime(m_db, Folder("root").c_str(), 0, 5), 0);
    }
    // Three rounds make nine calls. Only the first scan time differs from what is stored; the
    // other eight must not touch a row.
    EXPECT_EQ(UpdatesCounted(), 1) << "only the folder's first scan time is written";
    record.dwModifiedLow = 99;
    ASSERT_EQ(NCacheDBMgt_ItemSetProperties(m_db, record.wszPath, &record), 0);
    EXPECT_EQ(UpdatesCounted(), 2);
}

TEST_F(CacheDatabaseTest, ARolledBackStepLeavesNothing)
{
    ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
    Add(File("x.mp3"), 0);
    NCacheDBMgt_TransactionRollback(m_db);
    EXPECT_FALSE(Known(File("x.mp3")));
    // The rollback has already closed the transaction, so a commit has nothing to work on and must
    // say so.
    EXPECT_FALSE(NCacheDBMgt_TransactionCommit(m_db)) << "no transaction is open";
}

// A refresh that writes a large tree does not wait for the log to be copied
// back into the file; it is copied all the same, and nothing is lost.
TEST_F(CacheDatabaseTest, TheLogIsCopiedBackBesideTheWrites)
{
    constexpr int kFiles = 5000; // about 40 MiB with their texts: past the 32 MiB mark
    Add(Folder("big"), 3);
    ASSERT_TRUE(NCacheDBMgt_TransactionBegin(m_db));
    for (int i = 0; i < kFiles; ++i)
    {
        CacheItemRecord record = Record(File("big/" + std::to_string(i) + ".mp3"));
        // Each text is filled to the last character its field can hold, to make the rows as large
        // as possible.
        for (auto& text : record.awszTexts)
        {
            Put(text, std::u16string(kCacheItemTextLength - 1, u'a' + i % 26));
        }
        ASSERT_EQ(NCacheDBMgt_AppendItemToCache(m_db, &record, 0), 0);
    }
    ASSERT_TRUE(NCacheDBMgt_TransactionCommit(m_db));
    const UINT32 written = corvana::testing::LogStateOf(m_file).frames;
    // Makes sure the log really grew large; with a short one the wait below would prove nothing.
    ASSERT_GE(written, 2048u);
    auto copied = [&] { return corvana::testing::LogStateOf(m_file).copied; };
    // Waits at most 3000 times 10 ms, about 30 seconds, and stops as soon as the log is copied. No
    // call is made on m_db meanwhile, so the copying must go on without one.
    for (int i = 0; i < 3000 && copied() < written; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(copied(), written);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_file.c_str(), &db), SQLITE_OK);
    // Counted by a separate connection, with the row of the folder "big" left out by the condition
    // on folder.
    int rows = 0;
    sqlite3_exec(
        db, "SELECT count(*) FROM tItem WHERE folder = 0",
        [](void* out, int, char** values, char**)
        {
            *static_cast<int*>(out) = std::stoi(values[0]);
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(rows, kFiles);
    EXPECT_EQ(Scan(Folder("big").c_str(), kCacheScanFiles).size(),
              static_cast<std::size_t>(kFiles));
}

// A setting too long for the caller's buffer is not read rather than cut:
// a cut extension list would hold an extension that is none.
TEST_F(CacheDatabaseTest, SettingsThatDoNotFitTheCallersBuffersAreNotRead)
{
    const std::u16string longText(600, u'x');
    ASSERT_TRUE(NCacheDBMgt_SaveConfigValue(m_db, kCacheConfigExtensions, longText.c_str()));
    ASSERT_TRUE(NCacheDBMgt_SaveConfigValue(m_db, 7, longText.c_str()));
    // The filler shows how far a call wrote. With 1024 characters even the whole text of 600 would
    // fit, so the refusal cannot come from the real size of this buffer, which the call is not
    // told.
    std::vector<WCHAR> buffer(1024, u'#');
    EXPECT_FALSE(NCacheDBMgt_ReadConfigValue(m_db, kCacheConfigExtensions, buffer.data()));
    EXPECT_EQ(buffer[0], 0);
    std::fill(buffer.begin(), buffer.end(), u'#');
    EXPECT_FALSE(NCacheDBMgt_ReadConfigValue(m_db, 7, buffer.data()));
    EXPECT_EQ(buffer[0], 0);
    // A refusal writes the terminator and nothing after it, so a caller that ignores the result
    // sees an empty text.
    EXPECT_EQ(buffer[1], u'#');
    // A setting that was never saved is reported the same way as one that does not fit.
    EXPECT_FALSE(NCacheDBMgt_ReadConfigValue(m_db, 8, buffer.data()));

    // With the terminator this is 64 characters, the size of the buffer that an earlier test reads
    // into.
    const std::u16string fits(63, u'y');
    ASSERT_TRUE(NCacheDBMgt_SaveConfigValue(m_db, 7, fits.c_str()));
    ASSERT_TRUE(NCacheDBMgt_ReadConfigValue(m_db, 7, buffer.data()));
    EXPECT_EQ(std::u16string(buffer.data()), fits);
    // The filter given on opening takes the place of the overlong list saved above.
    Open(u".mp3;.wma");
    ASSERT_TRUE(NCacheDBMgt_ReadConfigValue(m_db, kCacheConfigExtensions, buffer.data()));
    EXPECT_EQ(std::u16string(buffer.data()), u".mp3;.wma");
}

// A rename can make a path longer than the record's field: that entry is
// neither read nor listed with its path cut, which would name another one.
TEST_F(CacheDatabaseTest, AnEntryWhosePathDoesNotFitTheRecordIsNotOffered)
{
    Add(Folder("a"), 1);
    Add(File("a/1.mp3"), 0);
    Add(File("a/2.mp3"), 0);
    // File("") already ends in a separator, so the folder path comes to MAX_PATH - 8 characters.
    // "/1.mp3" adds 6 and leaves room for the terminator; "/two.mp3" adds 8 and reaches MAX_PATH,
    // which leaves none.
    const std::u16string longFolder = File(std::string(MAX_PATH - 8 - File("").size(), 'n'));
    ASSERT_EQ(NCacheDBMgt_ItemRename(m_db, Folder("a").c_str(), 1, longFolder.c_str()), 0);
    // The rename itself succeeds, since the limit lies in the record and not in the database. Only
    // reading the entry fails, and the scan passes over it.
    ASSERT_EQ(NCacheDBMgt_ItemRename(m_db, (longFolder + u"/2.mp3").c_str(), 0, u"two.mp3"), 0);
    CacheItemRecord record{};
    EXPECT_EQ(NCacheDBMgt_ItemGetProperties(m_db, (longFolder + u"/1.mp3").c_str(), &record), 0);
    EXPECT_EQ(NCacheDBMgt_ItemGetProperties(m_db, (longFolder + u"/two.mp3").c_str(), &record), 1);
    EXPECT_EQ(Scan((longFolder + u"/").c_str(), kCacheScanFiles),
              std::vector<std::u16string>{longFolder + u"/1.mp3"});
}

TEST_F(CacheDatabaseTest, AFileOfAnotherKindIsRefusedAndLeftAlone)
{
    const stdfs::path other = m_root.Root() / "other.cdb";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library opens the file.
    std::ofstream(other) << "not a database";
    EXPECT_EQ(NCacheDBMgt_Create(Utf8ToUtf16(other.string()).c_str(), nullptr), nullptr);
    std::ifstream in(other);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a database");

    sqlite3* db = nullptr;
    // A genuine SQLite file whose tItem has only a path column: being a database with a table of
    // the right name is not enough.
    const stdfs::path foreign = m_root.Root() / "foreign.cdb";
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE tItem(path TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(NCacheDBMgt_Create(Utf8ToUtf16(foreign.string()).c_str(), nullptr), nullptr);
}

// A destroyed database, one never given out, a scan given with another
// database or as a database, and an ended scan are all refused.
TEST_F(CacheDatabaseTest, StaleAndForeignHandlesAreRefused)
{
    Add(File("x.mp3"), 0);
    HCACHEDB gone = NCacheDBMgt_Create(Utf8ToUtf16(m_file.string()).c_str(), nullptr);
    ASSERT_NE(gone, nullptr);
    // This scan is never ended; its database is destroyed first, and the handle must be refused
    // from then on.
    HCACHESCAN goneScan = NCacheDBMgt_ScanStart(gone, nullptr, kCacheScanFiles);
    ASSERT_NE(goneScan, nullptr);
    NCacheDBMgt_Destroy(gone);
    HCACHESCAN scan = NCacheDBMgt_ScanStart(m_db, nullptr, kCacheScanFiles);
    ASSERT_NE(scan, nullptr);
    HCACHESCAN ended = NCacheDBMgt_ScanStart(m_db, nullptr, kCacheScanFiles);
    NCacheDBMgt_ScanEnd(m_db, ended);

    // Its address serves as a handle that the library never gave out.
    int bogus = 0;
    CacheItemRecord record{};
    WCHAR text[64] = {u'#'};
    // The list includes a live scan in the place of a database. Ending it through a refused
    // database, or destroying it as if it were one, must leave it usable, which the last ScanNext
    // of the test confirms.
    for (HCACHEDB db : {gone, static_cast<HCACHEDB>(&bogus), scan, static_cast<HCACHEDB>(nullptr)})
    {
        EXPECT_EQ(NCacheDBMgt_ItemGetProperties(db, File("x.mp3").c_str(), &record), 1);
        EXPECT_EQ(NCacheDBMgt_ScanStart(db, nullptr, kCacheScanFiles), nullptr);
        EXPECT_NE(NCacheDBMgt_ScanNext(db, scan, &record), 0);
        EXPECT_NE(NCacheDBMgt_RemoveItemsFromCache(db, File("x.mp3").c_str(), 0), 0);
        EXPECT_FALSE(NCacheDBMgt_ReadConfigValue(db, 7, text));
        EXPECT_FALSE(NCacheDBMgt_TransactionBegin(db));
        NCacheDBMgt_TransactionRollback(db);
        NCacheDBMgt_ScanEnd(db, scan);
        NCacheDBMgt_Destroy(db);
    }
    for (HCACHESCAN other : {goneScan, ended, static_cast<HCACHESCAN>(&bogus), m_db})
    {
        EXPECT_NE(NCacheDBMgt_ScanNext(m_db, other, &record), 0);
        NCacheDBMgt_ScanEnd(m_db, other);
    }
    // The reads with refused handles have not touched the buffer, unlike a setting that is too
    // long, which empties it.
    EXPECT_EQ(text[0], u'#');
    EXPECT_EQ(NCacheDBMgt_ScanStart(m_db, nullptr, 3), nullptr);
    EXPECT_TRUE(Known(File("x.mp3")));
    ASSERT_EQ(NCacheDBMgt_ScanNext(m_db, scan, &record), 0) << "the live scan still answers";
    EXPECT_EQ(std::u16string(record.wszPath), File("x.mp3"));
    NCacheDBMgt_ScanEnd(m_db, scan);
}

TEST_F(CacheDatabaseTest, TheCacheFileIsListedOnce)
{
    const std::u16string file = Utf8ToUtf16(m_file.string());
    ASSERT_EQ(NCacheDBMgt_AddCDBPath(HKEY_CURRENT_USER, file.c_str()), 0);
    ASSERT_EQ(NCacheDBMgt_AddCDBPath(HKEY_CURRENT_USER, file.c_str()), 0);
    const std::u16string second = Utf8ToUtf16((m_root.Root() / "second.cdb").string());
    ASSERT_EQ(NCacheDBMgt_AddCDBPath(HKEY_CURRENT_USER, second.c_str()), 0);
    HKEY key = nullptr;
    ASSERT_EQ(
        platform::config::RegOpenKeyEx(HKEY_CURRENT_USER, kDatabaseListKey, 0, KEY_READ, &key),
        ERROR_SUCCESS);
    std::vector<std::u16string> listed;
    // A third name is tried as well, so that a repeated path stored under a new number would show
    // up in the list.
    for (const char16_t* name : {u"path1", u"path2", u"path3"})
    {
        WCHAR data[MAX_PATH] = {};
        // Set anew in each round, because the query overwrites it with the size of the value it
        // found.
        DWORD size = sizeof data;
        if (platform::config::RegQueryValueEx(
                key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
        {
            listed.emplace_back(data);
        }
    }
    platform::config::RegCloseKey(key);
    EXPECT_EQ(listed, (std::vector<std::u16string>{file, second}));
}
} // namespace
