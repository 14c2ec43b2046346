/*
 * Tests the file that holds pairing changes until a phone has taken them. Rows are saved as
 * additions, updates or deletions under one phone's id, loaded by kind, and deleted once sent;
 * beside them lies a record of the pairings each phone took. Most cases write through one cache
 * object and read through another on the same folder, so what they see has been through the file.
 * The rest cover files that cannot be opened, lack the table or hold bad values, and a process
 * killed while saving.
 */
#include "app/sync/contacts/SyncControlCache.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The four versions count up from the first, so a mix-up of columns shows: a first of -20 gives
// -20, -19, -18 and -17.
CSmartPtr<ws::CSyncControlItemA> Item(const char16_t* local, const char16_t* remote,
                                      std::int64_t first = 1)
{
    CSmartPtr<ws::CSyncControlItemA> item = ws::CSyncControlItemA::CreateInstance();
    item->SetLocalEntryID(local);
    item->SetRemoteEntryID(remote);
    item->SetLocalVersionR(first);
    item->SetRemoteVersionR(first + 1);
    item->SetLocalVersionW(first + 2);
    item->SetRemoteVersionW(first + 3);
    return item;
}

// A deletion is named by its two ids alone and carries no versions.
CSmartPtr<ws::CControlIDA> Id(const char16_t* local, const char16_t* remote)
{
    CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance();
    id->SetLocalEntryID(local);
    id->SetRemoteEntryID(remote);
    return id;
}

// Every case gets a root of its own, so no database exists until the case or its cache makes one.
class SyncControlCacheTest : public testing::Test
{
protected:
    std::u16string Folder() const { return platform::fs::WideFromPath(m_root.Root() / "data"); }

    corvana::testing::ScopedRoot m_root;
};

TEST_F(SyncControlCacheTest, FileBelowTheDataFolderWithOrWithoutItsSeparator)
{
    const std::filesystem::path expected =
        m_root.Root() / "data" / "SyncControl" / "ControlCache.db";
    // The second round also opens a file that already exists, left by the first.
    for (const std::u16string& folder : {Folder(), Folder() + u"/"})
    {
        CSyncControlCache cache(u"imei", folder);
        ASSERT_TRUE(cache.Open());
        EXPECT_EQ(platform::fs::PathFromWide(cache.Path()), expected);
    }
    EXPECT_TRUE(std::filesystem::exists(expected));

    // Without a phone id or without a folder, Open refuses.
    CSyncControlCache noImei(u"", Folder());
    EXPECT_FALSE(noImei.Open());
    CSyncControlCache noFolder(u"imei", u"");
    EXPECT_FALSE(noFolder.Open());
}

TEST_F(SyncControlCacheTest, RowsComeBackPerPhoneAndKind)
{
    // A quote and a whole statement inside an id: pasted into the SQL unescaped it would end the
    // text early. It has to come back unchanged, from additions and deletions alike.
    const std::u16string odd = u"it's'; DROP TABLE SyncControl; --";
    {
        CSyncControlCache cache(u"0123", Folder());
        ASSERT_TRUE(cache.Open());
        // Saving an empty list is a success, so callers need not check for one.
        EXPECT_TRUE(cache.SaveAddItems({}));
        EXPECT_TRUE(cache.SaveAddItems({Item(u"1", odd.c_str(), 10), Item(u"2", u"b", -20)}));
        EXPECT_TRUE(cache.SaveUpdateItems({Item(u"3", u"c", 30)}));
        EXPECT_TRUE(cache.SaveDeleteIDs({Id(u"4", odd.c_str())}));
        // Read as numbers by their leading digits, 0123 and 123A would both be 123. The ids must
        // be compared as text, or the two phones would share rows.
        CSyncControlCache other(u"123A", Folder());
        ASSERT_TRUE(other.Open());
        EXPECT_TRUE(other.SaveAddItems({Item(u"9", u"z")}));
        EXPECT_TRUE(other.SaveDeleteIDs({Id(u"8", u"y")}));
    }
    CSyncControlCache cache(u"0123", Folder());
    ASSERT_TRUE(cache.Open());
    CSyncControlCache::Items adds;
    CSyncControlCache::Items updates;
    CSyncControlCache::IDs deletes;
    ASSERT_TRUE(cache.LoadAddItems(adds));
    ASSERT_TRUE(cache.LoadUpdateItems(updates));
    ASSERT_TRUE(cache.LoadDeleteIDs(deletes));
    ASSERT_EQ(adds.size(), 2u);
    // Rows come back in the order they were saved; the checks by index rely on it.
    EXPECT_EQ(adds[0]->GetRemoteEntryID(), odd);
    EXPECT_EQ(adds[1]->GetLocalVersionR(), -20);
    EXPECT_EQ(adds[1]->GetRemoteVersionR(), -19);
    EXPECT_EQ(adds[1]->GetLocalVersionW(), -18);
    EXPECT_EQ(adds[1]->GetRemoteVersionW(), -17);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->GetLocalEntryID(), u"3");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]->GetLocalEntryID(), u"4");
    EXPECT_EQ(deletes[0]->GetRemoteEntryID(), odd);

    ASSERT_TRUE(cache.DeleteAll());
    // Emptied first, so that the check after the load does not see the earlier rows.
    adds.clear();
    ASSERT_TRUE(cache.LoadAddItems(adds));
    EXPECT_TRUE(adds.empty());
    CSyncControlCache other(u"123A", Folder());
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.LoadAddItems(adds));
    // Deleting everything is limited to the cache's own phone: the other one's single addition is
    // still there.
    EXPECT_EQ(adds.size(), 1u);
}

// The record of the pairings a phone took: none until one is kept, then
// changed only by what the phone took, with the sent rows leaving the cache
// in the same transaction.
TEST_F(SyncControlCacheTest, APhonesPairingsAreRecordedOnceKept)
{
    using Pairings = CSyncControlCache::Pairings;
    const std::u16string odd = u"it's'; DROP TABLE PhonePairing; --";
    CSyncControlCache cache(u"imei", Folder());
    ASSERT_TRUE(cache.Open());
    Pairings pairings;
    // Starts as true, so the load has to write false itself to pass.
    bool kept = true;
    ASSERT_TRUE(cache.LoadPairings(pairings, &kept));
    EXPECT_FALSE(kept);
    EXPECT_TRUE(cache.SaveAddItems({Item(u"1", u"a")}));
    // The braces hold two lists: pairings the phone took, which join the record, and pairings it
    // dropped, which leave it. With no record kept so far, only the cached row goes.
    ASSERT_TRUE(cache.DeleteOfType(CSyncControlCache::kAdd, {{{u"1", u"a"}}, {}}));
    ASSERT_TRUE(cache.LoadPairings(pairings, &kept));
    EXPECT_FALSE(kept) << "what a phone took changes no record that was never kept";
    EXPECT_TRUE(pairings.empty());

    ASSERT_TRUE(cache.KeepPairings({{u"1", u"a"}, {u"2", odd}}));
    EXPECT_TRUE(cache.SaveAddItems({Item(u"3", u"c")}));
    CSyncControlCache::Items adds;
    ASSERT_TRUE(cache.LoadAddItems(adds));
    // From 1-a and 2-odd, adding 3-c and dropping 2-odd leaves 1-a and 3-c, which the next cache
    // object must find.
    ASSERT_TRUE(cache.DeleteLoadedAddItems({{{u"3", u"c"}}, {{u"2", odd}}}));
    adds.clear();
    ASSERT_TRUE(cache.LoadAddItems(adds));
    EXPECT_TRUE(adds.empty());
    CSyncControlCache other(u"other", Folder());
    ASSERT_TRUE(other.Open());
    // A second phone's record in the same file, which must not turn up in the first one's.
    ASSERT_TRUE(other.KeepPairings({{u"9", u"z"}}));

    CSyncControlCache again(u"imei", Folder());
    ASSERT_TRUE(again.Open());
    pairings.clear();
    ASSERT_TRUE(again.LoadPairings(pairings, &kept));
    EXPECT_TRUE(kept);
    EXPECT_EQ(pairings, (Pairings{{u"1", u"a"}, {u"3", u"c"}}));
    ASSERT_TRUE(again.KeepPairings({}));
    // The assignment empties the set before it is passed, so nothing from the load above is left
    // in it.
    ASSERT_TRUE(again.LoadPairings(pairings = {}, &kept));
    EXPECT_TRUE(kept) << "an empty record is still one";
    EXPECT_TRUE(pairings.empty());
}

TEST_F(SyncControlCacheTest, AFailedReplayKeepsTheRowsThePhoneDidNotTake)
{
    {
        CSyncControlCache cache(u"imei", Folder());
        ASSERT_TRUE(cache.Open());
        ASSERT_TRUE(cache.SaveDeleteIDs({Id(u"1", u"a")}));
        ASSERT_TRUE(cache.SaveAddItems({Item(u"2", u"b")}));
        ASSERT_TRUE(cache.SaveUpdateItems({Item(u"3", u"c")}));
    }
    {
        // The phone takes the deletions and refuses the additions; the
        // updates are never sent.
        CSyncControlCache cache(u"imei", Folder());
        ASSERT_TRUE(cache.Open());
        CSyncControlCache::IDs deletes;
        CSyncControlCache::Items adds;
        // Loading marks which rows the later delete may remove, so the deletions are loaded before
        // they count as sent.
        ASSERT_TRUE(cache.LoadDeleteIDs(deletes));
        ASSERT_TRUE(cache.LoadAddItems(adds));
        EXPECT_TRUE(cache.DeleteLoadedDeleteIDs());
        // A row saved meanwhile is not one that was sent.
        ASSERT_TRUE(cache.SaveDeleteIDs({Id(u"5", u"e")}));
    }
    CSyncControlCache cache(u"imei", Folder());
    ASSERT_TRUE(cache.Open());
    CSyncControlCache::IDs deletes;
    CSyncControlCache::Items adds;
    CSyncControlCache::Items updates;
    ASSERT_TRUE(cache.LoadDeleteIDs(deletes));
    ASSERT_TRUE(cache.LoadAddItems(adds));
    ASSERT_TRUE(cache.LoadUpdateItems(updates));
    ASSERT_EQ(deletes.size(), 1u);
    // Row 1 was loaded and then deleted as sent. Row 5 came after that load and stays for the next
    // replay.
    EXPECT_EQ(deletes[0]->GetLocalEntryID(), u"5");
    EXPECT_EQ(adds.size(), 1u);
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(SyncControlCacheTest, FailuresAreReportedAndStoreNothing)
{
    // A cache that cannot open reports every save and load.
    std::filesystem::create_directories(m_root.Root() / "data" / "SyncControl" / "ControlCache.db");
    // A directory stands where the database file belongs, so Open fails, and each later call must
    // answer false instead of seeming to work.
    CSyncControlCache broken(u"imei", Folder());
    EXPECT_FALSE(broken.Open());
    EXPECT_FALSE(broken.SaveAddItems({Item(u"1", u"a")}));
    EXPECT_FALSE(broken.SaveDeleteIDs({Id(u"1", u"a")}));
    CSyncControlCache::Items items;
    EXPECT_FALSE(broken.LoadAddItems(items));
    EXPECT_FALSE(broken.DeleteAll());

    // A record without all its members stores nothing of its list.
    const std::u16string folder = platform::fs::WideFromPath(m_root.Root() / "other");
    // Another folder, because the first one's path is blocked by the directory.
    CSyncControlCache cache(u"imei", folder);
    ASSERT_TRUE(cache.Open());
    // Has a local id but no remote id and no versions.
    CSmartPtr<ws::CSyncControlItemA> partial = ws::CSyncControlItemA::CreateInstance();
    partial->SetLocalEntryID(u"2");
    // The complete item stands first in the list, so a save that stored item by item would leave
    // it behind. The list goes in whole or not at all.
    EXPECT_FALSE(cache.SaveAddItems({Item(u"1", u"a"), partial}));
    ASSERT_TRUE(cache.LoadAddItems(items));
    EXPECT_TRUE(items.empty());
}

TEST_F(SyncControlCacheTest, AFileWithoutTheTableIsRepaired)
{
    const std::filesystem::path file = m_root.Root() / "data" / "SyncControl" / "ControlCache.db";
    std::filesystem::create_directories(file.parent_path());
    // Makes a valid database that has a table, just not the one the cache needs. Handles from 0 up
    // are good, and Execute returns 0 on success.
    const INT handle = Storekeep_Open(platform::fs::WideFromPath(file).c_str());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Storekeep_Execute(handle, u"CREATE TABLE Other (x TEXT)", nullptr), 0);
    (void)Storekeep_Close(handle);

    CSyncControlCache cache(u"imei", Folder());
    ASSERT_TRUE(cache.Open());
    // By the first save the missing table has to be there, without the caller doing more than
    // Open.
    EXPECT_TRUE(cache.SaveUpdateItems({Item(u"1", u"a")}));
    CSyncControlCache::Items items;
    ASSERT_TRUE(cache.LoadUpdateItems(items));
    EXPECT_EQ(items.size(), 1u);
}

TEST_F(SyncControlCacheTest, AVersionThatIsNoNumberReadsAsZero)
{
    CSyncControlCache cache(u"imei", Folder());
    ASSERT_TRUE(cache.Open());
    ASSERT_TRUE(cache.SaveAddItems({Item(u"1", u"a", 5)}));
    // A second connection beside the open cache, since the cache's own save takes numbers and
    // could not store this text.
    const INT handle = Storekeep_Open(cache.Path().c_str());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Storekeep_Execute(handle, u"UPDATE SyncControl SET leftVersionW = 'abc'", nullptr),
              0);
    (void)Storekeep_Close(handle);
    CSyncControlCache::Items items;
    ASSERT_TRUE(cache.LoadAddItems(items));
    ASSERT_EQ(items.size(), 1u);
    // Only the damaged version falls back, from 5 + 2 = 7 to 0. The row still loads, with its
    // other versions intact.
    EXPECT_EQ(items[0]->GetLocalVersionW(), 0);
    EXPECT_EQ(items[0]->GetLocalVersionR(), 5);
}

// Killed in the middle of its saves, a process leaves every save it
// finished and no part of the one it was in.
TEST_F(SyncControlCacheTest, AKilledSaveKeepsEveryCompletedOne)
{
    constexpr std::size_t kBatch = 5;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child keeps only the writing end. Should the parent quit early, the child's next
        // write fails and ends its endless loop.
        close(pipeEnds[0]);
        CSyncControlCache cache(u"imei", Folder());
        if (!cache.Open())
        {
            // Leaves at once, without running the exit handlers and destructors the child
            // inherited from the test process.
            _exit(1);
        }
        for (int round = 0;; ++round)
        {
            CSyncControlCache::Items batch;
            for (std::size_t i = 0; i < kBatch; ++i)
            {
                // The round number becomes the first version of all five rows, so each row tells
                // later which save it came from.
                batch.push_back(Item(u"local", u"remote", round));
            }
            if (!cache.SaveAddItems(batch))
            {
                _exit(2);
            }
            // Sent only after the save has returned, so each byte the parent reads stands for one
            // finished save.
            const char done = 1;
            if (write(pipeEnds[1], &done, 1) != 1)
            {
                _exit(3);
            }
        }
    }
    // With the parent's copy of the writing end closed, a child that dies early ends the read loop
    // below; otherwise the read would wait for ever.
    close(pipeEnds[1]);
    std::size_t completed = 0;
    char done = 0;
    while (completed < 25 && read(pipeEnds[0], &done, 1) == 1)
    {
        ++completed;
    }
    // The child goes on saving after the 25th byte, so the kill can land at any point of a later
    // save.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so nothing else is using the file when the cache opens it.
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    ASSERT_EQ(completed, 25u);

    CSyncControlCache cache(u"imei", Folder());
    ASSERT_TRUE(cache.Open());
    CSyncControlCache::Items items;
    ASSERT_TRUE(cache.LoadAddItems(items));
    // At least 25 x 5 = 125 rows. There may be more, since the child can finish further saves
    // before the kill reaches it.
    EXPECT_GE(items.size(), completed * kBatch);
    // A remainder would mean that part of a save was kept.
    EXPECT_EQ(items.size() % kBatch, 0u);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // Rows come in saving order, five to a round: rows 0 to 4 carry 0, and row 7 carries 7 / 5
        // = 1 with a last version of 4. A lost or repeated save would shift all that follow.
        EXPECT_EQ(items[i]->GetLocalVersionR(), static_cast<std::int64_t>(i / kBatch));
        EXPECT_EQ(items[i]->GetRemoteVersionW(), static_cast<std::int64_t>(i / kBatch) + 3);
    }
}
} // namespace
