// The index from thread-manager jobs to their items: a job's answer finds
// the item that queued it, and no longer once the job ended or the item was
// withdrawn or destroyed. Items leave the stage queues the same way.

#include "lib/transfer/Groups.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// Shared by all tests in the process and never reset, so no job number repeats. The increment
// comes before the return, so the first job is 1 and 0 never names a job.
std::int64_t g_nextJob = 0;

// The smallest concrete item: the overrides do nothing and return constants, so whatever changes
// in the index or the queues comes from CBaseItem's own Queue, EndJob, Withdraw and destructor.
class CQueuingItem : public CBaseItem
{
public:
    explicit CQueuingItem(CFerrymixInfo* info) : CBaseItem(0, info, Desc(), 1, 1) {}
    bool Init() override { return true; }
    void StartNextStage() override {}
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnTranscodeEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool NeedsPCTransfer() override { return false; }
    bool NeedsDeviceTransfer() override { return false; }
    bool NeedsTranscoding() override { return false; }
    double GetPCTransferSeconds() override { return 0; }
    double GetDeviceTransferSeconds() override { return 0; }
    double GetTranscodeSeconds() override { return 0; }

    // Returns the number the fixture's pfnAddItem handed out, which is the key FindByThreadItem is
    // later asked for.
    std::int64_t QueueJob(FerrymixSessionKind session) { return Queue(session, nullptr, 0); }
    void EndJobOn(FerrymixSessionKind session) { EndJob(session); }

private:
    // Static because the constructor calls it to build an argument for CBaseItem, before the item
    // itself exists.
    static TransferItemDesc Desc()
    {
        TransferItemDesc desc{};
        desc.llSourceSize = 1;
        return desc;
    }
};

class JobIndexTest : public ::testing::Test
{
protected:
    // The generic lambda takes whatever arguments the call passes and ignores them, so queuing a
    // job yields just the next number and no real work starts.
    JobIndexTest()
    {
        LoomworkApi api;
        api.pfnAddItem = [](auto...) -> std::int64_t { return ++g_nextJob; };
        m_info.ThreadManager().Use(1, api);
    }

    corvana::testing::ScopedRoot m_root;
    // Must stay above m_groups, which is given its address. The items are locals of the test
    // bodies, so they are destroyed while m_info still exists.
    CFerrymixInfo m_info{nullptr, nullptr, 0, nullptr};
    CGroupManager m_groups{&m_info};
};

TEST_F(JobIndexTest, AJobFindsItsItemUntilItEnds)
{
    auto item = std::make_shared<CQueuingItem>(&m_info);
    const std::int64_t copy = item->QueueJob(enumFerrymixSession_PCTransfer);
    const std::int64_t send = item->QueueJob(enumFerrymixSession_Device);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_PCTransfer, copy), item);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Device, send), item);
    // Job numbers are unique across sessions, so a hit here could only mean that the lookup
    // ignored the session.
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Device, copy), nullptr)
        << "a job is found only on its own session";
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Transcode, 0), nullptr)
        << "an item without a job there is no answer to job 0";

    // Ending one session's job leaves the item's job on the other session in place.
    item->EndJobOn(enumFerrymixSession_PCTransfer);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_PCTransfer, copy), nullptr);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Device, send), item);

    // Queuing again on a session replaces the job it answers to.
    const std::int64_t again = item->QueueJob(enumFerrymixSession_Device);
    // The index keeps one job per item and session. If send was 2 and again is 3, job 2 now finds
    // nothing although it was never ended.
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Device, send), nullptr);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Device, again), item);
}

TEST_F(JobIndexTest, AWithdrawnOrDestroyedItemIsNeverFound)
{
    auto withdrawn = std::make_shared<CQueuingItem>(&m_info);
    auto destroyed = std::make_shared<CQueuingItem>(&m_info);
    const std::int64_t first = withdrawn->QueueJob(enumFerrymixSession_Transcode);
    const std::int64_t second = destroyed->QueueJob(enumFerrymixSession_Transcode);

    withdrawn->Withdraw();
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Transcode, first), nullptr);
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Transcode, second), destroyed);

    // This drops the last owning reference, so the destructor runs here. It works because the
    // index does not keep the item alive; an owning entry would still be found below.
    destroyed.reset();
    EXPECT_EQ(m_groups.FindByThreadItem(enumFerrymixSession_Transcode, second), nullptr);
    EXPECT_TRUE(m_info.Jobs().Of(enumFerrymixSession_Transcode).Empty());
}

TEST_F(JobIndexTest, LeavingAStageQueueKeepsTheOthersInOrder)
{
    auto first = std::make_shared<CQueuingItem>(&m_info);
    auto second = std::make_shared<CQueuingItem>(&m_info);
    auto third = std::make_shared<CQueuingItem>(&m_info);
    for (const auto& item : {first, second, third})
    {
        item->QueueJob(enumFerrymixSession_PCTransfer);
    }
    // A second job for an item already queued adds another entry at the back, so the queue may
    // hold the same pointer more than once.
    second->QueueJob(enumFerrymixSession_PCTransfer);
    using Queue = std::list<CBaseItem*>;
    // The parentheses around the expected list keep the commas inside its braces from being read
    // as separate macro arguments.
    EXPECT_EQ(m_info.Queues().Of(enumFerrymixSession_PCTransfer)->All(),
              (Queue{first.get(), second.get(), third.get(), second.get()}));

    // Both entries of second go at once, the one in the middle and the one at the back, while
    // first and third keep their order.
    second->EndJobOn(enumFerrymixSession_PCTransfer);
    EXPECT_EQ(m_info.Queues().Of(enumFerrymixSession_PCTransfer)->All(),
              (Queue{first.get(), third.get()}))
        << "every job the item queued there leaves with it";
    first->Withdraw();
    EXPECT_EQ(m_info.Queues().Of(enumFerrymixSession_PCTransfer)->All(), (Queue{third.get()}));
    third->EndJobOn(enumFerrymixSession_PCTransfer);
    EXPECT_TRUE(m_info.Queues().Of(enumFerrymixSession_PCTransfer)->All().empty());
}
} // namespace
