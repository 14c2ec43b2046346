// Keeprun with Sentrybox listed, against a real folder tree: the cache
// database follows adds, edits, renames, folder moves and deletions, also
// across the time a watched program ("running") runs and across a kill -9
// of the host; the database is read with the sqlite3 tool and compared row
// by row with the tree, whose folders' moves carry paths past what the
// cache keeps (which it then holds nothing of) and back.

#include "outside/Cachery/Cachery.h"
#include "platform/fs/paths.h"
#include "services/foldermonitor/tests/host_fixture.h"
#include "testing/sqlite3_tool.h"

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using namespace sentrybox_test;

constexpr const char* kExtensions[] = {".mp3", ".jpg", ".txt"};

// The longest path (a folder's with its separator) the cache keeps: a
// record's field less its terminator.
constexpr std::size_t kLongestPath = kCacheItemTextLength - 1;

// What the database should hold: every folder (with its separator) and
// every file of a listed extension, with its size, whose path fits.
std::string TreeRows(const fs::path& root)
{
    std::set<std::string> rows;
    rows.insert(root.string() + "/|0");
    for (const auto& item : fs::recursive_directory_iterator(root))
    {
        const std::string path = item.path().string() + (item.is_directory() ? "/" : "");
        if (path.size() > kLongestPath)
        {
            continue;
        }
        if (item.is_directory())
        {
            rows.insert(path + "|0");
        }
        else
        {
            const std::string ext = item.path().extension().string();
            if (ext == ".mp3" || ext == ".jpg" || ext == ".txt")
            {
                rows.insert(path + "|" + std::to_string(item.file_size()));
            }
        }
    }
    std::string text;
    for (const std::string& row : rows)
    {
        text += row + "\n";
    }
    return text;
}

// The same form, in the same order.
std::string DatabaseRows(const fs::path& database)
{
    std::istringstream output(corvana::testing::Sqlite(
        database, "SELECT path || '|' || CASE WHEN folder <> 0 THEN 0 ELSE size END FROM tItem;"));
    std::set<std::string> rows;
    for (std::string line; std::getline(output, line);)
    {
        rows.insert(line);
    }
    std::string text;
    for (const std::string& row : rows)
    {
        text += row + "\n";
    }
    return text;
}

fs::path TempTable(const fs::path& root)
{
    const fs::path folder = root / "home/.local/share/Corvana/Corvana Tessaly/Sentrybox";
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
    {
        // The table's own file, not SQLite's journal beside it.
        const std::string name = item.path().filename().string();
        if (name.rfind("_tsy_temp.tmp.", 0) == 0 && !name.ends_with("-journal") &&
            !name.ends_with("-wal") && !name.ends_with("-shm"))
        {
            return item.path();
        }
    }
    return {};
}

// A deterministic mix of changes below the root.
class ChangeMaker
{
public:
    explicit ChangeMaker(fs::path root) : m_root(std::move(root)), m_random(46) {}

    void Run(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            One();
        }
    }

private:
    std::vector<fs::path> Entries(bool folders)
    {
        std::vector<fs::path> found;
        for (const auto& item : fs::recursive_directory_iterator(m_root))
        {
            if (item.is_directory() == folders)
            {
                found.push_back(item.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    template <class T>
    const T& Pick(const std::vector<T>& items)
    {
        return items[m_random() % items.size()];
    }

    fs::path AnyFolder()
    {
        std::vector<fs::path> folders = Entries(true);
        folders.push_back(m_root);
        return Pick(folders);
    }

    std::string NewName(const char* stem)
    {
        const std::string ext =
            m_random() % 8 == 0 ? std::string(".dat") : std::string(kExtensions[m_random() % 3]);
        return stem + std::to_string(m_serial++) + (m_random() % 5 == 0 ? "'s" : "") + ext;
    }

    void Write(const fs::path& file, bool append)
    {
        std::ofstream(file, append ? std::ios::app : std::ios::trunc)
            << std::string(1 + m_random() % 300, 'x');
    }

    void One()
    {
        const unsigned kind = m_random() % 100;
        std::vector<fs::path> files = Entries(false);
        if (kind < 30 || files.size() < 20)
        {
            Write(AnyFolder() / NewName("song "), false);
        }
        else if (kind < 55)
        {
            Write(Pick(files), true);
        }
        else if (kind < 70)
        {
            const fs::path from = Pick(files);
            fs::rename(from, AnyFolder() / NewName("moved "));
        }
        else if (kind < 85)
        {
            fs::remove(Pick(files));
        }
        else if (kind < 92)
        {
            fs::create_directory(AnyFolder() / ("folder " + std::to_string(m_serial++)));
        }
        else
        {
            std::vector<fs::path> folders = Entries(true);
            if (folders.empty())
            {
                return;
            }
            const fs::path folder = Pick(folders);
            const fs::path target = AnyFolder();
            const std::string targetText = target.string() + "/";
            if (targetText.rfind(folder.string() + "/", 0) == 0)
            {
                return; // not into itself
            }
            if (m_random() % 4 == 0)
            {
                fs::remove_all(folder);
            }
            else
            {
                fs::rename(folder, target / ("album " + std::to_string(m_serial++)));
            }
        }
    }

    fs::path m_root;
    std::mt19937 m_random;
    int m_serial = 0;
};

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deep enough that the folders' moves carry paths past what the
        // cache keeps, and back.
        const fs::path music = m_root.Root() / "home/Music";
        const std::size_t used = music.string().size() + std::string("/Library").size();
        m_tree = music / ("Library" + std::string(used < 120 ? 120 - used : 1, 'x'));
        fs::create_directories(m_tree / "Old Album");
        for (int i = 0; i < 50; ++i)
        {
            std::ofstream(m_tree / "Old Album" / ("track " + std::to_string(i) + ".mp3")) << i;
        }
        m_database = m_root.Root() / "home/.local/share/Corvana/NFileCache.cdb";
        fs::create_directories(m_database.parent_path());
        const std::u16string file = platform::fs::WideFromPath(m_database);
        HCACHEDB db = NCacheDBMgt_Create(file.c_str(), u".mp3;.jpg;.txt");
        ASSERT_NE(db, nullptr);
        CacheItemRecord root{};
        const std::u16string rootPath = platform::fs::WideFromPath(m_tree) + u"/";
        std::copy(rootPath.begin(), rootPath.end(), root.wszPath);
        ASSERT_EQ(NCacheDBMgt_AddItemToCache(db, &root, 3), 0);
        NCacheDBMgt_Destroy(db);
        ASSERT_EQ(NCacheDBMgt_AddCDBPath(HKEY_CURRENT_USER, file.c_str()), 0);
        LinkSharedObjects(m_root.ProgramFolder());
        // "running" stands for the main program: any program of that name.
        fs::create_symlink("/bin/sleep", m_root.ProgramFolder() / "running");
        WriteIni(m_root.ProgramFolder(),
                 "[Services Config]\nInterval Time=100\n"
                 "[Services List]\nservice 1=Sentrybox.dll\nservice 2=Tetherhub.dll\n"
                 "[Sentrybox]\nProcess1=running\n");
    }

    bool InStep() { return DatabaseRows(m_database) == TreeRows(m_tree); }
    // The rows that differ, for the failure message.
    std::string Difference()
    {
        std::istringstream database(DatabaseRows(m_database));
        std::istringstream tree(TreeRows(m_tree));
        std::set<std::string> inDatabase;
        std::set<std::string> inTree;
        for (std::string line; std::getline(database, line);)
        {
            inDatabase.insert(line);
        }
        for (std::string line; std::getline(tree, line);)
        {
            inTree.insert(line);
        }
        std::string text;
        for (const std::string& row : inDatabase)
        {
            if (!inTree.contains(row))
            {
                text += "only in the database: " + row + "\n";
            }
        }
        for (const std::string& row : inTree)
        {
            if (!inDatabase.contains(row))
            {
                text += "only in the tree: " + row + "\n";
            }
        }
        return text;
    }

    corvana::testing::ScopedRoot m_root{true};
    fs::path m_tree;
    fs::path m_database;
};

TEST_F(HostTest, TheCacheDatabaseFollowsTheTreeOnlineOfflineAndAcrossAKilledHost)
{
    auto host = StartHost();
    ASSERT_TRUE(host->Started());
    // The tree as it was before the host ran is read in first.
    ASSERT_TRUE(corvana::testing::WaitUntil([&] { return InStep(); }, kHostPatience, kLookEvery))
        << Difference();

    ChangeMaker changes(m_tree);
    changes.Run(4000);
    ASSERT_TRUE(corvana::testing::WaitUntil([&] { return InStep(); }, kHostPatience, kLookEvery))
        << Difference();

    // While "running" runs, changes wait in the temporary table.
    corvana::testing::SpawnedProgram running(
        {(m_root.ProgramFolder() / "running").string(), "600"});
    ASSERT_TRUE(running.Started());
    // Touched until a change of it lands in the table: the host's step has seen "running".
    ASSERT_TRUE(corvana::testing::WaitUntil(
        [&]
        {
            std::ofstream(m_tree / "probe.txt", std::ios::app) << "offline";
            const fs::path table = TempTable(m_root.Root());
            return !table.empty() &&
                   corvana::testing::Sqlite(table, "SELECT COUNT(*) > 0 FROM tFile WHERE "
                                                   "FileName = 'probe.txt';") == "1\n";
        },
        kHostPatience, kLookEvery));
    const std::string before = DatabaseRows(m_database);
    changes.Run(3000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(DatabaseRows(m_database), before);
    running.Signal(SIGKILL);
    (void)running.Wait();
    ASSERT_TRUE(corvana::testing::WaitUntil([&] { return InStep(); }, kHostPatience, kLookEvery))
        << Difference();
    // The table is emptied once its rows are in the database, a step after.
    EXPECT_TRUE(corvana::testing::WaitUntil(
        [&]
        {
            return corvana::testing::Sqlite(TempTable(m_root.Root()),
                                            "SELECT COUNT(*) FROM tFile;") == "0\n";
        },
        kHostPatience, kLookEvery))
        << corvana::testing::Sqlite(TempTable(m_root.Root()), "SELECT COUNT(*) FROM tFile;");

    // Killed midway; what changes while it is gone is read in at its restart.
    changes.Run(1500);
    host->Signal(SIGKILL);
    (void)host->Wait();
    changes.Run(1500);
    host = StartHost();
    ASSERT_TRUE(corvana::testing::WaitUntil([&] { return InStep(); }, kHostPatience, kLookEvery))
        << Difference();
    host->Signal(SIGTERM);
    EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0);
}
} // namespace
