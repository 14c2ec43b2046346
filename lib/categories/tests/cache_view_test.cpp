// The file-cache session (".cdb"): its cached view over the cache library,
// the refresh pass against changes made on the disk between passes, and
// the library that shows the database.

#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/tests/shelver_fixture.h"
#include "outside/Cachery/Cachery.h"
#include "platform/base/format.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace shelver_test
{
namespace
{
// The cache library as a second program opens it: by name, from the
// program folder the session loads it from.
struct CacheryApi
{
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the function pointers below are looked up in this module. The name asked for ends in .dll
    // while SetUp copies a .so, so the platform layer has to map one to the other.
    HMODULE hModule = platform::module::LoadLibrary(
        platform::fs::WideFromPath(platform::fs::ProgramFolder() / "Cachery.dll"));
// CACHERY_CALL(Create) declares a member Create that points to NCacheDBMgt_Create. Its type comes
// from the declaration in Cachery.h, so a changed signature there reaches the callers at compile
// time.
#define CACHERY_CALL(name)                                                                         \
    decltype(&NCacheDBMgt_##name) name =                                                           \
        platform::module::GetProc<decltype(&NCacheDBMgt_##name)>(hModule, "NCacheDBMgt_" #name)
    CACHERY_CALL(Create);
    CACHERY_CALL(Destroy);
    CACHERY_CALL(ItemGetProperties);
    CACHERY_CALL(ItemSetProperties);
    CACHERY_CALL(AddItemToCache);
#undef CACHERY_CALL
    ~CacheryApi()
    {
        // The function pointers are dead after this, so a database has to be destroyed before its
        // CacheryApi goes out of scope.
        platform::module::FreeLibrary(hModule);
    }
};

// Works on one cache file from two sides: a session through api, and short connections of the
// helpers' own through CacheryApi or sqlite3. The second kind sees what is committed, not what a
// session still holds in an open transaction, and several tests tell the two states apart that
// way.
class CacheViewTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        // The session loads the cache library from its program folder only.
        const stdfs::path built =
            stdfs::path(platform::module::GetModuleFileName(nullptr)).parent_path();
        // A null module names the running test program, so the library is taken from the folder it
        // was built into. The session gets a copy in its own program folder, which a test can
        // delete to see how a session does without it.
        stdfs::copy_file(built / "Cachery.so", m_root.ProgramFolder() / "Cachery.so");
    }

    void* OpenCache()
    {
        // The last argument makes this a file-cache session. The filter goes by whole extensions
        // without regard to case: a/2.WMA is cached, a/part.mp is not.
        void* session = Open(Music(), Music(), u".mp3;.wma", Lists(), u".cdb");
        // ASSERT_NE cannot stand in a function that returns a value, so the tests check the
        // pointer again before they use it.
        EXPECT_NE(session, nullptr);
        return session;
    }
    stdfs::path CacheFile() const { return m_root.Root() / "lists" / "NFileCache.cdb"; }

    // Runs refresh steps until the pass is complete; the number of steps
    // that refreshed a folder.
    int RunPass(void* session, bool newPass = true)
    {
        int steps = 0;
        // Just the first call may ask for a new pass, as a 1 in later calls would start over each
        // time. With newPass false no call asks for one, and the steps go on where the last pass
        // stopped. For a root with a, b and b/c, four calls answer S_OK, the fifth does not, and
        // the result is 4.
        for (bool first = true; steps < 10000; first = false)
        {
            // Any answer but S_OK ends the count, a failure as well as the end of the pass, so
            // tests compare the number of steps to know how far it got.
            if (api.ScanNextFolderInCache(session, first && newPass ? 1 : 0) != S_OK)
            {
                return steps;
            }
            ++steps;
        }
        ADD_FAILURE() << "the pass does not end";
        return steps;
    }
    // The library's file paths after a reload, as a set.
    std::set<std::u16string> Library(void* session)
    {
        // The reload is part of the answer. A test that must see a change without one reads Paths
        // itself instead. The set also drops order and duplicates, so a file listed twice would
        // not show here.
        api.Update(session, api.GetRootID(session), 1);
        const ItemID library = Child(session, api.GetRootID(session), 0, true);
        const std::vector<std::u16string> paths = Paths(session, library);
        return std::set<std::u16string>(paths.begin(), paths.end());
    }
    std::set<std::u16string> Files(std::initializer_list<const char*> relative) const
    {
        std::set<std::u16string> paths;
        for (const char* path : relative)
        {
            paths.insert(Music(path));
        }
        return paths;
    }
    // Whether the database holds the path, asked while no session has it open.
    bool Cached(const std::string& relative) { return CachedPath(Music(relative)); }
    bool CachedPath(const std::u16string& path)
    {
        // A new connection for each question, so rows in a session's open transaction count as not
        // cached. AnotherChangeCommitsTheStepsBeforeIt relies on this to see when the steps are
        // committed.
        CacheryApi cachery;
        HCACHEDB db = cachery.Create(U16(CacheFile().string()).c_str(), nullptr);
        CacheItemRecord record{};
        // Zero means the path was found. The null check comes first, so a database that did not
        // open is not queried and the answer is false.
        const bool known =
            db != nullptr && cachery.ItemGetProperties(db, path.c_str(), &record) == 0;
        cachery.Destroy(db);
        return known;
    }
    // Stores a metadata value for a cached file, as the media library does.
    void SetMetadata(const std::string& relative, INT32 value)
    {
        CacheryApi cachery;
        HCACHEDB db = cachery.Create(U16(CacheFile().string()).c_str(), nullptr);
        ASSERT_NE(db, nullptr);
        CacheItemRecord record{};
        ASSERT_EQ(cachery.ItemGetProperties(db, Music(relative).c_str(), &record), 0);
        // The record was read whole, and one integer is changed in it. Its other values go back as
        // they were, so the next pass still takes the file for unchanged and leaves the new value
        // alone.
        record.anIntegers[0] = value;
        ASSERT_EQ(cachery.ItemSetProperties(db, Music(relative).c_str(), &record), 0);
        cachery.Destroy(db);
    }
    UINT64 CachedModified(const std::string& relative)
    {
        CacheryApi cachery;
        HCACHEDB db = cachery.Create(U16(CacheFile().string()).c_str(), nullptr);
        CacheItemRecord record{};
        cachery.ItemGetProperties(db, Music(relative).c_str(), &record);
        cachery.Destroy(db);
        // The time is stored in two halves: high 1 and low 2 give 0x100000002. The cast has to
        // come before the shift, since shifting a 32-bit value by 32 is undefined. A record that
        // was not filled in gives 0, which a test can rule out.
        return (static_cast<UINT64>(record.dwModifiedHigh) << 32) | record.dwModifiedLow;
    }
    INT32 Metadata(void* session, const std::string& relative)
    {
        const ItemID library = Child(session, api.GetRootID(session), 0, true);
        for (int i = 0; i < api.GetNum(session, library, 0); ++i)
        {
            const ItemID file = Child(session, library, i);
            // Compares the full path, not the name, so files of the same name in different folders
            // are told apart.
            if (Text(session, file, 3) == Music(relative))
            {
                INT32 value = 0;
                // Attribute 11 is the integer that SetMetadata stores at index 0. It reads -1
                // while no value has been computed.
                api.GetItemAttribute(session, file, 11, &value);
                return value;
            }
        }
        // The failure has to be recorded here, because the 0 returned below could pass for a
        // stored value.
        ADD_FAILURE() << relative << " is not in the library";
        return 0;
    }
    void Touch(const std::string& relative, const std::string& content)
    {
        const stdfs::path path = m_music / relative;
        Make(relative, content);
        // A rewrite soon after the first write can leave the same time stamp on a file system with
        // coarse times. An hour more makes the change visible whatever the resolution.
        stdfs::last_write_time(path, stdfs::last_write_time(path) + std::chrono::hours(1));
    }
    // Counts the file rows written from now on, through a trigger of the test's own.
    void CountFileWrites()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
        // Triggers are stored in the database file, so they also fire for writes the session makes
        // later through its own connection. The condition on folder leaves out folder rows, which
        // a pass may write even when no file changed. The table tItem must exist by now, or the
        // statements fail.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE tTestCount(n INTEGER); INSERT INTO tTestCount VALUES(0);"
                         "CREATE TRIGGER tTestUpdate AFTER UPDATE ON tItem WHEN old.folder = 0"
                         " BEGIN UPDATE tTestCount SET n = n + 1; END;"
                         "CREATE TRIGGER tTestDelete AFTER DELETE ON tItem WHEN old.folder = 0"
                         " BEGIN UPDATE tTestCount SET n = n + 1; END;"
                         "CREATE TRIGGER tTestInsert AFTER INSERT ON tItem WHEN new.folder = 0"
                         " BEGIN UPDATE tTestCount SET n = n + 1; END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    // Makes the database refuse the file's row, through a trigger of the
    // test's own, until AllowFiles.
    void RefuseFile(const std::string& relative)
    {
        // ABORT undoes the refused statement but leaves its transaction open, so whatever else is
        // taken back is the session's doing. Inserts alone are refused: a file that already has a
        // row could still be updated. The path goes into the SQL text as it stands, so it must
        // hold no apostrophe.
        ExecOnCache("CREATE TRIGGER tTestRefuse BEFORE INSERT ON tItem WHEN new.path = '" +
                    PathU8(relative) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // The trigger has one fixed name, so a second file cannot be refused until this has run.
    void AllowFiles() { ExecOnCache("DROP TRIGGER tTestRefuse;"); }
    void ExecOnCache(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CacheFile().c_str(), &db), SQLITE_OK);
        // EXPECT rather than ASSERT, so a failed statement still reaches sqlite3_close. The
        // message is read before that, while the connection exists.
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // A new file's entry as the folder monitor writes it, through a
    // connection of its own; the library's answer.
    INT32 AddAsTheFolderMonitor(const std::string& relative)
    {
        CacheryApi cachery;
        HCACHEDB db = cachery.Create(U16(CacheFile().string()).c_str(), nullptr);
        if (db == nullptr)
        {
            return -1;
        }
        CacheItemRecord record{};
        if (!platform::base::CopyWhole(record.wszPath, kCacheItemTextLength, Music(relative)) ||
            !platform::base::CopyWhole(record.wszName, kCacheItemTextLength,
                                       U16(stdfs::path(relative).filename().string())))
        {
            return -1;
        }
        // The zeroed record would enter 0 as if it were a computed value; -1 is what a file
        // without computed metadata holds.
        std::fill(std::begin(record.anIntegers), std::end(record.anIntegers), -1);
        const INT32 answer = cachery.AddItemToCache(db, &record, 0);
        cachery.Destroy(db);
        return answer;
    }
    int FileWrites()
    {
        sqlite3* db = nullptr;
        // Stays -1 if the query gives no row, for example when the counter table was not made, so
        // that case differs from a true count of 0.
        int count = -1;
        sqlite3_open(CacheFile().c_str(), &db);
        // A lambda without captures converts to the plain function pointer that sqlite3_exec
        // takes, so the count travels through the void pointer. Returning anything but 0 from it
        // would abort the query.
        sqlite3_exec(
            db, "SELECT n FROM tTestCount",
            [](void* out, int, char** values, char**)
            {
                *static_cast<int*>(out) = std::stoi(values[0]);
                return 0;
            },
            &count, nullptr);
        sqlite3_close(db);
        return count;
    }
};

TEST_F(CacheViewTest, APassCachesTheTreeAndTheLibraryShowsIt)
{
    for (const char* file :
         {"a/1.mp3", "a/2.WMA", "a/skip.txt", "a/part.mp", "a/noext", "b/c/3.mp3", ".hidden/4.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    EXPECT_TRUE(Library(session).empty()) << "nothing is cached before the first pass";
    // The disk holds five folders with the root. The hidden one gets no step, so its file cannot
    // enter the cache.
    EXPECT_EQ(RunPass(session), 4) << "the root, a, b and b/c";
    const std::set<std::u16string> expected = Files({"a/1.mp3", "a/2.WMA", "b/c/3.mp3"});
    EXPECT_EQ(Library(session), expected);
    Close(session);
    for (const char* refused : {"a/part.mp", "a/noext", "a/skip.txt", ".hidden/4.mp3"})
    {
        EXPECT_FALSE(Cached(refused)) << refused << ": only whole extensions of the filter";
    }

    // A new session shows the last pass at once, without listing the disk.
    stdfs::remove_all(m_music / "a");
    void* again = OpenCache();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Library(again), expected);
}

TEST_F(CacheViewTest, TheRefreshFollowsChangesMadeBetweenPasses)
{
    for (const char* file : {"keep/same.mp3", "keep/changed.mp3", "keep/gone.mp3", "old/x.mp3",
                             "old/deep/y.mp3", "moved/z.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Close(session);
    // Stored between two sessions, so the next one loads both values and its pass decides which of
    // them survives.
    SetMetadata("keep/same.mp3", 111);
    SetMetadata("keep/changed.mp3", 222);

    Touch("keep/changed.mp3", "longer content");
    stdfs::remove(m_music / "keep" / "gone.mp3");
    stdfs::remove_all(m_music / "old");
    // No one tells the session of this rename. The pass has to find both ends by itself:
    // moved/z.mp3 must go and renamed/z.mp3 must come.
    stdfs::rename(m_music / "moved", m_music / "renamed");
    Make("new/deeper/n.mp3");
    Make("keep/added.wma");

    session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    EXPECT_EQ(Library(session), Files({"keep/same.mp3", "keep/changed.mp3", "keep/added.wma",
                                       "renamed/z.mp3", "new/deeper/n.mp3"}));
    EXPECT_EQ(Metadata(session, "keep/same.mp3"), 111) << "an unchanged file keeps its metadata";
    EXPECT_EQ(Metadata(session, "keep/changed.mp3"), -1) << "a changed file's is computed again";
    Close(session);
    // The file lay one level below the removed folder's own files, so its row goes only if the
    // removal reaches the whole subtree.
    EXPECT_FALSE(Cached("old/deep/y.mp3"));
}

TEST_F(CacheViewTest, AnUnchangedTreeWritesNoFileRow)
{
    for (int folder = 0; folder < 4; ++folder)
    {
        for (int file = 0; file < 5; ++file)
        {
            Make("f" + std::to_string(folder) + "/" + std::to_string(file) + ".mp3");
        }
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Close(session);
    // Set up after the first pass, so the 20 rows which that pass inserted are not counted.
    CountFileWrites();
    session = OpenCache();
    ASSERT_NE(session, nullptr);
    // The root and f0 to f3 are all visited again. What an unchanged tree saves is the writing of
    // file rows, not the steps.
    EXPECT_EQ(RunPass(session), 5);
    EXPECT_EQ(FileWrites(), 0);
    Make("f2/new.mp3");
    RunPass(session);
    // One insert for the new file; its five neighbours in f2 are listed again but not written.
    EXPECT_EQ(FileWrites(), 1);
}

TEST_F(CacheViewTest, APassGoesOnInTheNextSession)
{
    for (const char* file : {"a/1.mp3", "b/2.mp3", "b/c/3.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK) << "the root";
    // Closing has to keep both the root's step and the folders it found. If either were lost, the
    // next session would not count exactly three steps.
    Close(session);
    session = OpenCache();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(RunPass(session, false), 3) << "a, b and b/c: the root is not refreshed again";
    EXPECT_EQ(Library(session), Files({"a/1.mp3", "b/2.mp3", "b/c/3.mp3"}));
}

// A first pass killed within a step, after the steps before it were
// committed, and run again as the next start goes on with it, then anew:
// whatever went from the disk meanwhile goes from the cache, also what
// the folder monitor entered in a folder the killed pass had not reached.
TEST_F(CacheViewTest, AFirstPassKilledHalfwayStillDropsWhatWent)
{
    for (const char* file : {"a/1.mp3", "a/2.mp3", "a/new.mp3", "b/3.mp3", "c/4.mp3"})
    {
        Make(file);
    }
    // The kill must happen in a process of its own, since SIGKILL cannot be caught and would end
    // the whole test program.
    const corvana::testing::ChildOutcome killed = corvana::testing::RunInChild(
        [] { return true; },
        [this]
        {
            void* session = OpenCache();
            api.ScanNextFolderInCache(session, 1); // the root
            api.ScanNextFolderInCache(session, 0); // a
            // Another change in the loaded library commits the steps so far.
            api.Update(session, api.GetRootID(session), 1);
            api.NotifyFileChange(session, Music("a/new.mp3").c_str(), Music("a/new.mp3").c_str(),
                                 u"", 0);
            api.ScanNextFolderInCache(session, 0); // b, in a transaction of its own
            // Nothing runs after this, neither Close nor a destructor, so the parent finds in the
            // file what was committed and no more.
            raise(SIGKILL);
            return 0;
        });
    ASSERT_TRUE(killed.signalled);
    ASSERT_TRUE(Cached("a/2.mp3")) << "the steps before the kill were committed";
    EXPECT_FALSE(Cached("b/3.mp3")) << "the killed step's writes went with it";

    stdfs::remove(m_music / "a" / "2.mp3");
    Make("c/late.mp3");
    ASSERT_EQ(AddAsTheFolderMonitor("c/late.mp3"), 0);
    // The file is gone again before any pass saw it, so its row in c is the sole trace. The
    // resumed pass must drop a row that none of its own steps wrote.
    stdfs::remove(m_music / "c" / "late.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    // The step for b ran in the child but was lost with its transaction, so b is still to do, next
    // to c, which was not reached.
    EXPECT_EQ(RunPass(session, false), 2) << "b and c";
    EXPECT_EQ(Library(session), Files({"a/1.mp3", "a/2.mp3", "a/new.mp3", "b/3.mp3", "c/4.mp3"}))
        << "a was covered before the kill: its next pass sees to it";
    // A new pass goes back to a, where 2.mp3 vanished after its step had been committed.
    RunPass(session);
    EXPECT_EQ(Library(session), Files({"a/1.mp3", "a/new.mp3", "b/3.mp3", "c/4.mp3"}));
    Close(session);
    EXPECT_FALSE(Cached("c/late.mp3"));
}

// The steps of a pass share one transaction: a step that fails takes back
// the folders before it, which the pass then lists again.
TEST_F(CacheViewTest, AFailedStepTakesItsTransactionBackAndTheFoldersComeAgain)
{
    for (const char* file : {"a/1.mp3", "b/2.mp3", "c/3.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    // Comes after OpenCache, because the trigger needs the table, and before the first step,
    // because an open transaction of the steps would keep this second connection from writing.
    RefuseFile("c/3.mp3");
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK) << "the root";
    ASSERT_EQ(api.ScanNextFolderInCache(session, 0), S_OK) << "a";
    ASSERT_EQ(api.ScanNextFolderInCache(session, 0), S_OK) << "b";
    EXPECT_EQ(api.ScanNextFolderInCache(session, 0), E_FAIL) << "c cannot be written";
    // The steps for a and b had answered S_OK. That answer says the folder was refreshed, not that
    // its rows are final: they become so with the commit.
    EXPECT_FALSE(Cached("a/1.mp3"));
    EXPECT_FALSE(Cached("b/2.mp3"));

    // Can write because the failed step left no transaction open on the file.
    AllowFiles();
    // The pass is continued, not restarted, and still takes four steps: the record that the root,
    // a and b were done was taken back together with their rows.
    EXPECT_EQ(RunPass(session, false), 4) << "the root, a, b and c again";
    Close(session);
    for (const char* file : {"a/1.mp3", "b/2.mp3", "c/3.mp3"})
    {
        EXPECT_TRUE(Cached(file)) << file;
    }
}

// A change of another caller never shares the steps' transaction: it
// commits the folders refreshed so far first, and a later failed step takes
// back neither.
TEST_F(CacheViewTest, AnotherChangeCommitsTheStepsBeforeIt)
{
    for (const char* file : {"a/1.mp3", "b/2.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RefuseFile("b/2.mp3");
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK) << "the root";
    ASSERT_EQ(api.ScanNextFolderInCache(session, 0), S_OK) << "a";
    // A reload must not commit the steps, which the check after it shows. It also loads the
    // library that the reported change below is made in.
    Library(session);
    EXPECT_FALSE(Cached("a/1.mp3")) << "the steps' transaction is open";
    Make("a/new.mp3");
    EXPECT_NE(api.NotifyFileChange(session, Music("a/new.mp3").c_str(), Music("a/new.mp3").c_str(),
                                   u"", 0),
              0u);
    EXPECT_TRUE(Cached("a/1.mp3")) << "committed before the change";
    EXPECT_TRUE(Cached("a/new.mp3"));
    // This step begins a transaction of its own, since the change before it closed the last one.
    // Its failure can therefore take back no more than b.
    EXPECT_EQ(api.ScanNextFolderInCache(session, 0), E_FAIL) << "b cannot be written";
    EXPECT_TRUE(Cached("a/1.mp3"));
    EXPECT_TRUE(Cached("a/new.mp3"));
    Close(session);
}

// A pass whose caller makes no further step leaves the cache file to the
// folder monitor's writes, which wait 5 s for it.
TEST_F(CacheViewTest, APassThatStopsLeavesTheCacheToOtherWriters)
{
    for (const char* file : {"a/1.mp3", "b/2.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK) << "the root";
    ASSERT_EQ(api.ScanNextFolderInCache(session, 0), S_OK) << "a";
    Make("b/late.mp3");
    // The session is still open and gets no further call, so it has to let go of the file by
    // itself before the writer's 5 s are over. An answer of 0 shows that it did.
    EXPECT_EQ(AddAsTheFolderMonitor("b/late.mp3"), 0);
    EXPECT_TRUE(Cached("a/1.mp3")) << "the steps so far are kept";
    // The root and a were committed, so they are not listed again. The step for b meets late.mp3
    // as a row that is already there.
    EXPECT_EQ(RunPass(session, false), 1) << "b";
    Close(session);
    for (const char* file : {"a/1.mp3", "b/2.mp3", "b/late.mp3"})
    {
        EXPECT_TRUE(Cached(file)) << file;
    }
}

// Between two transactions of its steps the refresh pauses, and the folder
// monitor's write, which waits for the cache file, gets in before the pass
// ends.
TEST_F(CacheViewTest, ARefreshLetsOtherWritersInBetweenItsTransactions)
{
    // The bound is inclusive so that the pass outgrows one batch. With a batch of 3 folders, f0 to
    // f3 and the root would make 5 steps, and a transaction would have to end before the pass
    // does.
    for (int folder = 0; folder <= kRefreshBatchFolders; ++folder)
    {
        stdfs::create_directories(m_music / ("f" + std::to_string(folder)));
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    // Written by the scanning thread and read by this one, hence atomic.
    std::atomic<int> steps{0};
    std::atomic<bool> done{false};
    std::thread scan(
        [&]
        {
            for (INT32 restart = 1; api.ScanNextFolderInCache(session, restart) == S_OK;
                 restart = 0)
            {
                ++steps;
            }
            done = true;
        });
    // Waits until the pass is well under way, so the write below meets a refresh at work. The
    // check of done keeps the loop from spinning forever if the pass ends or fails before ten
    // steps.
    while (steps < 10 && !done)
    {
        std::this_thread::yield();
    }
    Make("f0/late.mp3");
    // Goes through a connection of its own. While the other thread steps through the session, this
    // one leaves the session alone.
    EXPECT_EQ(AddAsTheFolderMonitor("f0/late.mp3"), 0);
    EXPECT_FALSE(done) << "the write waited for the end of the pass";
    // The session may be closed only after the thread that uses it has ended.
    scan.join();
    Close(session);
}

TEST_F(CacheViewTest, AFolderRemovedDuringAPassDoesNotEndIt)
{
    for (const char* file : {"a/1.mp3", "b/2.mp3", "z/3.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK) << "the root lists a, b and z";
    // The root's step has already noted b as a folder to visit, so its turn comes although it no
    // longer exists.
    stdfs::remove_all(m_music / "b");
    Make("z/4.mp3");
    RunPass(session, false);
    // Two things are shown: the file of the missing folder leaves the cache, and z, whose turn
    // comes later, is still refreshed, or 4.mp3 would be absent.
    EXPECT_EQ(Library(session), Files({"a/1.mp3", "z/3.mp3", "z/4.mp3"}));
}

TEST_F(CacheViewTest, HiddenFoldersNeverEnterTheCache)
{
    for (const char* file : {"hide/1.mp3", "hide/below/2.mp3", "hidemore/3.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    // Given without a trailing slash. Comparing whole paths would let hide/below through, and
    // comparing bare prefixes would take hidemore as well, so the match has to end at a folder
    // boundary.
    ASSERT_EQ(api.AddHideFolder(session, 0, Music("hide").c_str()), S_OK);
    RunPass(session);
    Close(session);
    EXPECT_FALSE(Cached("hide/1.mp3"));
    EXPECT_FALSE(Cached("hide/below/2.mp3"));
    EXPECT_TRUE(Cached("hidemore/3.mp3")) << "a sibling whose name begins alike stays";
}

TEST_F(CacheViewTest, RootFoldersComeAndGoThroughTheSession)
{
    // The apostrophe is deliberate: pasted into a quoted SQL text it would end the text early.
    // Names with one in the tests below check the same for renames and playlist entries.
    const stdfs::path other = m_root.Root() / "Bob's other music";
    stdfs::create_directories(other);
    std::ofstream(other / "o.mp3") << "x";
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    // Operation 3 adds a root folder to the session and operation 4, further down, takes one away.
    ASSERT_EQ(api.OperateParam(session, 3, U16(other.string()).c_str()), S_OK);
    RunPass(session);
    INT32 count = 0;
    // Asked twice: with a null array the call gives just the count, and with an array of that many
    // rows it fills in the paths.
    ASSERT_EQ(api.GetMultiRoots(session, &count, nullptr), S_OK);
    ASSERT_EQ(count, 2);
    WCHAR roots[2][MAX_PATH] = {};
    ASSERT_EQ(api.GetMultiRoots(session, &count, roots), S_OK);
    // Each row becomes a string up to its terminator, and the set makes the order of the roots
    // irrelevant.
    EXPECT_EQ(std::set<std::u16string>(std::begin(roots), std::end(roots)),
              (std::set<std::u16string>{Music(), U16(other.string())}));
    EXPECT_EQ(Library(session).count(U16((other / "o.mp3").string())), 1u);

    ASSERT_EQ(api.OperateParam(session, 4, U16(other.string()).c_str()), S_OK);
    ASSERT_EQ(api.GetMultiRoots(session, &count, nullptr), S_OK);
    EXPECT_EQ(count, 1);
    // The music folder holds no files in this test, so nothing may be left once the other root has
    // gone.
    EXPECT_TRUE(Library(session).empty());
}

TEST_F(CacheViewTest, RemovingAndRenamingLibraryFilesChangeTheDatabase)
{
    Make("a/old.mp3");
    Make("a/doomed.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Library(session);
    const ItemID root = api.GetRootID(session);
    const ItemID library = Child(session, root, 0, true);
    ItemID old = 0;
    ItemID doomed = 0;
    for (int i = 0; i < api.GetNum(session, library, 0); ++i)
    {
        const ItemID file = Child(session, library, i);
        (Text(session, file) == u"old.mp3" ? old : doomed) = file;
    }
    // The new name carries no extension; the file on the disk keeps its .mp3, as the next line
    // checks.
    ASSERT_TRUE(api.RenameMedia(session, old, u"Bob's new"));
    EXPECT_TRUE(stdfs::exists(m_music / "a" / "Bob's new.mp3"));
    EXPECT_GE(api.RemoveMedia(session, library, doomed), 1);
    Close(session);
    EXPECT_TRUE(Cached("a/Bob's new.mp3"));
    EXPECT_FALSE(Cached("a/old.mp3"));
    EXPECT_FALSE(Cached("a/doomed.mp3"));
}

TEST_F(CacheViewTest, FolderChangesReachTheDatabaseAtOnce)
{
    for (const char* file : {"gone/1.mp3", "old/2.mp3", "old/below/3.mp3", "kept/4.mp3"})
    {
        Make(file);
    }
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Library(session);

    stdfs::remove_all(m_music / "gone");
    // Kind 6 reports a removed folder, 5 a renamed one with its former path as the last path
    // argument, and 4 an added one. Each report follows the change on the disk, so the session
    // finds the new state when it looks.
    api.NotifyFileChange(session, Music("gone").c_str(), u"", u"", 6);
    stdfs::rename(m_music / "old", m_music / "Bob's new");
    api.NotifyFileChange(session, Music("Bob's new").c_str(), u"", Music("old").c_str(), 5);
    Make("added/5.mp3");
    Make("added/deeper/6.wma");
    ASSERT_NE(api.NotifyFileChange(session, Music("added").c_str(), u"", u"", 4), 0u);

    // Reads the paths as they stand. The Library helper would reload first and hide a change that
    // had not reached the loaded tree.
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    const std::vector<std::u16string> shown = Paths(session, library);
    EXPECT_EQ(std::set<std::u16string>(shown.begin(), shown.end()),
              Files({"Bob's new/2.mp3", "Bob's new/below/3.mp3", "kept/4.mp3", "added/5.mp3",
                     "added/deeper/6.wma"}))
        << "the library follows before any update";
    Close(session);
    EXPECT_FALSE(Cached("gone/1.mp3"));
    EXPECT_FALSE(Cached("old/below/3.mp3"));
    EXPECT_TRUE(Cached("Bob's new/below/3.mp3"));
    EXPECT_TRUE(Cached("added/deeper/6.wma"));
}

TEST_F(CacheViewTest, FileChangesReachTheDatabaseWithTheirMetadata)
{
    for (const char* file :
         {"a/gone.mp3", "a/old.mp3", "a/typed.mp3", "a/over.mp3", "a/target.mp3"})
    {
        Make(file);
    }
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("a/old.mp3") + "\nNumberOfEntries=1\n");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Close(session);
    SetMetadata("a/old.mp3", 42);
    SetMetadata("a/over.mp3", 43);
    SetMetadata("a/target.mp3", 44);
    session = OpenCache();
    ASSERT_NE(session, nullptr);
    Library(session);

    // Each change is made on the disk, then reported as the folder monitor does.
    const struct
    {
        int nKind;
        const char* pFrom;
        const char* pTo;
    } changes[] = {
        {0, "", "a/new.mp3"},
        {3, "a/gone.mp3", ""},
        {1, "a/old.mp3", "a/Bob's new.mp3"},
        {1, "a/typed.mp3", "a/typed.txt"},
        {1, "a/over.mp3", "a/target.mp3"},
        {5, "a", "b"},
    };
    for (const auto& change : changes)
    {
        // A removed file has no new path, so it is reported under the path it had; the other kinds
        // go by the path they have now.
        const std::string key = change.nKind == 3 ? change.pFrom : change.pTo;
        std::u16string oldPath;
        if (change.nKind == 0)
        {
            Make(change.pTo);
        }
        else if (change.nKind == 3)
        {
            stdfs::remove(m_music / change.pFrom);
        }
        else
        {
            stdfs::rename(m_music / change.pFrom, m_music / change.pTo);
            oldPath = Music(change.pFrom);
        }
        EXPECT_NE(api.NotifyFileChange(session, Music(key).c_str(), Music(key).c_str(),
                                       oldPath.c_str(), change.nKind),
                  0u)
            << key;
    }
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    const std::vector<std::u16string> shown = Paths(session, library);
    // Three of the files are left. gone.mp3 was removed, typed.txt no longer fits the filter, and
    // over.mp3 and target.mp3 have become one file.
    const std::set<std::u16string> expected =
        Files({"b/new.mp3", "b/Bob's new.mp3", "b/target.mp3"});
    EXPECT_EQ(std::set<std::u16string>(shown.begin(), shown.end()), expected);
    // The entry has followed two renames, from a/old.mp3 to a/Bob's new.mp3 and then, with the
    // folder, to b.
    EXPECT_EQ(Paths(session, Playlist(session, u"mix")),
              std::vector<std::u16string>{Music("b/Bob's new.mp3")})
        << "a renamed file stays in its playlist";
    Close(session);
    EXPECT_NE(ReadList("mix.pls").find("File1=" + PathU8("b/Bob's new.mp3")), std::string::npos);
    for (const char* gone : {"a/gone.mp3", "a/old.mp3", "a/typed.mp3", "a/typed.txt", "a/over.mp3",
                             "b/over.mp3", "a/new.mp3"})
    {
        EXPECT_FALSE(Cached(gone)) << gone;
    }

    session = OpenCache();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Library(session), expected) << "the database holds what the disk holds";
    // The 42 was stored for a/old.mp3. Finding it in a new session shows that the row was moved
    // both times, not removed and entered anew, which would give -1.
    EXPECT_EQ(Metadata(session, "b/Bob's new.mp3"), 42) << "the metadata moved with the file";
    // Stored were 43 for over.mp3 and 44 for the file it replaced. The value of the moved file
    // wins, and the old row of the target must not linger.
    EXPECT_EQ(Metadata(session, "b/target.mp3"), 43)
        << "the file renamed over another takes its place";
}

TEST_F(CacheViewTest, ASourceFolderThatWentIsMadeAgainWhenPruned)
{
    Make("a/1.mp3");
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("a/1.mp3") + "\nNumberOfEntries=1\n");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Library(session);
    stdfs::remove_all(m_music);
    // The monitor checks the source folder for the file type it reports.
    EXPECT_NE(api.NotifyFileChange(session, Music().c_str(), Music("a/1.mp3").c_str(), u"", 8), 0u);
    // Kind 8 prunes what is missing, but when the folder it names is the source folder itself,
    // that folder is made again.
    EXPECT_TRUE(stdfs::is_directory(m_music));
    EXPECT_NE(ReadList("mix.pls").find(PathU8("a/1.mp3")), std::string::npos)
        << "the playlist keeps the line of a file that may come back";

    // Another folder is only pruned.
    stdfs::remove_all(m_music);
    api.NotifyFileChange(session, Music("a").c_str(), Music("a/1.mp3").c_str(), u"", 8);
    // The source folder is missing here too, yet it stays away, because the report named a folder
    // below it.
    EXPECT_FALSE(stdfs::exists(m_music));
}

TEST_F(CacheViewTest, APlaylistsFilesOutsideTheRootsComeAndGoWithIt)
{
    Make("inside.mp3");
    // Lies beside the music folder, not below it, so no pass lists it and the playlist is its one
    // way into the library.
    const stdfs::path outside = m_root.Root() / "elsewhere" / "Bob's outside.mp3";
    stdfs::create_directories(outside.parent_path());
    std::ofstream(outside) << "x";
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("inside.mp3") +
                             "\nFile2=" + outside.string() + "\nNumberOfEntries=2\n");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    EXPECT_EQ(Library(session),
              (std::set<std::u16string>{Music("inside.mp3"), U16(outside.string())}))
        << "a file the database did not know is shown";
    EXPECT_TRUE(CachedPath(U16(outside.string()))) << "and written to the database";
    // The playlist was all that held the outside file, so both the library and the database drop
    // it. inside.mp3 was in the same playlist and stays, since it lies below a root.
    ASSERT_TRUE(api.RemoveCategory(session, Playlist(session, u"mix")));
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    EXPECT_EQ(Paths(session, library), std::vector<std::u16string>{Music("inside.mp3")});
    Close(session);
    EXPECT_TRUE(Cached("inside.mp3"));
    EXPECT_FALSE(CachedPath(U16(outside.string())));
}

TEST_F(CacheViewTest, InsertedMediaTakeTheirMetadataFromTheDatabase)
{
    Make("a/1.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Close(session);
    SetMetadata("a/1.mp3", 77);
    const stdfs::path outside = m_root.Root() / "elsewhere" / "o.mp3";
    stdfs::create_directories(outside.parent_path());
    std::ofstream(outside) << "x";

    session = OpenCache();
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID mine = api.NewCategory(session, api.GetRootID(session), u"mine");
    ASSERT_NE(mine, 0u);
    const ItemID known = api.InsertMedia(session, mine, Music("a/1.mp3").c_str());
    ASSERT_NE(known, 0u);
    // Starts at 0 so that a call which fills in nothing fails the comparison. The 77 was written
    // straight to the database, so it cannot come from the file.
    INT32 value = 0;
    api.GetItemAttribute(session, known, 11, &value);
    EXPECT_EQ(value, 77);
    ASSERT_NE(api.InsertMedia(session, mine, U16(outside.string()).c_str()), 0u);
    EXPECT_EQ(Paths(session, mine),
              (std::vector<std::u16string>{Music("a/1.mp3"), U16(outside.string())}));
    EXPECT_TRUE(CachedPath(U16(outside.string())));
}

TEST_F(CacheViewTest, TheFolderViewHoldsTheCachedFiles)
{
    Make("a.mp3");
    Make("Sub/b.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    const BYTE on = 1;
    // Operation 5 switches the folder view and takes the address of a byte, not the value. The
    // update after it builds the tree that the test then reads.
    ASSERT_EQ(api.OperateParam(session, 5, &on), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    // The root folder is a category of its own beside its subfolder, so Sub stands at index 1, not
    // 0.
    EXPECT_EQ(Labels(session, library, true), (std::vector<std::u16string>{u"music", u"Sub"}));
    EXPECT_EQ(Paths(session, Child(session, library, 1, true)),
              std::vector<std::u16string>{Music("Sub/b.mp3")});
}

TEST_F(CacheViewTest, AFileNodeUpdateRefreshesItsEntry)
{
    Make("a/1.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Library(session);
    const UINT64 before = CachedModified("a/1.mp3");
    Touch("a/1.mp3", "new content");
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    // Updates one file node, not the library. The new time is then read through a second
    // connection, so the change must be committed while the session is still open.
    api.Update(session, Child(session, library, 0), 0);
    EXPECT_NE(CachedModified("a/1.mp3"), before);
    // Without this, a first read that found nothing would give 0 and let the comparison above pass
    // for the wrong reason.
    EXPECT_NE(before, 0u);
}

TEST_F(CacheViewTest, FolderCategoriesChangeTheDatabaseWithTheDisk)
{
    Make("a.mp3");
    Make("Sub/b.mp3");
    Make("Doomed/c.mp3");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    RunPass(session);
    Close(session);
    SetMetadata("Sub/b.mp3", 55);
    session = OpenCache();
    ASSERT_NE(session, nullptr);
    const BYTE on = 1;
    ASSERT_EQ(api.OperateParam(session, 5, &on), S_OK);
    ASSERT_EQ(api.OperateParam(session, 6, &on), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID library = Child(session, api.GetRootID(session), 0, true);
    ASSERT_EQ(Labels(session, library, true),
              (std::vector<std::u16string>{u"music", u"Doomed", u"Sub"}));

    // Sub stands at index 2 and Doomed at 1. The next line counts on the rename leaving the order
    // alone: sorted anew, Bob's would come before Doomed and be removed in its place.
    ASSERT_TRUE(api.RenameCategory(session, Child(session, library, 2, true), u"Bob's"));
    ASSERT_TRUE(api.RemoveCategory(session, Child(session, library, 1, true)));
    // A full path with a slash at its end asks for a folder. It holds no file, so the check for
    // Fresh below finds the row of the folder itself.
    EXPECT_NE(api.NewCategory(session, api.GetRootID(session), U16(PathU8("Fresh/")).c_str()), 0u);
    Close(session);
    EXPECT_TRUE(Cached("Bob's/b.mp3"));
    EXPECT_FALSE(Cached("Sub/b.mp3"));
    EXPECT_FALSE(Cached("Doomed/c.mp3"));
    EXPECT_TRUE(Cached("Fresh"));

    session = OpenCache();
    ASSERT_NE(session, nullptr);
    Library(session);
    EXPECT_EQ(Metadata(session, "Bob's/b.mp3"), 55) << "the metadata moved with the folder";
}

TEST_F(CacheViewTest, AModifiedPlaylistIsWrittenWhenTheSessionCloses)
{
    Make("a.mp3");
    WriteList("mix.pls", "[playlist]\nNumberOfEntries=0\n");
    void* session = OpenCache();
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    ASSERT_NE(api.InsertMedia(session, Playlist(session, u"mix"), Music("a.mp3").c_str()), 0u);
    // The list is read after the close, which is the last moment the inserted line may reach the
    // disk.
    Close(session);
    EXPECT_NE(ReadList("mix.pls").find(PathU8("a.mp3")), std::string::npos);
}

TEST_F(CacheViewTest, WithoutTheCacheLibraryOnlyPlaylistsFillTheLibrary)
{
    Make("a/1.mp3");
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("a/1.mp3") + "\nNumberOfEntries=1\n");
    // Must go before the session opens, since an open session has loaded the library already.
    stdfs::remove(m_root.ProgramFolder() / "Cachery.so");
    void* session = OpenCache();
    // A missing cache library still gives a session. The refresh fails in it, while playlists load
    // as usual.
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(api.ScanNextFolderInCache(session, 1), E_FAIL);
    // No pass has run, so the file can have come from the playlist alone.
    EXPECT_EQ(Library(session), Files({"a/1.mp3"}));
    EXPECT_EQ(Labels(session, api.GetRootID(session), true).back(), u"mix");
}
} // namespace
} // namespace shelver_test
