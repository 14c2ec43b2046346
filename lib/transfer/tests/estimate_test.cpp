// The remaining-time estimate over the three stage queues, with items whose
// stage seconds the test sets.

#include "lib/transfer/Groups.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
class CTimedItem : public CBaseItem
{
public:
    CTimedItem(CFerrymixInfo* info, std::int64_t group, double pc, double device, double transcode,
               bool laterTranscode, bool laterDevice)
        : CBaseItem(0, info, Desc(), 1, group), m_pc(pc), m_device(device), m_transcode(transcode),
          m_laterTranscode(laterTranscode), m_laterDevice(laterDevice)
    {
    }
    bool Init() override { return true; }
    void StartNextStage() override {}
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnTranscodeEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool NeedsPCTransfer() override { return false; }
    bool NeedsDeviceTransfer() override { return m_laterDevice; }
    bool NeedsTranscoding() override { return m_laterTranscode; }
    double GetPCTransferSeconds() override { return m_pc; }
    double GetDeviceTransferSeconds() override { return m_device; }
    double GetTranscodeSeconds() override { return m_transcode; }

private:
    static TransferItemDesc Desc()
    {
        TransferItemDesc desc{};
        desc.llSourceSize = 1;
        return desc;
    }
    double m_pc, m_device, m_transcode;
    bool m_laterTranscode, m_laterDevice;
};

class EstimateTest : public ::testing::Test
{
protected:
    std::int64_t Seconds(std::int64_t group)
    {
        for (auto [id, seconds] : m_groups.RemainingTime(true))
        {
            if (id == group)
            {
                return seconds;
            }
        }
        ADD_FAILURE() << "no report for group " << group;
        return -1;
    }

    corvana::testing::ScopedRoot m_root;
    CFerrymixInfo m_info{nullptr, nullptr, 0, nullptr};
    CGroupManager m_groups{&m_info};
};

TEST_F(EstimateTest, ALaterStageWaitsForItsQueueAndItsFirstStage)
{
    const std::int64_t group = m_groups.NewGroup(0);
    CTimedItem copyThenTranscode(&m_info, group, 10, 0, 5, true, false);
    CTimedItem transcoding(&m_info, group + 1000, 0, 0, 3, false, false);
    CStageQueues& queues = m_info.Queues();
    const auto copying = queues.Of(enumFerrymixSession_PCTransfer)->Join(&copyThenTranscode);
    const auto converting = queues.Of(enumFerrymixSession_Transcode)->Join(&transcoding);
    // The copy ends at 10; its transcoding starts then (the queue is free
    // from 3 on) and ends at 15.
    EXPECT_EQ(Seconds(group), 15);
    EXPECT_DOUBLE_EQ(copyThenTranscode.m_dLaterEnd, 15.0);
    EXPECT_DOUBLE_EQ(copyThenTranscode.m_dQueueEnd, 10.0);
    queues.Of(enumFerrymixSession_PCTransfer)->Leave(copying);
    queues.Of(enumFerrymixSession_Transcode)->Leave(converting);
    EXPECT_EQ(Seconds(group), 0);
}

TEST_F(EstimateTest, ThrottledReportsWaitForTheTick)
{
    m_info.SetTick(100000);
    m_groups.NewGroup(0);
    EXPECT_FALSE(m_groups.RemainingTime(true).empty());
    EXPECT_TRUE(m_groups.RemainingTime(false).empty());
    m_info.SetTick(0);
    EXPECT_FALSE(m_groups.RemainingTime(false).empty());
}

TEST_F(EstimateTest, AGroupReportsOnceItHasItsItems)
{
    const std::int64_t waiting = m_groups.NewGroup(2);
    for (auto [id, seconds] : m_groups.RemainingTime(true))
    {
        EXPECT_NE(id, waiting);
    }
}
} // namespace
