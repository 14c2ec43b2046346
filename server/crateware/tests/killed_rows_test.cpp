// A process killed (SIGKILL) while it writes album rows leaves a file that
// opens intact through the album database and holds every row whose call
// had returned; the file rows of an album written in one transaction (as
// the album sync engine writes them) are there all or not at all. The
// writer is this test binary started again to run only
// KilledAlbumWriter.WritesUntilKilled.

#include "lib/albumsync/CratewareLib.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"
#include "platform/module/library.h"
#include "server/crateware/tests/crateware_server.h"
#include "server/pim/PlanwellLib.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{
using crateware_tests::kClassContext;
using crateware_tests::RegisterServer;
using platform::com::Bstr;
using platform::com::ComPtr;

// Names the writer's file; only the writer has it.
constexpr char kFileVariable[] = "CRATEWARE_KILLED_WRITER";
constexpr int kFilesPerAlbum = 5;

template <class Itf>
HRESULT Create(REFCLSID clsid, ComPtr<Itf>* object)
{
    return platform::com::CoCreateInstance(clsid, nullptr, kClassContext, Itf::iid,
                                           object->ReceiveVoid());
}

HRESULT Execute(ICratewareAccess* access, const char16_t* sql)
{
    Bstr statement(sql);
    return access->ExecuteSQL(statement.Get(), nullptr);
}

// Each round adds an album row, then its file rows in one transaction;
// each line of the report follows the calls it names: "a <album>" once the
// album row is in, "f <album>" once its files are.
TEST(KilledAlbumWriter, WritesUntilKilled)
{
    const char* file = std::getenv(kFileVariable);
    if (file == nullptr)
    {
        GTEST_SKIP() << "the writer that KilledAlbumWriter.KeepsEveryWrittenRow starts";
    }
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(RegisterServer(u"Crateware.dll"), S_OK);
    ComPtr<IMMManagement> management;
    ComPtr<ICratewareAccess> access;
    Bstr credential(u"613");
    Bstr path(platform::base::Utf8ToUtf16(file));
    ASSERT_EQ(Create(CLSID_MMManagement, &management), S_OK);
    ASSERT_EQ(management->OpenMMDatabase(credential.Get(), credential.Get(), path.Get()), S_OK);
    ASSERT_EQ(Create(CLSID_CratewareAccess, &access), S_OK);
    ASSERT_EQ(access->OpenMMDatabase(credential.Get(), credential.Get(), path.Get()), S_OK);
    GUID albumIid = IAlbum::iid;
    GUID fileIid = IAlbumFile::iid;
    ComPtr<IAlbum> albums;
    ComPtr<IAlbumFile> files;
    ASSERT_EQ(management->GetAccessInterface(&albumIid, albums.ReceiveVoid()), S_OK);
    ASSERT_EQ(management->GetAccessInterface(&fileIid, files.ReceiveVoid()), S_OK);
    // The file rows go through the writer's own handle, as the engine's do.
    ASSERT_EQ(files->SetCratewareAccess(access.Get()), S_OK);
    const std::string report = std::filesystem::path(file).replace_filename("report").string();
    std::ofstream say(report, std::ios::app);
    // The rounds go on from the albums of the writers before.
    Bstr all(u"[tAlbum].Type = 1");
    ULONG before = 0;
    SAFEARRAY* earlier = nullptr;
    ASSERT_EQ(albums->GetAlbumByPath(all.Get(), nullptr, &before, &earlier), S_OK);
    platform::com::SafeArrayDestroy(earlier);
    for (int round = static_cast<int>(before);; ++round)
    {
        Bstr profile(u"1"), name(platform::base::Utf8ToUtf16("Album " + std::to_string(round))),
            empty(u"");
        DBAlbumInfo album{};
        album.bstrProfileID = profile.Get();
        album.bstrName = name.Get();
        album.bstrPathOnPc = name.Get();
        album.enType = 1;
        Bstr albumId;
        ASSERT_EQ(albums->AddAlbum(&album, albumId.Receive()), S_OK);
        const std::string id = platform::base::Utf16ToUtf8(albumId.View());
        say << "a " << id << std::endl;
        ASSERT_EQ(Execute(access.Get(), u"BEGIN IMMEDIATE;"), S_OK);
        for (int i = 0; i < kFilesPerAlbum; ++i)
        {
            Bstr fileName(platform::base::Utf8ToUtf16("t" + std::to_string(i)));
            DBAlbumFileInfo row{};
            row.bstrAlbumID = albumId.Get();
            row.bstrNameOnPc = row.bstrNameOnDevice = fileName.Get();
            row.bSynced = 1;
            Bstr fileId;
            ASSERT_EQ(files->AddDBAlbumFileInfo(&row, fileId.Receive()), S_OK);
        }
        ASSERT_EQ(Execute(access.Get(), u"COMMIT;"), S_OK);
        say << "f " << id << std::endl;
    }
}

struct Report
{
    std::set<std::string> albums;
    std::set<std::string> filed;
};

// Whole lines only: a line cut by the kill names nothing.
Report ReadReport(const std::filesystem::path& file)
{
    Report report;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && !in.eof())
    {
        (line.starts_with("a ") ? report.albums : report.filed).insert(line.substr(2));
    }
    return report;
}

std::string Sqlite(const std::filesystem::path& file, const std::string& sql)
{
    return corvana::testing::RunForOutput({CORVANA_SQLITE3_TOOL, "-batch", file.string()},
                                          corvana::testing::ProgramInput::Text(
                                              sql + "\n", corvana::testing::ProgramErrors::kMerged))
        .output;
}

TEST(KilledAlbumWriter, KeepsEveryWrittenRow)
{
    corvana::testing::ScopedRoot root;
    ASSERT_EQ(RegisterServer(u"Planwell.dll"), S_OK);
    ASSERT_EQ(RegisterServer(u"Crateware.dll"), S_OK);
    const std::filesystem::path folder = root.Root() / "Database";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root.Root() / "tmp");
    const std::filesystem::path file = folder / "pim.db";
    Bstr credential(u"613");
    Bstr path(platform::base::Utf8ToUtf16(file.string()));
    {
        // The PIM data store makes the file and its album tables.
        ComPtr<IPimManagement> store;
        ASSERT_EQ(Create(CLSID_PimManagement, &store), S_OK);
        ASSERT_EQ(store->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
                  S_OK);
        ASSERT_EQ(store->ClosePimDatabase(nullptr), S_OK);
    }
    std::mt19937 random(std::random_device{}());
    constexpr int kKills = 4;
    for (int kill = 1; kill <= kKills; ++kill)
    {
        // Each writer is killed some time into its work.
        const std::size_t before = ReadReport(folder / "report").albums.size();
        // The killed writer never removes its own root: it makes it below
        // this test's.
        corvana::testing::SpawnedProgram writer(
            {std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=KilledAlbumWriter.WritesUntilKilled"},
            {std::string(kFileVariable) + "=" + file.string(),
             "TMPDIR=" + (root.Root() / "tmp").string()});
        ASSERT_TRUE(writer.Started());
        const std::size_t wanted = before + 3 + random() % 20;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (ReadReport(folder / "report").albums.size() < wanted &&
               std::chrono::steady_clock::now() < deadline &&
               !writer.Wait(std::chrono::milliseconds(1)))
        {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        writer.Signal(SIGKILL);
        EXPECT_FALSE(writer.Wait(std::chrono::seconds(30))) << "the writer ran until it was killed";

        const Report report = ReadReport(folder / "report");
        ASSERT_GE(report.albums.size(), wanted) << "kill " << kill;
        EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check;"), "ok\n") << "kill " << kill;
        // Reopened through the album database, every written row is there.
        ComPtr<IMMManagement> management;
        ASSERT_EQ(Create(CLSID_MMManagement, &management), S_OK);
        ASSERT_EQ(management->OpenMMDatabase(credential.Get(), credential.Get(), path.Get()), S_OK)
            << "kill " << kill;
        GUID fileIid = IAlbumFile::iid;
        ComPtr<IAlbumFile> files;
        ASSERT_EQ(management->GetAccessInterface(&fileIid, files.ReceiveVoid()), S_OK);
        for (const std::string& id : report.albums)
        {
            Bstr condition(platform::base::Utf8ToUtf16("[tFile].AlbumID = '" + id + "'"));
            ULONG count = 0;
            SAFEARRAY* rows = nullptr;
            ASSERT_EQ(files->GetDBAlbumFileInfos(condition.Get(), &count, &rows), S_OK);
            platform::com::SafeArrayDestroy(rows);
            const ULONG expected = report.filed.count(id) ? kFilesPerAlbum : count;
            EXPECT_EQ(count, expected) << "album " << id << ", kill " << kill;
            EXPECT_TRUE(count == 0 || count == kFilesPerAlbum)
                << "album " << id << " holds part of its files, kill " << kill;
        }
        EXPECT_EQ(Sqlite(file, "select count(*) from (select Name from tAlbum group by Name "
                               "having count(*) > 1);"),
                  "0\n")
            << "kill " << kill;
        EXPECT_EQ(management->CloseMMDatabase(), S_OK);
    }
}
} // namespace
