// The remaining-time estimate over the three stage queues, with items whose
// stage seconds the test sets.

#include "lib/transfer/Groups.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <cstdarg>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An item whose stage lengths and later stages are fixed at construction, so the estimate can be
// checked against sums done by hand. Its events and stage starts do nothing: a test puts it into a
// queue itself and takes it out again.
class CTimedItem : public CBaseItem
{
public:
    CTimedItem(CFerrymixInfo* info, std::int64_t group, double pc, double device, double transcode,
               bool laterTranscode, bool laterDevice, bool laterPC = false)
        : CBaseItem(0, info, Desc(), 1, group), m_pc(pc), m_device(device), m_transcode(transcode),
          m_laterTranscode(laterTranscode), m_laterDevice(laterDevice), m_laterPC(laterPC)
    {
    }
    bool Init() override { return true; }
    void StartNextStage() override {}
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnTranscodeEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool NeedsPCTransfer() override { return m_laterPC; }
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
    bool m_laterTranscode, m_laterDevice, m_laterPC;
};

// Keeps the debug lines written to it.
class CDebugLines final : public Ledgerline::ILogger
{
public:
    // The arguments are only valid during the call, so the line is formatted at once and kept as
    // UTF-8, which lets a test compare it with plain strings.
    void Debug(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        lines.push_back(platform::base::Utf16ToUtf8(platform::base::FormatV(format, args)));
        va_end(args);
    }
    void Info(const WCHAR*, ...) override {}
    void Warn(const WCHAR*, ...) override {}
    void Error(const WCHAR*, ...) override {}
    void Fatal(const WCHAR*, ...) override {}
    void Log(std::int32_t, const WCHAR*, ...) override {}
    // Answers the debug level, so a caller that asks before writing debug lines is not put off.
    std::int32_t GetLogLevel() override { return Ledgerline::enumLedgerLogLevel_Debug; }
    // Frees nothing, because the test owns the logger on its stack.
    LONG Release() override { return 1; }

    std::vector<std::string> lines;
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
    // Declared after the session info because it takes its address: it is built later and
    // destroyed first.
    CGroupManager m_groups{&m_info};
};

// The merge of the three queues, worked through by hand: each round every
// queue without a current item takes its next one and adds its seconds to
// its sum; the smallest sum goes (PC transfer before device transfer before
// transcoding on a tie), and its item's later stages wait for the end of
// their queue or for that sum, whichever is later.
TEST_F(EstimateTest, TheQueuesAreMergedBySmallestSumAndLaterStagesWaitForTheirQueue)
{
    enum Stage
    {
        PC,
        Device,
        Transcode
    };
    // One item of a case: the queue it waits in, its seconds for the three stages, which stages
    // are still to come, and the two end times expected. A laterEnd of 0 stands for an item
    // without a later stage.
    struct Timed
    {
        Stage queue;
        int group;
        double pc, device, transcode;
        bool laterTranscode, laterDevice, laterPC;
        double queueEnd, laterEnd;
    };
    // In the copy-first tie both sums are 4. The copy goes first and its transcoding ends at 4 + 2
    // = 6; the device item's then waits for that queue and ends at 6 + 3 = 9. The other order
    // would give 7 for the device item and 9 for the copy. In the device-queue case the copy ends
    // at 2, but the device queue is taken until 6, so its device transfer ends at 6 + 3 = 9. With
    // two later stages, transcoding would end at 5 + 2 = 7 and the PC transfer at 5 + 3 = 8; 8 is
    // kept.
    const struct Case
    {
        const char* name;
        std::vector<Timed> items;
        std::vector<std::pair<int, std::int64_t>> remaining; // group, seconds
    } cases[] = {
        {"a copy's transcoding starts when the copy ends",
         {{PC, 1, 10, 0, 5, true, false, false, 10, 15},
          {Transcode, 2, 0, 0, 3, false, false, false, 3, 0}},
         {{1, 15}, {2, 3}}},
        {"a tie goes to the copy first",
         {{PC, 1, 4, 0, 2, true, false, false, 4, 6},
          {Device, 2, 0, 4, 3, true, false, false, 4, 9}},
         {{1, 6}, {2, 9}}},
        {"a tie goes to the device transfer before the transcoding",
         {{Device, 1, 2, 4, 0, false, false, true, 4, 6},
          {Transcode, 2, 3, 0, 4, false, false, true, 4, 9}},
         {{1, 6}, {2, 9}}},
        {"a copy's device transfer waits for the device queue's end",
         {{PC, 1, 2, 3, 0, false, true, false, 2, 9},
          {Device, 2, 0, 6, 0, false, false, false, 6, 0}},
         {{1, 9}, {2, 6}}},
        {"the sums grow with each item a queue takes",
         {{PC, 1, 1, 0, 1, true, false, false, 1, 3},
          {PC, 1, 5, 0, 1, true, false, false, 6, 7},
          {Transcode, 2, 0, 0, 2, false, false, false, 2, 0}},
         {{1, 7}, {2, 2}}},
        {"of a device transfer's two later stages the last one set counts",
         {{Device, 1, 3, 5, 2, true, false, true, 5, 8}},
         {{1, 8}}},
        {"a group without items", {}, {{1, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGroupManager groups(&m_info);
        std::map<int, std::int64_t> ids;
        for (const auto& [group, seconds] : c.remaining)
        {
            // Every group an item names must be listed in remaining, even one without items, since
            // the items look up their real id here and at() throws on a missing one.
            ids[group] = groups.NewGroup(0);
        }
        std::vector<std::unique_ptr<CTimedItem>> items;
        std::vector<std::pair<CStageQueue<CBaseItem>*, CStageQueue<CBaseItem>::Place>> places;
        for (const Timed& t : c.items)
        {
            items.push_back(std::make_unique<CTimedItem>(&m_info, ids.at(t.group), t.pc, t.device,
                                                         t.transcode, t.laterTranscode,
                                                         t.laterDevice, t.laterPC));
            const FerrymixSessionKind session = t.queue == PC       ? enumFerrymixSession_PCTransfer
                                                : t.queue == Device ? enumFerrymixSession_Device
                                                                    : enumFerrymixSession_Transcode;
            // Only the web session has no queue here, and the three stages never map to it, so the
            // pointer needs no null check.
            CStageQueue<CBaseItem>* queue = m_info.Queues().Of(session);
            places.emplace_back(queue, queue->Join(items.back().get()));
        }
        std::map<std::int64_t, std::int64_t> reported;
        // Asked once all items are queued; this call also writes the end times into the items,
        // which the checks below read.
        for (const auto& [id, seconds] : groups.RemainingTime(true))
        {
            reported[id] = seconds;
        }
        for (const auto& [group, seconds] : c.remaining)
        {
            EXPECT_EQ(reported.at(ids.at(group)), seconds) << "group " << group;
        }
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(items[i]->m_dQueueEnd, c.items[i].queueEnd) << "item " << i;
            EXPECT_DOUBLE_EQ(items[i]->m_dLaterEnd, c.items[i].laterEnd) << "item " << i;
        }
        // The queues belong to the fixture's session info and outlive the case, while the items
        // die with it. An item left behind would be a dangling pointer and would count in the next
        // case's sums.
        for (const auto& [queue, place] : places)
        {
            queue->Leave(place);
        }
    }
}

TEST_F(EstimateTest, ThrottledReportsWaitForTheTick)
{
    m_info.SetTick(100000);
    m_groups.NewGroup(0);
    // Passing true gives a report at once. The call with false right after it gives none while the
    // tick is 100000, and gives one again when the tick is 0.
    EXPECT_FALSE(m_groups.RemainingTime(true).empty());
    EXPECT_TRUE(m_groups.RemainingTime(false).empty());
    m_info.SetTick(0);
    EXPECT_FALSE(m_groups.RemainingTime(false).empty());
}
// The report's line gives the whole seconds as an int; a count past its
// range shows as the range's end.
TEST_F(EstimateTest, EachReportIsLoggedInWholeSeconds)
{
    // Declared before the session info, which keeps its address, so the logger is destroyed after
    // it.
    CDebugLines log;
    CFerrymixInfo info{nullptr, nullptr, 0, &log};
    CGroupManager groups{&info};
    // 15.7 shows as 15, so the fraction is cut off and not rounded to 16; 5e9 lies above the
    // largest 32-bit int, 2147483647, and shows as that.
    for (const auto& [seconds, shown] :
         {std::pair{15.7, "15"}, std::pair{5e9, "2147483647"}, std::pair{0.0, "0"}})
    {
        const std::int64_t group = groups.NewGroup(0);
        CTimedItem copy(&info, group, seconds, 0, 0, false, false);
        CStageQueue<CBaseItem>* queue = info.Queues().Of(enumFerrymixSession_PCTransfer);
        const auto place = queue->Join(&copy);
        // Drops lines from making the group and from earlier rounds, so the search below sees only
        // what this report wrote.
        log.lines.clear();
        (void)groups.RemainingTime(true);
        // The item lives on the stack of this round, so it has to leave the queue before the round
        // ends.
        queue->Leave(place);
        const std::string line =
            "CGroup ID=" + std::to_string(group) + ", Remaining Time=" + shown + " s";
        // Looks for the line anywhere in the log, so other debug lines around it do not matter.
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), line), log.lines.end()) << line;
        groups.RemoveGroup(group);
    }
}
} // namespace
