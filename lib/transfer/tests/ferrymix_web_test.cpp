// Web uploads through a transfer session: the web-access plug-in against a
// loopback HTTP server the test starts.

#include "lib/transfer/tests/ferrymix_harness.h"
#include "platform/base/text.h"
#include "testing/net/loopback_http_server.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <json/json.h>

namespace
{
using ferrymix_test::CFerrymixHarness;
using ferrymix_test::Event;
namespace stdfs = std::filesystem;

// Copies at most N - 1 characters and writes no terminator, so the field must already be zeroed:
// in a field of 4, a text of 6 characters leaves 3 copied and the last element as the closing
// zero.
template <std::size_t N>
void PutText(WCHAR (&field)[N], const std::u16string& text)
{
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

class FerrymixWebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_harness.Loaded());
        m_session = m_harness.Create(m_harness.Info());
        ASSERT_NE(m_session, 0);
    }
    void TearDown() override { m_harness.api.Destory(m_session); }

    WebUploadRequest Request(const std::string& path, std::size_t size)
    {
        const stdfs::path file = m_root.Root() / "upload.bin";
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // file is on disk before any upload is given its path.
        std::ofstream(file, std::ios::binary) << std::string(size, 'w');
        // The zeroed struct supplies the terminators that PutText leaves out.
        WebUploadRequest request{};
        PutText(request.szLocal, platform::fs::WideFromPath(file));
        PutText(request.szSiteId, u"FLICKR");
        PutText(request.szUrl, platform::base::Utf8ToUtf16(
                                   "http://127.0.0.1:" + std::to_string(m_server.Port()) + path));
        return request;
    }

    // Declaration order matters: m_harness is built from m_root.Root(), so the root must come
    // first. Destruction runs in reverse, so the server and the directory outlast the harness.
    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::LoopbackHttpServer m_server;
    CFerrymixHarness m_harness{m_root.Root()};
    std::int64_t m_session = 0;
};

TEST_F(FerrymixWebTest, AnUploadReportsItsEventsAndEndsItsGroup)
{
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/up", 200, "ok"));
    m_server.Script(rules);
    const WebUploadRequest request = Request("/up", 200000);
    const std::int64_t group = m_harness.api.GetGroupID(m_session, 1);
    const std::int64_t id = m_harness.api.GetItemID(m_session);
    // Web items start when they are added, without NFerrymix_Start.
    ASSERT_EQ(m_harness.api.AddWebItemByGroupID(m_session, id, group, 1, &request), id);
    ASSERT_TRUE(
        m_harness.WaitFor([&](const auto& events)
                          { return CFerrymixHarness::Count(events, WEB_EVENT_ENDED, id) == 1; }));
    // One snapshot, taken after the end event was seen, serves both counts below.
    const auto events = m_harness.Events();
    EXPECT_EQ(CFerrymixHarness::Count(events, WEB_EVENT_STARTED, id), 1u);
    EXPECT_EQ(CFerrymixHarness::Count(events, FERRYMIX_EVENT_REMAINING_TIME, group), 1u);
    EXPECT_EQ(m_server.Requests().size(), 1u);
    // A successful add answers with the item's id, a refused one with 0. Here the fourth argument
    // 7 in place of 1 is refused, then group 0.
    EXPECT_EQ(m_harness.api.AddWebItemByGroupID(m_session, id, group, 7, &request), 0);
    EXPECT_EQ(m_harness.api.AddWebItemByGroupID(m_session, id, 0, 1, &request), 0);
}

TEST_F(FerrymixWebTest, CancelLeavesARunningUploadAlone)
{
    Json::Value rules(Json::arrayValue);
    Json::Value slow = corvana::testing::LoopbackHttpServer::Reply("/slow", 200, "ok");
    // The delayed reply keeps the upload open between its started and ended events, which gives
    // Cancel something to run into.
    slow["delay"] = 1;
    rules.append(slow);
    m_server.Script(rules);
    const WebUploadRequest request = Request("/slow", 1000);
    const std::int64_t group = m_harness.api.GetGroupID(m_session, 0);
    const std::int64_t id = m_harness.api.GetItemID(m_session);
    ASSERT_EQ(m_harness.api.Start(m_session), 1);
    ASSERT_EQ(m_harness.api.AddWebItemByGroupID(m_session, id, group, 1, &request), id);
    // Without this wait, Cancel could come before the upload has begun, and the test would no
    // longer be about a running one.
    ASSERT_TRUE(
        m_harness.WaitFor([&](const auto& events)
                          { return CFerrymixHarness::Count(events, WEB_EVENT_STARTED, id) == 1; }));
    // Cancel answers 1 although the upload goes on: its end event still arrives and the server has
    // seen its one request.
    EXPECT_EQ(m_harness.api.Cancel(m_session), 1);
    ASSERT_TRUE(
        m_harness.WaitFor([&](const auto& events)
                          { return CFerrymixHarness::Count(events, WEB_EVENT_ENDED, id) == 1; }));
    EXPECT_EQ(m_server.Requests().size(), 1u);
}
} // namespace
