// A contacts sync killed (SIGKILL) at several points of its set-up and
// transfer and run again copies nothing twice: each pairing is kept as its
// copy is made, a copy made but not yet paired is found by the next sync,
// and the scratch folders the killed syncs left go at the next start. The
// killed syncs run in a child: this program again, started for the child
// case alone, over the test's own phone service, book and data folder.

#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/fs/known_folders.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

constexpr const char* kChildBook = "CORVANA_CONTACTS_CHILD_BOOK";
constexpr int kEachSide = 150;

std::filesystem::path DataFolderOf(const std::filesystem::path& root)
{
    return root / "data";
}

std::u16string Numbered(const char16_t* prefix, int i)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", i);
    const std::string text(digits);
    return prefix + std::u16string(text.begin(), text.end());
}

// The names that are there more than once.
std::set<std::u16string> Twice(const Names& names)
{
    std::set<std::u16string> repeated;
    for (const std::u16string& name : names)
    {
        if (names.count(name) > 1)
        {
            repeated.insert(name);
        }
    }
    return repeated;
}

std::size_t ScratchFolders()
{
    std::size_t count = 0;
    const auto temp = platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp);
    std::error_code error;
    for (std::filesystem::directory_iterator it(*temp, error), end; !error && it != end;
         it.increment(error))
    {
        count += it->path().filename().string().rfind("PimSync", 0) == 0 ? 1 : 0;
    }
    return count;
}

// The child: one sync through the executor over the parent's world, its
// progress on standard output ("done N", 0 once compared), until it ends or
// is killed. Skips unless started by the parent.
TEST(ContactsSyncChild, SyncsUntilKilled)
{
    const char* book = std::getenv(kChildBook);
    if (!book)
    {
        GTEST_SKIP() << "run by ContactsSyncKilled only";
    }
    const char* root = std::getenv("CORVANA_ROOT");
    ASSERT_TRUE(root);
    SyncWorld world(static_cast<AddrBookType>(std::atoi(book)), DataFolderOf(root),
                    SyncRoute::Executor, SyncWorld::Phone::Inherited);
    world.afterEachAction = [](std::int32_t done)
    {
        std::printf("done %d\n", done);
        std::fflush(stdout);
    };
    const SyncResult result = world.Sync();
    std::printf("over %d\n", result.bTransfer ? 1 : 0);
    std::fflush(stdout);
}

class ContactsSyncKilled : public ::testing::TestWithParam<AddrBookType>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!PrepareBook(GetParam(), &why))
        {
            GTEST_SKIP() << why;
        }
        m_world = std::make_unique<SyncWorld>(GetParam(), DataFolderOf(m_root.Root()));
    }

    // A child sync, killed once it has done `actions` actions (0: once it
    // has compared); the actions it reported done.
    int SyncKilledAfter(int actions)
    {
        corvana::testing::SpawnedProgram child(
            {"/proc/self/exe", "--gtest_filter=ContactsSyncChild.SyncsUntilKilled"},
            {std::string(kChildBook) + "=" + std::to_string(static_cast<int>(GetParam()))});
        EXPECT_TRUE(child.Started());
        int done = -1;
        while (std::optional<std::string> line = child.ReadLine(std::chrono::seconds(120)))
        {
            if (line->rfind("done ", 0) == 0)
            {
                done = std::stoi(line->substr(5));
                if (done >= actions)
                {
                    child.Signal(SIGKILL);
                    break;
                }
            }
            if (line->rfind("over ", 0) == 0)
            {
                break; // nothing left to kill it in
            }
        }
        child.Wait(std::chrono::seconds(60));
        return std::max(done, 0);
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
};

TEST_P(ContactsSyncKilled, RunAgainCopiesNothingTwice)
{
    SyncWorld& w = *m_world;
    Names all;
    for (int i = 0; i < kEachSide; ++i)
    {
        w.PcAdd(Numbered(u"Pc Contact ", i));
        all.insert(Numbered(u"Pc Contact ", i));
        w.PhoneAdd(Numbered(u"Phone Contact ", i));
        all.insert(Numbered(u"Phone Contact ", i));
    }
    // Killed once compared, then in the copies to the phone (the book's
    // side comes first), at their turn to the book, and in the copies to
    // the book; each later kill comes after some more actions.
    for (int actions : {0, 15, 70, 60, 40, 25})
    {
        SCOPED_TRACE("killed after " + std::to_string(actions));
        SyncKilledAfter(actions);
        EXPECT_EQ(Twice(w.PcNames()), std::set<std::u16string>{});
        EXPECT_EQ(Twice(w.PhoneNames()), std::set<std::u16string>{});
    }
    const SyncResult last = w.Sync();
    EXPECT_TRUE(last.bTransfer);
    EXPECT_EQ(w.PcNames(), all);
    EXPECT_EQ(w.PhoneNames(), all);
    EXPECT_EQ(w.PhonePairings(), all.size());
    EXPECT_EQ(ScratchFolders(), 0u) << "the killed syncs' folders went at the next start";
    const SyncResult again = w.Sync();
    EXPECT_TRUE(again.bTransfer);
    EXPECT_EQ(again.nActions, 0);
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsSyncKilled,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
