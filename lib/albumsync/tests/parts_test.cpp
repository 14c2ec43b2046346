// The engine's record index, its rows by file, its transfer plan and its
// direction table, linked from its objects.

#include "lib/albumsync/RowStore.h"
#include "lib/albumsync/Tidewell.h"
#include "lib/albumsync/TransferPlan.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
const std::u16string& NameOf(const FileRecord& r)
{
    return r.strName;
}

// More records than the old fixed arrays held: every one is indexed and
// found again, whatever the case of the key. Most arrive in key order (the
// test stays quick under the sanitizers); every thousandth comes last, in
// reverse, so inserts in the middle keep the order too.
TEST(RecordIndex, GrowsPastFiftyThousandAndFindsEveryRecord)
{
    constexpr int kCount = 60000;
    const auto name = [](int i)
    { return platform::base::Format(u"Album %02d/Track %05d", i / 997, i); };
    CRecordIndex index(&NameOf);
    std::vector<std::unique_ptr<FileRecord>> storage;
    const auto insert = [&](int i)
    {
        auto record = std::make_unique<FileRecord>();
        record->strName = name(i);
        const bool inserted = index.Insert(record.get());
        storage.push_back(std::move(record));
        return inserted;
    };
    for (int i = 0; i < kCount; ++i)
    {
        if (i % 1000 != 0)
        {
            ASSERT_TRUE(insert(i)) << i;
        }
    }
    for (int i = kCount - 1000; i >= 0; i -= 1000)
    {
        ASSERT_TRUE(insert(i)) << i;
    }
    ASSERT_EQ(index.Records().size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; i += 7)
    {
        const std::u16string upper = platform::base::Format(u"ALBUM %02d/TRACK %05d", i / 997, i);
        const FileRecord* found = index.Find(upper);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->strName, name(i));
    }
    EXPECT_EQ(index.Find(u"album 01/track 99999"), nullptr);
    FileRecord again;
    again.strName = u"album 00/track 00003";
    EXPECT_FALSE(index.Insert(&again)) << "a key differing only in case is the same key";
    for (std::size_t i = 1; i < index.Records().size(); ++i)
    {
        ASSERT_LT(platform::base::CompareNoCase(index.Records()[i - 1]->strName,
                                                index.Records()[i]->strName),
                  0);
    }
}

// Many records at once: sorted once, the first of equal keys kept.
TEST(RecordIndex, AssignKeepsTheFirstOfEqualKeys)
{
    std::vector<std::unique_ptr<FileRecord>> storage;
    std::vector<FileRecord*> records;
    for (const char16_t* name : {u"b", u"A", u"c", u"a", u"B"})
    {
        storage.push_back(std::make_unique<FileRecord>());
        storage.back()->strName = name;
        records.push_back(storage.back().get());
    }
    CRecordIndex index(&NameOf);
    index.Assign(records);
    ASSERT_EQ(index.Records().size(), 3u);
    EXPECT_EQ(index.Find(u"a"), records[1]);
    EXPECT_EQ(index.Find(u"B"), records[0]);
    EXPECT_EQ(index.Find(u"C"), records[2]);
    FileRecord d;
    d.strName = u"D";
    EXPECT_TRUE(index.Insert(&d));
    EXPECT_EQ(index.Find(u"d"), &d);
}

// The walk is in key order whenever it is asked for: after inserts that
// came after an earlier walk, and after a clear.
TEST(RecordIndex, WalksInKeyOrderAfterEveryChange)
{
    std::vector<std::unique_ptr<FileRecord>> storage;
    const auto record = [&](const char16_t* name)
    {
        storage.push_back(std::make_unique<FileRecord>());
        storage.back()->strName = name;
        return storage.back().get();
    };
    const auto names = [](const CRecordIndex& index)
    {
        std::u16string joined;
        for (const FileRecord* r : index.Records())
        {
            joined += r->strName + u";";
        }
        return joined;
    };
    CRecordIndex index(&NameOf);
    index.Insert(record(u"b"));
    index.Insert(record(u"a"));
    EXPECT_EQ(names(index), u"a;b;");
    index.Insert(record(u"C"));
    EXPECT_FALSE(index.Insert(record(u"A")));
    index.Insert(record(u"0"));
    EXPECT_EQ(names(index), u"0;a;b;C;");
    index.Clear();
    EXPECT_EQ(names(index), u"");
    EXPECT_EQ(index.Find(u"a"), nullptr);
    index.Insert(record(u"z"));
    EXPECT_EQ(names(index), u"z;");
}

// A reserve between inserts moves every record to a larger table, and a
// reserve for fewer keeps the table: each record is found again and its key
// stays taken.
TEST(RecordIndex, ReservesBetweenInsertsLoseNoRecord)
{
    std::vector<std::unique_ptr<FileRecord>> storage;
    CRecordIndex index(&NameOf);
    const auto insert = [&](int i)
    {
        storage.push_back(std::make_unique<FileRecord>());
        storage.back()->strName = platform::base::Format(u"Track %03d", i);
        return index.Insert(storage.back().get());
    };
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(insert(i)) << i;
        if (i == 40 || i == 200)
        {
            index.Reserve(i == 40 ? 5000 : 1);
        }
    }
    for (int i = 0; i < 300; ++i)
    {
        const FileRecord* found = index.Find(platform::base::Format(u"TRACK %03d", i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found, storage[static_cast<std::size_t>(i)].get());
    }
    EXPECT_FALSE(insert(7));
    EXPECT_EQ(index.Records().size(), 300u);
}

// The rows by their files follow each answer's row: an update that keeps the
// files keeps the row findable with its new fields, one that names another
// file moves it, on every side, whatever the case of the path asked.
TEST(RowsByFile, FollowUpdatesOfTimesAndOfFiles)
{
    const auto row = [](const char16_t* id, const char16_t* pc, const char16_t* device)
    {
        auto record = std::make_unique<FileRecord>();
        record->strFileID = id;
        record->astrObjectId[enumSide_Pc] = pc;
        record->astrObjectId[enumSide_Device] = device;
        return record;
    };
    const auto ids = [](const std::vector<const FileRecord*>& found)
    {
        std::vector<std::u16string> out;
        for (const FileRecord* r : found)
        {
            out.push_back(r->strFileID);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Ids = std::vector<std::u16string>;
    CRowsByFile rows;
    RowList list;
    list.push_back(row(u"1", u"/pc/A.mp3", u"E:\\a.mp3"));
    list.push_back(row(u"2", u"/pc/A.mp3", u"E:\\b.mp3"));
    rows.Assign(std::move(list));

    FileRecord times = *row(u"1", u"/pc/A.mp3", u"E:\\a.mp3");
    times.adSyncAnchor[enumSide_Pc] = 45000.5;
    times.lSynced = 1;
    rows.Update(times);
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/PC/a.mp3")), (Ids{u"1", u"2"}));
    const std::vector<const FileRecord*> one = rows.Naming(enumSide_Device, u"e:\\A.MP3");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->adSyncAnchor[enumSide_Pc], 45000.5);
    EXPECT_EQ(one[0]->lSynced, 1);

    rows.Update(*row(u"1", u"/pc/C.mp3", u"E:\\c.mp3"));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/a.mp3")), (Ids{u"2"}));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/c.mp3")), (Ids{u"1"}));
    EXPECT_TRUE(rows.Naming(enumSide_Device, u"E:\\a.mp3").empty());
    EXPECT_EQ(ids(rows.Naming(enumSide_Device, u"E:\\C.mp3")), (Ids{u"1"}));

    rows.Update(*row(u"3", u"/pc/C.mp3", u""));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/c.mp3")), (Ids{u"1", u"3"}));
    rows.Remove(u"1");
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/c.mp3")), (Ids{u"3"}));
    EXPECT_TRUE(rows.Naming(enumSide_Device, u"E:\\c.mp3").empty());
}

// The rows naming one file come in the order they were indexed (a playlist
// takes the first of its album): as read, then a row re-keyed to the file
// behind them.
TEST(RowsByFile, GivesTheRowsOfAFileInTheOrderIndexed)
{
    const auto row = [](const char16_t* id, const char16_t* pc)
    {
        auto record = std::make_unique<FileRecord>();
        record->strFileID = id;
        record->astrObjectId[enumSide_Pc] = pc;
        return record;
    };
    const auto ids = [](const std::vector<const FileRecord*>& found)
    {
        std::u16string out;
        for (const FileRecord* r : found)
        {
            out += r->strFileID + u";";
        }
        return out;
    };
    CRowsByFile rows;
    RowList list;
    for (const char16_t* id : {u"9", u"3", u"7", u"1"})
    {
        list.push_back(row(id, id == std::u16string_view(u"1") ? u"/pc/b.mp3" : u"/pc/a.mp3"));
    }
    rows.Assign(std::move(list));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/PC/A.mp3")), u"9;3;7;");
    rows.Update(*row(u"1", u"/pc/a.mp3"));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/a.mp3")), u"9;3;7;1;");
    rows.Update(*row(u"3", u"/pc/a.mp3"));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/A.mp3")), u"9;3;7;1;")
        << "a row that keeps its file keeps its place";
    rows.Update(*row(u"9", u"/pc/c.mp3"));
    rows.Update(*row(u"9", u"/pc/a.mp3"));
    EXPECT_EQ(ids(rows.Naming(enumSide_Pc, u"/pc/a.mp3")), u"3;7;1;9;");
}

// One item per source and target folder, letter case apart; an answered
// item's key is free again. The target folders alternate, so a folder's
// folded form kept from the copy before would join the wrong item.
TEST(TransferPlan, JoinsCopiesOfOneSourceAndFolderAndFreesAnAnsweredKey)
{
    corvana::testing::ScopedRoot root;
    HMODULE ids = platform::module::LoadLibrary(std::string(CORVANA_TEST_MODULE_DIR) +
                                                "/tidewell_fake_item_ids/Ferrymix.so");
    ASSERT_NE(ids, nullptr);
    TransferFunctions transfer;
    ASSERT_TRUE(transfer.NFerrymix_GetItemID.Bind(ids, "NFerrymix_GetItemID"));
    CTransferPlan plan(transfer);
    struct Case
    {
        const char16_t* source;
        const char16_t* target;
        std::size_t items; // after the copy joined or was added
    };
    const Case cases[] = {
        {u"/m/a.mp3", u"E:\\Music\\A", 1}, {u"/m/a.mp3", u"E:\\Music\\B", 2},
        {u"/m/A.MP3", u"e:\\music\\a", 2}, {u"/m/a.mp3", u"E:\\MUSIC\\B", 2},
        {u"/m/b.mp3", u"E:\\Music\\B", 3}, {u"/m/b.mp3", u"E:\\Music\\A", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(platform::base::Utf16ToUtf8(std::u16string(c.source) + u" to " + c.target));
        auto desc = std::make_unique<TransferDesc>();
        desc->strSource = c.source;
        desc->strTargetFolder = c.target;
        ASSERT_TRUE(plan.Add(std::move(desc)));
        EXPECT_EQ(plan.Size(), c.items);
    }
    const auto items = plan.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].second->more.size(), 1u);
    EXPECT_EQ(items[1].second->more.size(), 1u);
    // The answered item goes; a copy of its source and folder is a new item
    // then, and the other items keep theirs.
    plan.Erase(items[0].first);
    for (const char16_t* target : {u"E:\\Music\\A", u"E:\\Music\\B"})
    {
        auto desc = std::make_unique<TransferDesc>();
        desc->strSource = u"/m/a.mp3";
        desc->strTargetFolder = target;
        ASSERT_TRUE(plan.Add(std::move(desc)));
    }
    EXPECT_EQ(plan.Size(), 4u);
    EXPECT_EQ(plan.Find(items[1].first)->more.size(), 2u);
    plan.Clear();
    platform::module::FreeLibrary(ids);
}

struct DirectionCase
{
    int source, target;
    std::int32_t type, categoryKind, libraryKind;
    std::int32_t direction;
};

class TransferDirections : public ::testing::TestWithParam<DirectionCase>
{
};

TEST_P(TransferDirections, MoveEachFileTowardsItsTarget)
{
    const DirectionCase& c = GetParam();
    EXPECT_EQ(TransferDirectionOf(c.source, c.target, c.type, c.categoryKind, c.libraryKind),
              c.direction);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransferDirections,
    ::testing::Values(
        DirectionCase{enumSide_Pc, enumSide_Device, 1, 0, 4, enumTransferDirection_PC2Phone},
        DirectionCase{enumSide_3rd, enumSide_Device, 1, 0, 6, enumTransferDirection_PC2Phone},
        DirectionCase{enumSide_Device, enumSide_Pc, 0, 0, 4, enumTransferDirection_Phone2PC},
        DirectionCase{enumSide_Device, enumSide_Pc, 1, 1, 4, enumTransferDirection_Device2iTunes},
        DirectionCase{enumSide_Device, enumSide_Pc, 1, 2, 4, enumTransferDirection_Device2WMP},
        DirectionCase{enumSide_Device, enumSide_Pc, 2, 2, 4, enumTransferDirection_Phone2PC},
        DirectionCase{enumSide_Pc, enumSide_3rd, 1, 0, 6, enumTransferDirection_TSY2iTunes},
        DirectionCase{enumSide_Pc, enumSide_3rd, 1, 0, 7, enumTransferDirection_TSY2WMP},
        // A device file bound for a media library goes into that library.
        DirectionCase{enumSide_Device, enumSide_3rd, 1, 0, 6, enumTransferDirection_Device2iTunes},
        DirectionCase{enumSide_Device, enumSide_3rd, 1, 0, 7, enumTransferDirection_Device2WMP},
        DirectionCase{enumSide_3rd, enumSide_Pc, 1, 0, 6, enumTransferDirection_PC2PCOperation4},
        DirectionCase{enumSide_3rd, enumSide_Pc, 1, 0, 7, enumTransferDirection_PC2PCOperation5}));
} // namespace
