// The transfer library through its exports, loaded by name as the album
// sync engine does, with the real thread manager, PC-transfer plug-in and
// transcoding adapter and the tests' device facade.

#include "lib/transcode/TranscodeRecords.h"
#include "lib/transfer/tests/ferrymix_harness.h"
#include "testing/media/playable_song.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
namespace stdfs = std::filesystem;

// Gives each test its own root folder, a harness working in that folder and one live session. A
// test drives the library through m_harness.api and learns the outcome from the recorded events,
// so it waits for an end event before it looks at files or counts. Fixtures derived from this one
// replace SetUp to create the session with other settings, and share TearDown and the helpers.
class FerrymixSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_harness.Loaded());
        m_session = m_harness.Create(m_harness.Info());
        ASSERT_NE(m_session, 0);
    }
    void TearDown() override
    {
        // The handle is 0 when SetUp could not create a session, since TearDown runs even then,
        // and when a test has destroyed the session itself and cleared the member. Either way
        // there is nothing left to destroy.
        if (m_session != 0)
        {
            m_harness.api.Destory(m_session);
        }
    }

    // Takes a path relative to the test's root, makes its parent folders and returns the full
    // path. The stream is a temporary that closes at the end of its statement, so the content is
    // on disk before the path is handed to the library.
    stdfs::path Write(const stdfs::path& relative, std::size_t size, char fill = 'x')
    {
        const stdfs::path path = m_root.Root() / relative;
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
        return path;
    }
    // A file that cannot be opened reads as an empty string, so comparing the result with a text
    // that is not empty also proves that the file exists.
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until each id has seen one of the final codes.
    bool WaitForEnds(const std::vector<std::int64_t>& ids, std::initializer_list<std::int32_t> ends)
    {
        // One code out of the list is enough for an id, and different ids may end on different
        // codes. A test that passes both success and failure codes stops waiting on a wrong end
        // too, and must count the code it wants afterwards.
        return m_harness.WaitFor(
            [&](const std::vector<Event>& events)
            {
                for (std::int64_t id : ids)
                {
                    std::size_t seen = 0;
                    for (std::int32_t end : ends)
                    {
                        seen += CFerrymixHarness::Count(events, end, id);
                    }
                    if (seen == 0)
                    {
                        return false;
                    }
                }
                return true;
            });
    }

    // Must stay declared before m_harness, which is built from its path. Members are destroyed in
    // reverse order, so the harness also goes before the folder it works in.
    corvana::testing::ScopedRoot m_root{true};
    CFerrymixHarness m_harness{m_root.Root()};
    std::int64_t m_session = 0;
};

// The 3 given to GetGroupID is the number of adds the group expects: two adds bring no
// remaining-time report and the third brings exactly one, before Start is called. With Music as
// the source root, Music/Rock/a.mp3 lands in Out/Rock/a.mp3.
TEST_F(FerrymixSessionTest, PCToPCGroupCopiesMirroredAndReportsFromItsLastAdd)
{
    const stdfs::path music = m_root.Root() / "Music";
    const stdfs::path out = m_root.Root() / "Out";
    const std::int64_t group = m_harness.api.GetGroupID(m_session, 3);
    ASSERT_GT(group, 0);
    std::vector<std::int64_t> ids;
    for (const char* name : {"Rock/a.mp3", "Rock/b.mp3", "Jazz/c.mp3"})
    {
        // The sizes come out as 3000, 3001 and 3002 bytes, so a copy that landed under another
        // file's name would show in the comparisons below.
        const stdfs::path source = Write(stdfs::path("Music") / name, 3000 + ids.size());
        TransferItemDesc desc = CFerrymixHarness::Desc(0, source, out, music);
        // The id is reserved before the add, and the add must answer that same id.
        const std::int64_t id = m_harness.api.GetItemID(m_session);
        EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), FERRYMIX_EVENT_REMAINING_TIME, group),
                  0u)
            << "a report before the group's last add";
        ASSERT_EQ(m_harness.api.AddItemByGroupID(m_session, id, group, &desc, 0, nullptr), id);
        ids.push_back(id);
    }
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), FERRYMIX_EVENT_REMAINING_TIME, group),
              1u);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // Starting a session that already runs is no error and answers 1 again.
    EXPECT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds(ids, {PCTRANSFER_DONE}));
    EXPECT_EQ(Read(out / "Rock" / "a.mp3"), std::string(3000, 'x'));
    EXPECT_EQ(Read(out / "Rock" / "b.mp3"), std::string(3001, 'x'));
    EXPECT_EQ(Read(out / "Jazz" / "c.mp3"), std::string(3002, 'x'));
    // Events of each item come in order: progress first, the end last.
    for (std::int64_t id : ids)
    {
        // The harness keeps events of all items in one list, so this item's codes are picked out
        // in the order of arrival before the first and last are checked.
        std::vector<std::int32_t> codes;
        for (const Event& e : m_harness.Events())
        {
            if (e.id == id)
            {
                codes.push_back(e.code);
            }
        }
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), PCTRANSFER_PROGRESS);
        EXPECT_EQ(codes.back(), PCTRANSFER_DONE);
    }
    // Removing the finished group (gone or not) answers 1.
    EXPECT_EQ(m_harness.api.RemoveGroup(m_session, group), 1);
}

TEST_F(FerrymixSessionTest, ItemsAddedAfterStartRunAtOnceAndFailuresAreReported)
{
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    const stdfs::path out = m_root.Root() / "Out";
    // A source that does not exist is still accepted and gets an id; the failure arrives later as
    // an event, when the copy runs.
    TransferItemDesc missing = CFerrymixHarness::Desc(0, m_root.Root() / "none.bin", out);
    const std::int64_t bad = m_harness.api.AddTransferItem(m_session, &missing, 0, nullptr);
    TransferItemDesc good = CFerrymixHarness::Desc(0, Write("in/g.bin", 100), out);
    const std::int64_t ok = m_harness.api.AddTransferItem(m_session, &good, 0, nullptr);
    ASSERT_NE(bad, 0);
    ASSERT_NE(ok, 0);
    ASSERT_TRUE(WaitForEnds({bad, ok}, {PCTRANSFER_DONE, PCTRANSFER_FAILED}));
    const auto events = m_harness.Events();
    EXPECT_EQ(CFerrymixHarness::Count(events, PCTRANSFER_FAILED, bad), 1u);
    EXPECT_EQ(CFerrymixHarness::Count(events, PCTRANSFER_DONE, ok), 1u);
    EXPECT_TRUE(stdfs::exists(out / "g.bin"));
}

TEST_F(FerrymixSessionTest, RefusedDescriptorsAndDuplicates)
{
    const stdfs::path source = Write("in/a.bin", 10);
    const stdfs::path out = m_root.Root() / "Out";
    struct Case
    {
        const char* what;
        std::int32_t kind;
    };
    // Kinds that cannot be transferred are refused at the add with id 0, so no event has to be
    // awaited for them.
    for (const Case& c : {Case{"kind none", 4}, Case{"kind 15", 15}, Case{"kind 99", 99}})
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(c.kind, source, out);
        EXPECT_EQ(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr), 0) << c.what;
    }
    // A text without its terminator in its field, and a mirrored target
    // folder too long for one, name no file: the item is refused rather than
    // sent to a cut path.
    const auto unterminated = [&](std::int32_t kind, WCHAR(TransferItemDesc::*field)[260])
    {
        // Filling all 260 units of the chosen field overwrites its terminator, while the rest of
        // the descriptor stays valid, so the refusal can only come from that field.
        TransferItemDesc desc = CFerrymixHarness::Desc(kind, source, out);
        std::fill(std::begin(desc.*field), std::end(desc.*field), u'a');
        return desc;
    };
    // A source that fits its field however long the test's root is.
    const std::size_t fitting = 259 - m_root.Root().string().size() - std::size("/a.bin");
    // The last entry has a source of 259 units, which still fits: root, a slash, 252 minus the
    // root's length of 'd', and the 6 of "/a.bin". Its mirrored target folder comes to 358 units
    // whatever the root's length: root, 4 for "/Out", 101 for the slash and the 'o' folder, 1 for
    // a slash, and the 'd' folder. So only the target is too long.
    const TransferItemDesc cut[] = {
        unterminated(0, &TransferItemDesc::wszSrcFullPath),
        unterminated(0, &TransferItemDesc::wszSrcRootPath),
        unterminated(6, &TransferItemDesc::wszOriginalPath),
        unterminated(6, &TransferItemDesc::wszTargetExt),
        CFerrymixHarness::Desc(0, m_root.Root() / std::string(fitting, 'd') / "a.bin",
                               out / std::string(100, 'o'), m_root.Root()),
    };
    for (const TransferItemDesc& desc : cut)
    {
        EXPECT_EQ(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr), 0);
    }
    // A target extension longer than the items' extension field.
    TransferItemDesc timeline = CFerrymixHarness::Desc(6, Write("work/a.tl", 5), out);
    // At 101 characters this fits the descriptor's 260-unit field, unlike the unterminated texts
    // above, so the refusal has to come from the shorter field of the item.
    const std::u16string longExtension = u"." + std::u16string(100, u'x');
    std::copy(longExtension.begin(), longExtension.end(), timeline.wszTargetExt);
    EXPECT_EQ(m_harness.api.AddTransferItem(m_session, &timeline, 0, nullptr), 0);
    EXPECT_EQ(m_harness.api.AddTransferItem(m_session, nullptr, 0, nullptr), 0);

    TransferItemDesc desc = CFerrymixHarness::Desc(0, source, out);
    const std::int64_t first = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    TransferItemDesc upper = CFerrymixHarness::Desc(0, source, out);
    // Only the letters a to z are shifted, by 32, so separators, digits and the terminator keep
    // their values. The result names the same target folder in another case, and must be
    // recognised as the same transfer.
    for (WCHAR& c : upper.wszDesPath)
    {
        c = static_cast<WCHAR>(c >= u'a' && c <= u'z' ? c - 32 : c);
    }
    // Starts at 0 so that the 1 expected below can only have been written by the call.
    std::int32_t duplicate = 0;
    // A duplicate is not refused with 0: the caller gets the id of the item already queued, and
    // the flag tells it apart from a new one.
    EXPECT_EQ(m_harness.api.AddTransferItem(m_session, &upper, 1, &duplicate), first);
    EXPECT_EQ(duplicate, 1);
    // Another group does not see the first one's items.
    const std::int64_t group = m_harness.api.GetGroupID(m_session, 0);
    // Cleared again, as the 1 from the previous add would otherwise be mistaken for an answer of
    // this one.
    duplicate = 0;
    const std::int64_t other = m_harness.api.AddItemByGroupID(
        m_session, m_harness.api.GetItemID(m_session), group, &desc, 1, &duplicate);
    EXPECT_NE(other, first);
    EXPECT_EQ(duplicate, 0);
    // An item id of 0 and a group id of -1 are refused with 0, even though the descriptor itself
    // is good.
    EXPECT_EQ(m_harness.api.AddItemByGroupID(m_session, 0, group, &desc, 0, nullptr), 0);
    EXPECT_EQ(m_harness.api.AddItemByGroupID(m_session, 5, -1, &desc, 0, nullptr), 0);
    EXPECT_EQ(m_harness.api.AddTransferItemByItemID(m_session, 0, &desc, 0, nullptr), 0);
}

// Both counters are shared by all sessions: the second session's first item and group ids follow
// directly on those the first session gave out, so an id does not repeat between two live
// sessions.
TEST_F(FerrymixSessionTest, IdsRiseAcrossSessions)
{
    const std::int64_t item = m_harness.api.GetItemID(m_session);
    const std::int64_t group = m_harness.api.GetGroupID(m_session, 1);
    EXPECT_GT(item, 1000);
    EXPECT_GT(group, 0);
    const std::int64_t second = m_harness.Create(m_harness.Info());
    ASSERT_NE(second, 0);
    EXPECT_EQ(m_harness.api.GetItemID(second), item + 1);
    EXPECT_EQ(m_harness.api.GetGroupID(second, 1), group + 1);
    m_harness.api.Destory(second);
}

TEST_F(FerrymixSessionTest, NullHandlesAndRefusedBlocks)
{
    EXPECT_EQ(m_harness.api.Create(nullptr, nullptr, 0), 0);
    // The thread manager and the PC-transfer plug-in are required: without either one, Create
    // answers 0 and there is no session to destroy.
    TransferSessionInfo noManager = m_harness.Info();
    noManager.llThreadManager = 0;
    EXPECT_EQ(m_harness.Create(noManager), 0);
    TransferSessionInfo noCopier = m_harness.Info();
    ferrymix_test::Put(noCopier.wszPCTransferPath, m_root.Root() / "missing.so");
    EXPECT_EQ(m_harness.Create(noCopier), 0);
    // A missing web-access plug-in does not stop a session.
    TransferSessionInfo noWeb = m_harness.Info();
    ferrymix_test::Put(noWeb.wszWebAccessPath, m_root.Root() / "missing.so");
    const std::int64_t withoutWeb = m_harness.Create(noWeb);
    EXPECT_NE(withoutWeb, 0);
    m_harness.api.Destory(withoutWeb);

    // A handle never given out, and one of a session that is gone.
    const std::int64_t low = 1ll << 32;
    // Differs from the live handle in a single bit, so it looks like a real one but was not given
    // out.
    const std::int64_t foreign = m_session ^ 0x100000;
    const std::int64_t stale = m_harness.Create(m_harness.Info());
    ASSERT_NE(stale, 0);
    m_harness.api.Destory(stale);
    // Every export has to cope with each of these handles: those with a result answer 0, and
    // Destory just returns. The descriptor is well formed, so the handle alone is the reason for
    // the refusal.
    for (std::int64_t handle : {std::int64_t{0}, low, foreign, stale})
    {
        SCOPED_TRACE(handle);
        TransferItemDesc desc = CFerrymixHarness::Desc(0, m_root.Root() / "a.bin", m_root.Root());
        EXPECT_EQ(m_harness.api.AddTransferItem(handle, &desc, 0, nullptr), 0);
        EXPECT_EQ(m_harness.api.ResetProperty(handle, nullptr), 0);
        EXPECT_EQ(m_harness.api.GetItemID(handle), 0);
        EXPECT_EQ(m_harness.api.GetGroupID(handle, 1), 0);
        EXPECT_EQ(m_harness.api.Start(handle), 0);
        EXPECT_EQ(m_harness.api.Cancel(handle), 0);
        EXPECT_EQ(m_harness.api.SetSourceInfos(handle, 1, 2), 0);
        EXPECT_EQ(m_harness.api.RemoveGroup(handle, 1), 0);
        m_harness.api.Destory(handle);
    }
    // Group 0 is refused, while an unknown positive id answers 1, just as a group that has already
    // finished and gone does.
    EXPECT_EQ(m_harness.api.RemoveGroup(m_session, 0), 0);
    EXPECT_EQ(m_harness.api.RemoveGroup(m_session, 987654), 1);
}

// Four copies of 48 MiB each are cancelled once the first one reports real progress, so that some
// are still queued or running when the cancel arrives.
TEST_F(FerrymixSessionTest, CancelEndsQueuedAndRunningCopiesWithoutPartialTargets)
{
    const stdfs::path out = m_root.Root() / "Out";
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i)
    {
        TransferItemDesc desc =
            CFerrymixHarness::Desc(0, Write("in/big" + std::to_string(i) + ".bin", 48u << 20), out);
        ids.push_back(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr));
    }
    std::atomic<bool> cancelled{false};
    std::thread canceller;
    // Cancel is called from a thread of its own rather than from inside the event handler, so the
    // delivery of this event does not have to wait for the cancel to finish.
    m_harness.onEvent = [&](const Event& e)
    {
        // The exchange lets only the first matching event start the thread. A second assignment to
        // a std::thread that is still joinable would terminate the program.
        if (e.code == PCTRANSFER_PROGRESS && e.value1 > 0 && !cancelled.exchange(true))
        {
            canceller = std::thread([this] { m_harness.api.Cancel(m_session); });
        }
    };
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    const bool ended = WaitForEnds(ids, {PCTRANSFER_DONE, PCTRANSFER_CANCELLED, PCTRANSFER_FAILED});
    // The handler refers to locals of this test, so it is taken off before they go out of scope.
    m_harness.onEvent = nullptr;
    if (canceller.joinable())
    {
        canceller.join();
    }
    // Checked only after the join: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable would terminate the whole program instead of failing one test.
    ASSERT_TRUE(ended);
    // A copy may end before the cancel reaches it on a loaded machine: it is
    // then whole. Every other copy ends cancelled and leaves no target.
    const auto events = m_harness.Events();
    std::size_t done = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const stdfs::path target = out / ("big" + std::to_string(i) + ".bin");
        if (CFerrymixHarness::Count(events, PCTRANSFER_DONE, ids[i]) != 0)
        {
            ++done;
            EXPECT_EQ(stdfs::file_size(target), 48u << 20) << target;
            continue;
        }
        EXPECT_EQ(CFerrymixHarness::Count(events, PCTRANSFER_CANCELLED, ids[i]), 1u) << i;
        EXPECT_FALSE(stdfs::exists(target)) << "left behind: " << target;
    }
    // At least one copy must have been cancelled, or the test would have shown nothing about
    // cancelling.
    EXPECT_LT(done, ids.size());
    // Counts the entries in the target folder: it holds as many as there are finished copies, so
    // no partial file is left under some other name either.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(out), stdfs::directory_iterator()),
              static_cast<std::ptrdiff_t>(done));
}

// The item is removed from within the handler of its own progress event, while the library is
// still delivering that event. The delivery must not depend on the item still being there when the
// handler returns.
TEST_F(FerrymixSessionTest, AnItemRemovedDuringItsOwnEventSurvivesTheDelivery)
{
    const stdfs::path out = m_root.Root() / "Out";
    TransferItemDesc desc = CFerrymixHarness::Desc(0, Write("in/a.bin", 5u << 20), out);
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    std::atomic<bool> removed{false};
    m_harness.onEvent = [&](const Event& e)
    {
        // An item may report progress several times; the exchange makes sure it is removed only
        // once, as a second removal need not answer 1.
        if (e.id == id && e.code == PCTRANSFER_PROGRESS && !removed.exchange(true))
        {
            EXPECT_EQ(m_harness.api.RemoveTransferItem(m_session, id), 1);
        }
    };
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // Waits for the flag and not for an end event, because the test makes no claim that a removed
    // item still reports one.
    ASSERT_TRUE(m_harness.WaitFor([&](const auto&) { return removed.load(); }));
    // A later item still runs through the same session.
    TransferItemDesc next = CFerrymixHarness::Desc(0, Write("in/b.bin", 10), out);
    const std::int64_t later = m_harness.api.AddTransferItem(m_session, &next, 0, nullptr);
    ASSERT_TRUE(WaitForEnds({later}, {PCTRANSFER_DONE}));
}

TEST_F(FerrymixSessionTest, RemainingTimeIsReportedWithoutTheSessionLock)
{
    // Counts the reports during which the other thread could not get in. It is atomic because the
    // handler may run on a thread other than the test's.
    std::atomic<int> blocked{0};
    m_harness.onEvent = [&](const Event& e)
    {
        if (e.code != FERRYMIX_EVENT_REMAINING_TIME)
        {
            return;
        }
        // Another thread must get into the session while the report runs.
        auto other =
            std::async(std::launch::async, [&] { return m_harness.api.GetItemID(m_session); });
        // If the lock were held during the report, GetItemID would wait for it on the other thread
        // and not be ready in time. The 20 seconds are generous so that a slow machine does not
        // count as blocked.
        if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            ++blocked;
        }
    };
    TransferItemDesc desc = CFerrymixHarness::Desc(0, Write("in/a.bin", 10), m_root.Root() / "Out");
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    // Read without waiting: an item added outside a group reports before its add returns.
    EXPECT_GE(CFerrymixHarness::Count(m_harness.Events(), FERRYMIX_EVENT_REMAINING_TIME), 1u);
    EXPECT_EQ(blocked.load(), 0);
    m_harness.onEvent = nullptr;
}

TEST_F(FerrymixSessionTest, AGroupWaitingForItemsOutlivesAnotherGroupsEnd)
{
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // Expects two items and has none yet, so a clean-up of finished groups could take it for an
    // empty one when the other item ends.
    const std::int64_t waiting = m_harness.api.GetGroupID(m_session, 2);
    TransferItemDesc other =
        CFerrymixHarness::Desc(0, Write("in/a.bin", 10), m_root.Root() / "Out");
    const std::int64_t done = m_harness.api.AddTransferItem(m_session, &other, 0, nullptr);
    ASSERT_TRUE(WaitForEnds({done}, {PCTRANSFER_DONE}));
    // Drops the reports of the item that has finished, so that what is counted below comes from
    // the add that follows.
    m_harness.ClearEvents();
    // Its first add must not report: the group still expects two items.
    TransferItemDesc desc =
        CFerrymixHarness::Desc(0, Write("in/b.bin", 10), m_root.Root() / "Out2");
    ASSERT_NE(m_harness.api.AddItemByGroupID(m_session, m_harness.api.GetItemID(m_session), waiting,
                                             &desc, 0, nullptr),
              0);
    const auto events = m_harness.Events();
    // One of the two expected items has been added, so the group still holds its report back. A
    // group that had been dropped in the meantime would have lost that count.
    EXPECT_EQ(CFerrymixHarness::Count(events, FERRYMIX_EVENT_REMAINING_TIME, waiting), 0u);
}

TEST_F(FerrymixSessionTest, PhoneItemsGoThroughTheDeviceSession)
{
    TransferItemDesc fetch =
        CFerrymixHarness::Desc(2, Write("phone/DCIM/p.png", 64), m_root.Root() / "Pictures");
    TransferItemDesc copy =
        CFerrymixHarness::Desc(3, Write("phone/Music/s.bin", 32), m_root.Root() / "phone2");
    const std::int64_t a = m_harness.api.AddTransferItem(m_session, &fetch, 0, nullptr);
    const std::int64_t b = m_harness.api.AddTransferItem(m_session, &copy, 0, nullptr);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // Device transfers end with 0x7101 on success or 0x7102 on failure, not with the PC-transfer
    // codes. Waiting for both lets a failure show at once in the count below.
    ASSERT_TRUE(WaitForEnds({a, b}, {0x7101, 0x7102}));
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101), 2u);
    EXPECT_TRUE(stdfs::exists(m_root.Root() / "Pictures" / "p.png"));
    EXPECT_TRUE(stdfs::exists(m_root.Root() / "phone2" / "s.bin"));
}

TEST_F(FerrymixSessionTest, DestroyWhileCopiesRunLeavesNoTempFiles)
{
    const stdfs::path temp = m_root.Root() / "data" / "Temp";
    // Planted while the session is already open, so it is the running or closing session that has
    // to remove it, not its creation.
    Write("data/Temp/stale.tmp", 3);
    for (int i = 0; i < 3; ++i)
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(
            0, Write("in/c" + std::to_string(i) + ".bin", 16u << 20), m_root.Root() / "Out");
        m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    }
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // The result is not checked: the wait is only there to have copies under way when the session
    // is destroyed.
    m_harness.WaitFor([](const auto& events)
                      { return CFerrymixHarness::Count(events, PCTRANSFER_PROGRESS) > 0; });
    m_harness.api.Destory(m_session);
    // Keeps TearDown from destroying the same session a second time.
    m_session = 0;
    EXPECT_FALSE(stdfs::exists(temp / "stale.tmp"));
}

TEST_F(FerrymixSessionTest, CheckTransferFileNameKeepsTheNameOutsidePhoneCopies)
{
    // The source is not created: for this kind the name is taken from the path alone.
    TransferItemDesc desc =
        CFerrymixHarness::Desc(0, m_root.Root() / "in" / "Song.flac", m_root.Root());
    WCHAR name[260] = {};
    ASSERT_EQ(m_harness.api.CheckTransferFileName(m_session, &desc, name, 260), 1);
    EXPECT_EQ(std::u16string(name), u"Song.flac");
    // A buffer too small for the name gets none: a cut name is another file's.
    WCHAR small[5] = {u'x'};
    // "Song.flac" needs 10 units with its terminator and the buffer has 5. The buffer starts with
    // an 'x', so reading it as empty proves that the call cleared it rather than left it alone.
    EXPECT_EQ(m_harness.api.CheckTransferFileName(m_session, &desc, small, 5), 0);
    EXPECT_EQ(std::u16string(small), u"");
    TransferItemDesc unterminated = desc;
    std::fill(std::begin(unterminated.wszSrcFullPath), std::end(unterminated.wszSrcFullPath), u'a');
    EXPECT_EQ(m_harness.api.CheckTransferFileName(m_session, &unterminated, name, 260), 0);
    EXPECT_EQ(m_harness.api.CheckTransferFileName(m_session, &desc, name, 0), 0);
    EXPECT_EQ(m_harness.api.CheckTransferFileName(m_session, nullptr, name, 10), 0);
}
} // namespace

namespace
{
// Declared early because the phone tests use it before its definition. Both unnamed namespaces are
// the same one within a source file, so this names the function defined further down.
void WriteWave(const stdfs::path& path);

// The failure strategy has to be in the session info before Create, so each test picks it by
// calling Open, and no session exists until then.
class FerrymixPhoneTest : public FerrymixSessionTest
{
protected:
    void SetUp() override {}
    // Overwrites m_session, so a test that opens a second session must destroy the first one
    // before. A failed ASSERT here leaves only this function; the test body goes on.
    void Open(std::int32_t strategy)
    {
        ASSERT_TRUE(m_harness.Loaded());
        TransferSessionInfo info = m_harness.Info();
        info.TranscodingFailtureStrategy = strategy;
        const std::u16string music = u".mp3;.m4a+aac";
        std::copy(music.begin(), music.end(), info.MusicTranscodeingStrategy);
        m_session = m_harness.Create(info);
        ASSERT_NE(m_session, 0);
    }
};

TEST_F(FerrymixPhoneTest, AcceptedMusicGoesToThePhoneAsItIs)
{
    Open(1);
    const stdfs::path phone = m_root.Root() / "phone" / "Music";
    // Has to be a song that can be played, since one that cannot is refused at the add. Equal
    // bytes on the phone then show that it was not converted, and that "MP3" in capitals matches
    // the ".mp3" of the accepted list.
    const std::string song = corvana::testing::PlayableSong(std::string(4000, 'x'));
    const stdfs::path source = m_root.Root() / "in" / "Song.MP3";
    stdfs::create_directories(source.parent_path());
    std::ofstream(source, std::ios::binary) << song;
    TransferItemDesc desc = CFerrymixHarness::Desc(1, source, phone);
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds({id}, {0x7101, 0x7102}));
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, id), 1u);
    EXPECT_EQ(Read(phone / "Song.MP3"), song);
}

// A song that holds nothing to play, empty or noise, is not taken: the
// phone never gets it.
TEST_F(FerrymixPhoneTest, AnEmptyOrDamagedSongIsNotTaken)
{
    Open(1);
    const stdfs::path phone = m_root.Root() / "phone" / "Music";
    for (const auto& [name, size] : {std::pair{"in/Empty.mp3", 0}, std::pair{"in/Noise.mp3", 4000}})
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(1, Write(name, size, '\x5A'), phone);
        EXPECT_EQ(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr), 0) << name;
    }
    // The refusal comes before anything is made on the phone, its folder included.
    EXPECT_FALSE(stdfs::exists(phone));
}

TEST_F(FerrymixPhoneTest, CheckTransferFileNameGivesTheConvertedName)
{
    Open(1);
    WriteWave(m_root.Root() / "in" / "Take.wav");
    TransferItemDesc desc =
        CFerrymixHarness::Desc(1, m_root.Root() / "in" / "Take.wav", m_root.Root() / "phone");
    WCHAR name[260] = {};
    ASSERT_EQ(m_harness.api.CheckTransferFileName(m_session, &desc, name, 260), 1);
    // WAV is not in the list that Open sets, so the name takes the extension of the format the
    // file will be converted to, here .mp3.
    EXPECT_EQ(std::u16string(name), u"Take.mp3");
    // Ten bytes that are no song: asking for a name does not refuse them, though adding such a
    // file would.
    TransferItemDesc accepted = CFerrymixHarness::Desc(1, Write("in/Song.mp3", 10), m_root.Root());
    ASSERT_EQ(m_harness.api.CheckTransferFileName(m_session, &accepted, name, 260), 1);
    EXPECT_EQ(std::u16string(name), u"Song.mp3");
}

// A file the phone does not play goes to the transcoder; when that fails,
// the strategy decides between a failure report for the file from the
// device side (1) and failing the item at once (2). Nothing reaches the phone.
TEST_F(FerrymixPhoneTest, FailedTranscodingFollowsTheStrategy)
{
    struct Case
    {
        std::int32_t strategy;
        // How many 0x7102 events the item must bring: one under strategy 1, none under strategy 2.
        std::size_t deviceFailures;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}})
    {
        SCOPED_TRACE(c.strategy);
        Open(c.strategy);
        m_harness.ClearEvents();
        const stdfs::path phone = m_root.Root() / "phone" / std::to_string(c.strategy);
        const stdfs::path take = m_root.Root() / "in" / "Take.wav";
        WriteWave(take);
        TransferItemDesc desc = CFerrymixHarness::Desc(1, take, phone);
        const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
        ASSERT_NE(id, 0);
        ASSERT_EQ(m_harness.api.Start(m_session), 1);
        const bool ended = WaitForEnds({id}, {0x3267});
        ASSERT_TRUE(ended);
        // Under strategy 1 the device side reports after the transcoder, so that event needs a
        // wait of its own. Under strategy 2 there is nothing to wait for.
        if (c.deviceFailures != 0)
        {
            ASSERT_TRUE(WaitForEnds({id}, {0x7102}));
            for (const Event& e : m_harness.Events())
            {
                if (e.code == 0x7102)
                {
                    // For a failed device transfer this field carries an error code, not a time.
                    EXPECT_EQ(e.seconds, 0x7020);
                }
            }
        }
        // Closing the session before counting means that a late device report would still be
        // caught. It also clears the way for the Open of the next pass.
        m_harness.api.Destory(m_session);
        m_session = 0;
        EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7102, id), c.deviceFailures);
        EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0x7101, id), 0u);
        EXPECT_FALSE(stdfs::exists(phone));
    }
}
} // namespace

namespace
{
// A PCM WAVE file of a second of silence: real audio for the metadata service.
void WriteWave(const stdfs::path& path)
{
    stdfs::create_directories(path.parent_path());
    // One second of 16-bit mono is 8000 samples of 2 bytes, 16000 bytes in all.
    const std::uint32_t rate = 8000, bytes = rate * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size covers everything after itself: 4 for "WAVE", 24 for the format chunk with its
    // header and 8 for the data chunk's header make 36, plus the samples, 16036 in all.
    u32(36 + bytes);
    out << "WAVEfmt ";
    // The format chunk's 16 bytes: PCM (1), one channel, the sample rate, 16000 bytes a second, 2
    // bytes a sample frame and 16 bits a sample. These must agree with each other and with the
    // data size.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(bytes);
    out << std::string(bytes, '\0');
}

class FerrymixLibraryTest : public FerrymixSessionTest
{
protected:
    // Does not call the base SetUp, which would create a session of its own that this one's handle
    // would overwrite.
    void SetUp() override
    {
        ASSERT_TRUE(m_harness.Loaded());
        TransferSessionInfo info = m_harness.Info();
        const std::u16string audio = u".mp3;.m4a+aac";
        std::copy(audio.begin(), audio.end(), info.ITunesAudioFormat);
        m_session = m_harness.Create(info);
        ASSERT_NE(m_session, 0);
    }
};

TEST_F(FerrymixLibraryTest, UnreadableFilesAreCopiedAsTheyAre)
{
    const stdfs::path library = m_root.Root() / "iTunes";
    // The name says mp3 but the 500 bytes are no audio. Unlike a song bound for the phone, the
    // file is accepted and arrives unchanged.
    TransferItemDesc desc = CFerrymixHarness::Desc(9, Write("lib/x.mp3", 500), library);
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds({id}, {PCTRANSFER_DONE, PCTRANSFER_FAILED}));
    EXPECT_EQ(Read(library / "x.mp3"), std::string(500, 'x'));
}

// Two phone files of one name from different folders, both to be
// transcoded: each is fetched into the item's own folder, the failed
// transcoding hands each original over, and no fetched copy stays.
TEST_F(FerrymixLibraryTest, PhoneFilesAreFetchedApartAndCleanedUp)
{
    WriteWave(m_root.Root() / "phone" / "A" / "take.wav");
    WriteWave(m_root.Root() / "phone" / "B" / "take.wav");
    std::vector<std::int64_t> ids;
    for (const char* folder : {"A", "B"})
    {
        TransferItemDesc desc = CFerrymixHarness::Desc(
            10, m_root.Root() / "phone" / folder / "take.wav", m_root.Root() / "iTunes" / folder);
        ids.push_back(m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr));
        ASSERT_NE(ids.back(), 0);
    }
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds(ids, {PCTRANSFER_DONE, PCTRANSFER_FAILED}));
    for (const char* folder : {"A", "B"})
    {
        EXPECT_TRUE(stdfs::exists(m_root.Root() / "iTunes" / folder / "take.wav")) << folder;
    }
    // Both items went through the transcoder and failed there, so the files found above are the
    // originals handed over, not conversions.
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), TRANSCODE_FAILED), 2u);
    for (const auto& entry : stdfs::directory_iterator(m_root.Root() / "data" / "Temp"))
    {
        ADD_FAILURE() << "left in the temp folder: " << entry.path();
    }
}

TEST_F(FerrymixLibraryTest, AFailedFetchFailsTheItem)
{
    WriteWave(m_root.Root() / "phone" / "take.wav");
    TransferItemDesc desc =
        CFerrymixHarness::Desc(10, m_root.Root() / "phone" / "take.wav", m_root.Root() / "iTunes");
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    // Removed after the add has accepted it and before Start, so the item is valid but its fetch
    // finds nothing.
    stdfs::remove(m_root.Root() / "phone" / "take.wav"); // gone before the fetch
    // The device session runs its jobs in order: once this copy is done the
    // fetch has failed.
    TransferItemDesc after =
        CFerrymixHarness::Desc(2, Write("phone/other.bin", 10), m_root.Root() / "Other");
    // Put in a group of its own that expects one item, so that it does not depend on the group of
    // the failing one.
    const std::int64_t sentinel =
        m_harness.api.AddItemByGroupID(m_session, m_harness.api.GetItemID(m_session),
                                       m_harness.api.GetGroupID(m_session, 1), &after, 0, nullptr);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds({sentinel}, {0x7101}));
    // An answer of 0 means the session no longer knows the item, so the failed fetch has ended it.
    EXPECT_EQ(m_harness.api.RemoveTransferItem(m_session, id), 0) << "the item did not end";
    // With nothing fetched, the item must not be passed on to the transcoder.
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), TRANSCODE_FAILED, id), 0u);
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "iTunes"));
}
} // namespace

namespace
{
// The engine is not registered in these roots, so every render fails:
// what a failed render leaves and reports.
TEST_F(FerrymixSessionTest, AFailedRenderMovesNothingAndSaysSo)
{
    const stdfs::path original = Write("media/song.mp3", 100, 'o');
    const stdfs::path timeline = Write("work/song.tl", 20, 't');
    const stdfs::path out = m_root.Root() / "media";
    TransferItemDesc desc = CFerrymixHarness::Desc(6, timeline, out);
    // Asks for the original to be replaced by the render, which makes this the case where a
    // failure could cost the user the song.
    desc.lReplace = 1;
    ferrymix_test::Put(desc.wszOriginalPath, original);
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_TRUE(WaitForEnds({id}, {PCTRANSFER_FAILED, 0xFFF1}));
    EXPECT_EQ(CFerrymixHarness::Count(m_harness.Events(), 0xFFF1, id), 0u);
    EXPECT_EQ(Read(original), std::string(100, 'o'));
    // The timeline is removed after a failed render as well as after a good one.
    EXPECT_FALSE(stdfs::exists(timeline));
    // The render's target folder is also the original's, so the song has to be the only file in
    // it: no partial output may stay beside it.
    for (const auto& entry : stdfs::directory_iterator(out))
    {
        EXPECT_EQ(entry.path().filename(), "song.mp3");
    }
}

TEST_F(FerrymixSessionTest, AFailedRingtoneReachesThePhoneAsAFailure)
{
    TransferItemDesc desc = CFerrymixHarness::Desc(8, Write("work/ring.tl", 20, 't'),
                                                   m_root.Root() / "phone" / "Ringtones");
    ferrymix_test::Put(desc.wszOriginalPath, Write("media/ring.mp3", 10));
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &desc, 0, nullptr);
    ASSERT_NE(id, 0);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    // The render fails before anything is copied, but a ringtone is a phone item, so its end still
    // comes as a device event.
    ASSERT_TRUE(WaitForEnds({id}, {0x7101, 0x7102}));
    for (const Event& e : m_harness.Events())
    {
        if (e.id == id && e.code == 0x7102)
        {
            EXPECT_EQ(e.seconds, 0x7020);
        }
    }
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "phone"));
}
} // namespace

namespace
{
TEST_F(FerrymixSessionTest, ResetPropertyRemakesTheDeviceSession)
{
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    TransferSessionInfo info = m_harness.Info();
    info.llDeviceParameter = 9;
    // The session was started before the reset and is not started again, so the fetch below also
    // shows that it stays running with the new device session.
    EXPECT_EQ(m_harness.api.ResetProperty(m_session, &info), 1);
    EXPECT_EQ(m_harness.api.ResetProperty(m_session, nullptr), 1);
    TransferItemDesc fetch =
        CFerrymixHarness::Desc(2, Write("phone/p.bin", 64), m_root.Root() / "Fetched");
    const std::int64_t id = m_harness.api.AddTransferItem(m_session, &fetch, 0, nullptr);
    ASSERT_TRUE(WaitForEnds({id}, {0x7101, 0x7102}));
    EXPECT_TRUE(stdfs::exists(m_root.Root() / "Fetched" / "p.bin"));
    TransferSessionInfo unwritable = m_harness.Info();
    // No folder can be created under /proc, so the temporary folder cannot be made and the reset
    // must answer 0.
    ferrymix_test::Put(unwritable.wszTempFolder, "/proc/none/Temp");
    EXPECT_EQ(m_harness.api.ResetProperty(m_session, &unwritable), 0);
}
} // namespace
