// The groups' bookkeeping: an item leaves a group from anywhere in it, by
// its client id (the first group and the first item holding that id), and
// is no longer held or found by its job afterwards; the others stay held
// and the all-finished check still sees every item that has not finished.

#include "lib/transfer/Groups.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
std::int64_t g_nextGroupJob = 0;

class GroupTest : public ::testing::Test
{
protected:
    GroupTest()
    {
        LoomworkApi api;
        api.pfnAddItem = [](auto...) -> std::int64_t { return ++g_nextGroupJob; };
        m_info.ThreadManager().Use(1, api);
    }

    // A plain PC copy of its own source (not started: the session has no
    // transcoding session), the item the group holds under that id.
    std::shared_ptr<CBaseItem> Add(CGroup* group, std::int64_t id)
    {
        TransferItemDesc desc{};
        desc.lDirection = enumTransferDirection_PC2PC;
        desc.llSourceSize = 1;
        const std::u16string source =
            u"/music/" + std::u16string(1, static_cast<char16_t>(u'a' + id % 26)) + u".mp3";
        std::copy(source.begin(), source.end(), desc.wszSrcFullPath);
        std::copy_n(u"/copies", 7, desc.wszDesPath);
        EXPECT_EQ(group->AddItem(&desc, id, false, nullptr), id);
        return group->Items().back();
    }

    // An upload, started at once as the web session exists.
    std::shared_ptr<CWebBaseItem> AddUpload(CGroup* group, std::int64_t id)
    {
        m_info.ThreadManager().SetSession(enumFerrymixSession_Web, 1);
        WebUploadRequest request{};
        EXPECT_EQ(group->AddWebItem(&request, id, 1), id);
        return group->WebItems().back();
    }

    corvana::testing::ScopedRoot m_root;
    CFerrymixInfo m_info{nullptr, nullptr, 0, nullptr};
    CGroupManager m_groups{&m_info};
};

TEST_F(GroupTest, AnItemRemovedFromTheMiddleLeavesTheOthersHeld)
{
    // Which of five items goes, by position: first, middle, last.
    for (const std::size_t removed : {0, 2, 4})
    {
        SCOPED_TRACE(removed);
        CGroup* group = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
        std::vector<std::shared_ptr<CBaseItem>> items;
        for (std::int64_t id = 1; id <= 5; ++id)
        {
            items.push_back(Add(group, 100 * (removed + 1) + id));
        }
        const std::int64_t id = items[removed]->ItemId();
        EXPECT_TRUE(m_groups.RemoveItem(id));
        EXPECT_FALSE(m_groups.RemoveItem(id)) << "it is gone";
        EXPECT_TRUE(items[removed]->IsFinished()) << "it left the thread manager";
        std::vector<std::int64_t> left;
        for (const auto& item : group->Items())
        {
            left.push_back(item->ItemId());
        }
        std::vector<std::int64_t> expected;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(m_groups.HoldsItem(items[i].get()), i != removed) << i;
            if (i != removed)
            {
                expected.push_back(items[i]->ItemId());
            }
        }
        EXPECT_EQ(left, expected) << "the others keep their order";
        m_groups.RemoveGroup(group->Id());
    }
}

TEST_F(GroupTest, ARepeatedIdLeavesTheFirstGroupAndTheFirstItemFirst)
{
    CGroup* first = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
    CGroup* second = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
    const auto inSecond = Add(second, 7);
    const auto early = Add(first, 7);
    const auto late = Add(first, 7);

    EXPECT_TRUE(m_groups.RemoveItem(7));
    EXPECT_FALSE(m_groups.HoldsItem(early.get()));
    EXPECT_TRUE(m_groups.HoldsItem(late.get()));
    EXPECT_TRUE(m_groups.HoldsItem(inSecond.get())) << "the group made first goes first";
    EXPECT_TRUE(m_groups.RemoveItem(7));
    EXPECT_FALSE(m_groups.HoldsItem(late.get()));
    EXPECT_TRUE(m_groups.HoldsItem(inSecond.get()));
    EXPECT_TRUE(m_groups.RemoveItem(7));
    EXPECT_FALSE(m_groups.HoldsItem(inSecond.get()));
    EXPECT_FALSE(m_groups.RemoveItem(7));
}

// The duplicate check finds the first item still in the group whose source
// and destination match, ignoring case, also among items added unchecked.
TEST_F(GroupTest, ADuplicateIsTheFirstItemLeftWithTheSamePaths)
{
    CGroup* group = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
    const auto desc = [](const char16_t* source)
    {
        TransferItemDesc d{};
        d.lDirection = enumTransferDirection_PC2PC;
        d.llSourceSize = 1;
        std::copy_n(source, std::char_traits<char16_t>::length(source), d.wszSrcFullPath);
        std::copy_n(u"/copies", 7, d.wszDesPath);
        return d;
    };
    const TransferItemDesc song = desc(u"/music/Song.mp3");
    const TransferItemDesc shouted = desc(u"/MUSIC/SONG.MP3");
    const TransferItemDesc other = desc(u"/music/other.mp3");
    const auto add = [&](const TransferItemDesc& d, std::int64_t id, bool check)
    {
        std::int32_t duplicate = 0;
        const std::int64_t answer = group->AddItem(&d, id, check, &duplicate);
        EXPECT_EQ(duplicate != 0, answer != id) << id;
        return answer;
    };
    EXPECT_EQ(add(song, 1, false), 1);
    EXPECT_EQ(add(other, 2, false), 2);
    EXPECT_EQ(add(shouted, 3, true), 1);
    EXPECT_EQ(add(song, 4, false), 4) << "unchecked, a second item of the same paths";
    EXPECT_TRUE(m_groups.RemoveItem(1));
    EXPECT_EQ(add(song, 5, true), 4) << "the first one left";
    EXPECT_TRUE(m_groups.RemoveItem(4));
    EXPECT_EQ(add(shouted, 6, true), 6) << "none left";
    EXPECT_EQ(add(other, 7, true), 2);
}

TEST_F(GroupTest, AGroupIsFinishedOnlyWhenEveryItemLeftIsFinished)
{
    CGroup* group = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
    const auto first = Add(group, 1);
    const auto second = Add(group, 2);
    const auto third = Add(group, 3);
    first->Withdraw();
    EXPECT_FALSE(group->AllFinished());
    // The item the check stopped at goes; the next one has not finished.
    EXPECT_TRUE(m_groups.RemoveItem(2));
    EXPECT_FALSE(group->AllFinished());
    third->Withdraw();
    EXPECT_TRUE(group->AllFinished());
    // An item added after all had finished is waited for.
    const auto fourth = Add(group, 4);
    EXPECT_FALSE(m_groups.DeleteFinishedGroups());
    EXPECT_TRUE(m_groups.RemoveItem(4));
    EXPECT_TRUE(m_groups.DeleteFinishedGroups());
    EXPECT_FALSE(m_groups.HoldsItem(first.get()));
}

TEST_F(GroupTest, AnUploadIsFoundByItsJobUntilItEndsOrLeaves)
{
    CGroup* group = m_groups.FindOrCreateGroup(m_groups.NewGroup(0));
    const auto ending = AddUpload(group, 1);
    const auto removed = AddUpload(group, 2);
    const auto kept = AddUpload(group, 3);
    const std::int64_t jobs[] = {ending->ThreadItem(), removed->ThreadItem(), kept->ThreadItem()};
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[0]), ending);
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[1]), removed);
    EXPECT_EQ(m_groups.FindWebByThreadItem(0), nullptr);
    EXPECT_EQ(m_info.Queues().Uploads().All().size(), 3u);

    EXPECT_TRUE(ending->OnWebEvent(WEB_EVENT_ENDED, 0, 0));
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[0]), nullptr);
    EXPECT_TRUE(m_groups.HoldsItem(ending.get())) << "an ended upload stays until its group goes";

    EXPECT_TRUE(m_groups.RemoveItem(2));
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[1]), nullptr);
    EXPECT_FALSE(m_groups.HoldsItem(removed.get()));
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[2]), kept);
    EXPECT_EQ(m_info.Queues().Uploads().All(), std::list<CWebBaseItem*>{kept.get()});

    m_groups.RemoveGroup(group->Id());
    EXPECT_EQ(m_groups.FindWebByThreadItem(jobs[2]), nullptr);
    EXPECT_TRUE(m_info.Queues().Uploads().All().empty());
    EXPECT_TRUE(m_info.Jobs().Uploads().Empty());
}
} // namespace

// A group reports its remaining time once every item it was asked for was
// tried (a refused one counts), a group asked for none after each add.
TEST(GroupReports, WaitForTheItemsTheGroupWasAskedFor)
{
    corvana::testing::ScopedRoot root;
    CFerrymixInfo info{nullptr, nullptr, 0, nullptr};
    CGroupManager groups{&info};
    const auto reports = [&](std::int64_t id)
    {
        for (const auto& [group, seconds] : groups.RemainingTime(true))
        {
            if (group == id)
            {
                return true;
            }
        }
        return false;
    };
    TransferItemDesc copy{};
    copy.lDirection = enumTransferDirection_PC2PC;
    copy.llSourceSize = 1;
    std::copy_n(u"/music/a.mp3", 12, copy.wszSrcFullPath);
    std::copy_n(u"/copies", 7, copy.wszDesPath);
    TransferItemDesc tooLong = copy;
    std::fill(std::begin(tooLong.wszSrcFullPath), std::end(tooLong.wszSrcFullPath), u'a');

    const std::int64_t three = groups.NewGroup(3);
    const std::int64_t any = groups.NewGroup(0);
    CGroup* waiting = groups.FindOrCreateGroup(three);
    CGroup* open = groups.FindOrCreateGroup(any);
    EXPECT_FALSE(reports(three));
    EXPECT_TRUE(reports(any));
    EXPECT_EQ(waiting->AddItem(&copy, 1, false, nullptr), 1);
    EXPECT_EQ(open->AddItem(&copy, 2, false, nullptr), 2);
    EXPECT_FALSE(reports(three));
    EXPECT_TRUE(reports(any));
    EXPECT_EQ(waiting->AddItem(&copy, 0, false, nullptr), 0) << "no id: not an attempt";
    EXPECT_EQ(waiting->AddItem(&tooLong, 3, false, nullptr), 0);
    EXPECT_FALSE(reports(three)) << "two of three";
    EXPECT_EQ(waiting->AddItem(&copy, 4, false, nullptr), 4);
    EXPECT_TRUE(reports(three));
}
