/*
 * Exercises the scratch database that pairs the phone's entries (left) with the address book's
 * (right) and finds which pairs changed and which entries have no partner. The fixture loads one
 * fixed set of entries and of versions remembered from an earlier sync, and the tests ask about it
 * with different flag combinations. A side counts as changed when its modified value differs from
 * the remembered one, or when its entry is deleted or gone. Answers are turned into short strings
 * such as "left:L2", so that an expected result reads as a list.
 */
#include "app/sync/contacts/PimSyncCompareDB.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
class CompareDB : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_db.Init());
        // Left: the phone's entries; right: the address book's.
        ASSERT_TRUE(m_db.AddEntry(true, false, 10, u"L1"));
        ASSERT_TRUE(m_db.AddEntry(true, false, 20, u"L2"));
        ASSERT_TRUE(m_db.AddEntry(true, true, 30, u"L3"));
        ASSERT_TRUE(m_db.AddEntry(true, false, 40, u"L'4"));
        // Deleted and never paired: no version row names L5, so it should appear in neither the
        // changed nor the new lists.
        ASSERT_TRUE(m_db.AddEntry(true, true, 50, u"L5"));
        ASSERT_TRUE(m_db.AddEntry(false, false, 100, u"R1"));
        ASSERT_TRUE(m_db.AddEntry(false, false, 201, u"R2"));
        ASSERT_TRUE(m_db.AddEntry(false, false, 300, u"R'3"));
        ASSERT_TRUE(m_db.AddEntry(false, false, 600, u"R6"));
        // L1-R1 untouched, L2-R2 changed on both sides, L3-R'3 deleted on the
        // left, L7-R7 vanished from both sides.
        ASSERT_TRUE(m_db.AddVersion(u"L1", u"R1", 10, 100, 10, 100));
        ASSERT_TRUE(m_db.AddVersion(u"L2", u"R2", 1, 2, 3, 4)); // replaced below
        // Same pair of ids as the call before, so this one has to replace it. The row test reads
        // 19 and 200 back, which are the values given here.
        ASSERT_TRUE(m_db.AddVersion(u"L2", u"R2", 19, 200, 19, 200));
        ASSERT_TRUE(m_db.AddVersion(u"L3", u"R'3", 29, 300, 29, 300));
        ASSERT_TRUE(m_db.AddVersion(u"L7", u"R7", 70, 700, 70, 700));
    }

    // "left:L2" per row, in order of the version's left id within each query.
    std::vector<std::string> Changed(std::uint32_t flags)
    {
        std::vector<PimCompareEntry> rows;
        EXPECT_TRUE(m_db.CollectChangedEntries(flags, rows));
        // The pair is named by its version's left id even for rows of the right query, so
        // "right:L2" means that R2 changed. That id is also there when the entry itself has
        // vanished, as with L7.
        return Describe(rows, [](const PimCompareEntry& row) { return row.versionLeftId; });
    }
    std::vector<std::string> New(std::uint32_t flags)
    {
        std::vector<PimCompareEntry> rows;
        EXPECT_TRUE(m_db.CollectNewEntries(flags, rows));
        // An unpaired entry has no version to name it, so the id comes from the side whose query
        // found the row.
        return Describe(rows, [](const PimCompareEntry& row)
                        { return row.fromLeftQuery ? row.leftEntryId : row.rightEntryId; });
    }
    template <class Key>
    static std::vector<std::string> Describe(std::vector<PimCompareEntry> rows, Key key)
    {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto& a, const auto& b)
                         { return a.fromLeftQuery != b.fromLeftQuery ? false : key(a) < key(b); });
        std::vector<std::string> described;
        for (const PimCompareEntry& row : rows)
        {
            described.push_back((row.fromLeftQuery ? "left:" : "right:") +
                                platform::base::Utf16ToUtf8(key(row)));
        }
        return described;
    }

    corvana::testing::ScopedRoot m_root;
    CPimSyncCompareDB m_db;
};

using Rows = std::vector<std::string>;

TEST_F(CompareDB, LivesInAPrivateFolderAndGoesWithTheObject)
{
    // Declared outside the inner block because the path is needed after the database object is
    // gone.
    std::filesystem::path folder;
    {
        CPimSyncCompareDB db;
        ASSERT_TRUE(db.Init());
        const std::string name = db.Path().filename().string();
        EXPECT_EQ(name.rfind("PimSync", 0), 0u);
        EXPECT_EQ(db.Path().extension(), ".db");
        folder = db.Path().parent_path();
        EXPECT_EQ(folder.parent_path(),
                  platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp));
        struct stat info
        {
        };
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        // The mask keeps the permission bits only; 0700 means that no other user can list or open
        // the contact data.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CompareDB, ChangedPairsByFlags)
{
    EXPECT_EQ(Changed(0), Rows{});
    // L2 is at 20 against a remembered 19, L3 is deleted and L7 has no entry. L1 is at 10 on both
    // counts and stays out.
    EXPECT_EQ(Changed(kCompareLeft), (Rows{"left:L2", "left:L3", "left:L7"}));
    // R2 is at 201 against 200 and R7 is gone. R'3 still matches its 300, so the pair L3 is not
    // listed from this side.
    EXPECT_EQ(Changed(kCompareRight), (Rows{"right:L2", "right:L7"}));
    // Both queries run and their rows are appended, so L2 and L7 appear twice. kCompareRightFirst
    // puts the right side's rows in front.
    EXPECT_EQ(Changed(kCompareLeft | kCompareRight | kCompareRightFirst),
              (Rows{"right:L2", "right:L7", "left:L2", "left:L3", "left:L7"}));
    // L2 drops out because R2 changed too, and L7 because R7 is gone as well; only L3 has an
    // untouched partner.
    EXPECT_EQ(Changed(kCompareLeft | kCompareOtherUntouched), (Rows{"left:L3"}));
    // kCompareEveryPair lifts the demand for a change on the asked side but not the one on the
    // other side, so unchanged L1 joins L3.
    EXPECT_EQ(Changed(kCompareLeft | kCompareOtherUntouched | kCompareEveryPair),
              (Rows{"left:L1", "left:L3"}));
    // One row for each version pair: L1, L2, L3 and L7.
    EXPECT_EQ(Changed(kCompareRight | kCompareEveryPair).size(), 4u);
}

TEST_F(CompareDB, ARowCarriesBothSidesAndMarksAVanishedOne)
{
    std::vector<PimCompareEntry> rows;
    ASSERT_TRUE(m_db.CollectChangedEntries(kCompareLeft, rows));
    auto find = [&](const char16_t* left)
    {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const auto& row) { return row.versionLeftId == left; });
    };
    const PimCompareEntry changed = find(u"L2");
    EXPECT_EQ(changed.leftEntryId, u"L2");
    EXPECT_EQ(changed.leftModified, 20);
    EXPECT_EQ(changed.leftVersionR, 19);
    EXPECT_EQ(changed.rightVersionW, 200);
    EXPECT_EQ(changed.rightEntryId, u"R2");
    EXPECT_EQ(changed.rightModified, 201);
    EXPECT_FALSE(changed.leftDeleted);
    EXPECT_EQ(changed.fromLeftQuery, 1);
    const PimCompareEntry vanished = find(u"L7");
    // With no entry to join, the id is empty and the side is marked deleted; the version's ids
    // still say which pair it was.
    EXPECT_TRUE(vanished.leftEntryId.empty());
    EXPECT_TRUE(vanished.leftDeleted);
    EXPECT_TRUE(vanished.rightDeleted);
    EXPECT_EQ(vanished.versionRightId, u"R7");
    const PimCompareEntry deleted = find(u"L3");
    EXPECT_TRUE(deleted.leftDeleted);
    EXPECT_EQ(deleted.rightEntryId, u"R'3");
}

TEST_F(CompareDB, UnpairedEntriesLeaveDeletedOnesOut)
{
    // Naming the sides is not enough: without one of the flags for new entries nothing is asked,
    // and the call still succeeds.
    EXPECT_EQ(New(kCompareLeft | kCompareRight), Rows{});
    EXPECT_EQ(New(kCompareLeft | kCompareRight | kCompareNew), (Rows{"left:L'4", "right:R6"}));
    EXPECT_EQ(New(kCompareRight | kCompareNewToo), (Rows{"right:R6"}));
    // The reverse case: new entries are wanted but no side is named.
    EXPECT_EQ(New(kCompareNew), Rows{});
}

TEST_F(CompareDB, IdsAreDataNotSql)
{
    const std::u16string hostile = u"x'); DROP TABLE Left_1; --";
    ASSERT_TRUE(m_db.AddEntry(true, false, 1, hostile));
    // The version pairs the entry, which keeps it out of the new entries at the end of the test.
    ASSERT_TRUE(m_db.AddVersion(hostile, u"R1'", 1, 1, 1, 1));
    std::vector<PimCompareEntry> rows;
    ASSERT_TRUE(m_db.CollectChangedEntries(kCompareLeft | kCompareEveryPair, rows));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const auto& row) { return row.leftEntryId == hostile; }),
              1);
    // That L'4 is still found shows that the left table survived the id containing SQL.
    EXPECT_EQ(New(kCompareLeft | kCompareNew), (Rows{"left:L'4"}));
}
} // namespace

// The load fails on any of these, so a question must never answer "none".
TEST(CompareDBFailures, RefusedEntriesAndFailedQuestionsAreReported)
{
    corvana::testing::ScopedRoot root;
    // Init is never called on this object, so each request that needs the database must report
    // failure.
    CPimSyncCompareDB unopened;
    EXPECT_FALSE(unopened.AddEntry(true, false, 1, u"L1"));
    EXPECT_FALSE(unopened.AddVersion(u"L1", u"R1", 1, 1, 1, 1));
    std::vector<PimCompareEntry> rows;
    EXPECT_FALSE(unopened.CollectChangedEntries(kCompareLeft | kCompareRight, rows));
    EXPECT_FALSE(unopened.CollectNewEntries(kCompareLeft | kCompareNew, rows));
    // Succeeds without an open database because the flags ask for no new entries, so no query is
    // run.
    EXPECT_TRUE(unopened.CollectNewEntries(kCompareLeft, rows)) << "nothing to ask";

    CPimSyncCompareDB db;
    ASSERT_TRUE(db.Init());
    ASSERT_TRUE(db.AddEntry(false, false, 1, u"R1"));
    // Unlike AddVersion, which replaces an earlier row, a second entry with the same id on the
    // same side is refused.
    EXPECT_FALSE(db.AddEntry(false, false, 2, u"R1")) << "one entry per id";
    EXPECT_TRUE(db.AddEntry(true, false, 2, u"R1")) << "the other side";
}
