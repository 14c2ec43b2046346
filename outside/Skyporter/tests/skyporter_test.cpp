/*
 * Sends small files through the upload exports to a scripted HTTP server on the same machine and
 * compares the events, the result record and the requests the server saw. The fixture owns the
 * server and one session; its Upload helper builds a request, and Record logs each event in the
 * shared Events while RunThread is still running. Flags in Events make Record cancel, destroy or
 * throw at a chosen event, so they are set before the upload, and resetting Events means storing
 * the session handle in it again. A last test checks the scaling of large byte counts without any
 * transfer.
 */
#include "outside/Skyporter/Skyporter.h"
#include "outside/Skyporter/UploadProgress.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/net/loopback_http_server.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

struct Events
{
    std::vector<std::int32_t> codes;
    // A copy, because the record the callback is shown lies on RunUpload's stack and is gone once
    // RunThread returns. After a finished upload it holds the ended event's values.
    WebUploadProgress last{};
    void* session = nullptr;
    bool cancelOnStart = false;
    bool destroyOnStart = false; // the session destroyed under its running upload
    bool throwOnProgress = false;
};

std::int64_t Record(std::uintptr_t userData, std::int32_t code, std::int64_t, std::int64_t record)
{
    auto* events = reinterpret_cast<Events*>(userData);
    events->codes.push_back(code);
    events->last = *reinterpret_cast<const WebUploadProgress*>(record);
    // The started event comes before Send looks at the cancel flag, so a cancel made here ends the
    // upload with result 2 and no request.
    if (code == WEB_EVENT_STARTED && events->cancelOnStart)
    {
        EXPECT_EQ(CancelSession(events->session), TRUE);
    }
    // Takes the handle out of the table while RunThread still holds its own reference, so the
    // upload goes on to its end.
    if (code == WEB_EVENT_STARTED && events->destroyOnStart)
    {
        DestroySession(events->session);
    }
    if (code == WEB_EVENT_PROGRESS && events->throwOnProgress)
    {
        // Thrown out of a libcurl callback: Progress catches it and Send throws it again after the
        // transfer.
        throw std::runtime_error("the caller's handler failed");
    }
    return 0;
}

// Copies at most N - 1 units, 63 for the site field, so a zeroed record keeps its terminator;
// longer text is cut.
template <std::size_t N>
void Put(WCHAR (&field)[N], const std::u16string& text)
{
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// TearDown destroys the session before the members go, so the callback's user data outlives it.
class SkyporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = CreateSession(nullptr, Record, reinterpret_cast<std::uintptr_t>(&m_events));
        ASSERT_NE(m_session, nullptr);
        m_events.session = m_session;
    }
    void TearDown() override { DestroySession(m_session); }

    // The request is zeroed first, which gives the fields their terminators. The path selects one
    // of the rules a test has scripted on the server.
    std::int32_t Upload(const stdfs::path& file, const std::string& path, const char16_t* site)
    {
        WebUploadRequest request{};
        Put(request.szLocal, platform::fs::WideFromPath(file));
        Put(request.szSiteId, site);
        Put(request.szUrl, platform::base::Utf8ToUtf16(
                               "http://127.0.0.1:" + std::to_string(m_server.Port()) + path));
        return RunThread(m_session, &request);
    }

    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::LoopbackHttpServer m_server;
    Events m_events;
    void* m_session = nullptr;
};

TEST_F(SkyporterTest, UploadsTheFileWithProgress)
{
    const stdfs::path file = m_root.Root() / "clip.mp4";
    const std::string body(300000, 'v');
    std::ofstream(file, std::ios::binary) << body;
    Json::Value rules(Json::arrayValue);
    // A status of 201 shows that the whole 2xx range counts as success, not just 200.
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/up", 201, "ok"));
    m_server.Script(rules);
    EXPECT_EQ(Upload(file, "/up", u"Flickr"), TRUE);
    // Started, at least one progress and ended make three.
    ASSERT_GE(m_events.codes.size(), 3u);
    EXPECT_EQ(m_events.codes.front(), WEB_EVENT_STARTED);
    EXPECT_EQ(m_events.codes.back(), WEB_EVENT_ENDED);
    EXPECT_NE(std::find(m_events.codes.begin(), m_events.codes.end(), WEB_EVENT_PROGRESS),
              m_events.codes.end());
    EXPECT_EQ(m_events.last.lResult, 0);
    EXPECT_EQ(m_events.last.lHttpStatus, 201);
    // Both counts fit in 32 bits, so the record carries them unscaled.
    EXPECT_EQ(m_events.last.ulDone, body.size());
    EXPECT_EQ(m_events.last.ulTotal, body.size());
    const Json::Value requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    // "Flickr" matches the fifth site name whatever its case, hence number 4; 9 lies past the end
    // of the table.
    EXPECT_GT(GetSpeed(4, nullptr), 0u);
    EXPECT_EQ(GetSpeed(9, nullptr), 0u);
}

TEST_F(SkyporterTest, FailuresAndCancelEndWithTheirOutcome)
{
    const stdfs::path file = m_root.Root() / "a.jpg";
    std::ofstream(file, std::ios::binary) << std::string(1000, 'p');
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/bad", 500, "no"));
    Json::Value slow = corvana::testing::LoopbackHttpServer::Reply("/slow", 200, "late");
    slow["delay"] = 30;
    rules.append(slow);
    m_server.Script(rules);
    struct Case
    {
        const char* what;
        stdfs::path file;
        const char* path;
        bool cancel;
        std::int32_t result;
    };
    // The outcomes arise at different points: the 500 answer after a full transfer, the missing
    // file before Send is called, and the cancel at the first check in Send, so the slow rule is
    // never waited for.
    for (const Case& c : {Case{"server error", file, "/bad", false, 1},
                          Case{"missing file", m_root.Root() / "none", "/bad", false, 1},
                          Case{"cancelled", file, "/slow", true, 2}})
    {
        SCOPED_TRACE(c.what);
        // Clears the previous case's codes and record; the handle has to be put back because
        // Record cancels through it.
        m_events = Events{};
        m_events.session = m_session;
        m_events.cancelOnStart = c.cancel;
        EXPECT_EQ(Upload(c.file, c.path, u"youtube"), FALSE);
        ASSERT_FALSE(m_events.codes.empty());
        EXPECT_EQ(m_events.codes.back(), WEB_EVENT_ENDED);
        EXPECT_EQ(m_events.last.lResult, c.result);
    }
}
// A server that takes the whole body and never answers holds the upload
// (and every upload queued behind it on the session) only until nothing
// has moved for the stall time-out.
TEST_F(SkyporterTest, AServerThatNeverAnswersFailsTheUploadAfterTheStallTimeOut)
{
    // Written before the upload because the setting is read anew for each one.
    std::ofstream(m_root.ProgramFolder() / "DUdazoVodiv.ini") << "[WebAccess]\nStallTimeout=1\n";
    const stdfs::path file = m_root.Root() / "clip.mp4";
    std::ofstream(file, std::ios::binary) << std::string(5000, 'v');
    Json::Value rules(Json::arrayValue);
    Json::Value silent = corvana::testing::LoopbackHttpServer::Reply("/silent", 200, "late");
    silent["delay"] = 60;
    rules.append(silent);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/next", 200, "ok"));
    m_server.Script(rules);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Upload(file, "/silent", u"youtube"), FALSE);
    // The bound lies far below the default of 120 seconds, so an upload that ignored the setting
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(m_events.codes.back(), WEB_EVENT_ENDED);
    EXPECT_EQ(m_events.last.lResult, 1);
    // With all 5000 bytes sent, the stall can only have been in the wait for the answer.
    EXPECT_EQ(m_events.last.ulDone, 5000u) << "the body went out";
    m_events = Events{};
    m_events.session = m_session;
    // The same session then completes an upload, so the time-out left nothing behind that blocks
    // the queue.
    EXPECT_EQ(Upload(file, "/next", u"youtube"), TRUE);
}

// A cancel that reaches the session before the upload starts (the thread
// manager passes it on as the job is about to run) is kept for that upload.
TEST_F(SkyporterTest, ACancelBeforeTheUploadStartsIsKept)
{
    const stdfs::path file = m_root.Root() / "a.jpg";
    std::ofstream(file, std::ios::binary) << std::string(1000, 'p');
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/up", 200, "ok"));
    m_server.Script(rules);
    EXPECT_EQ(CancelSession(m_session), TRUE);
    EXPECT_EQ(Upload(file, "/up", u"flickr"), FALSE);
    EXPECT_EQ(m_events.last.lResult, 2);
    // Send returns before it creates a curl handle, so the server sees nothing of the cancelled
    // upload.
    EXPECT_EQ(m_server.Requests().size(), 0u);
    // Only the test's log is reset here; the session's cancel flag was already cleared when the
    // first upload ended.
    m_events = Events{};
    m_events.session = m_session;
    EXPECT_EQ(Upload(file, "/up", u"flickr"), TRUE) << "the cancel ends with its upload";
}

// A destroyed session, one never given out and null are refused without a
// report; a session destroyed while its upload runs stays until it ends.
TEST_F(SkyporterTest, StaleAndForeignSessionsAreRefused)
{
    const stdfs::path file = m_root.Root() / "a.jpg";
    std::ofstream(file, std::ios::binary) << std::string(1000, 'p');
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/up", 200, "ok"));
    m_server.Script(rules);
    m_events.destroyOnStart = true;
    EXPECT_EQ(Upload(file, "/up", u"flickr"), TRUE);
    EXPECT_EQ(m_events.codes.back(), WEB_EVENT_ENDED);

    void* gone = m_session;
    // Replaces the handle destroyed during the upload, so that TearDown has a live one to end.
    m_session = CreateSession(nullptr, Record, reinterpret_cast<std::uintptr_t>(&m_events));
    EXPECT_NE(m_session, gone) << "a handle is never given out twice";
    m_events = Events{};
    // An address that was never a session handle; the check at the end shows that its first
    // element was not written to.
    int notASession[16] = {};
    for (void* handle : {gone, static_cast<void*>(notASession), static_cast<void*>(nullptr)})
    {
        // Left without a URL, since RunThread turns the handle away before it reads the request.
        WebUploadRequest request{};
        Put(request.szLocal, platform::fs::WideFromPath(file));
        EXPECT_EQ(RunThread(handle, &request), FALSE);
        EXPECT_EQ(CancelSession(handle), FALSE);
        DestroySession(handle);
    }
    EXPECT_TRUE(m_events.codes.empty());
    // The one request is that of the first upload; the refused calls added none.
    EXPECT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(notASession[0], 0);
}

// The caller's handler throwing inside the transfer ends the upload as the
// export's failure, the transfer and the file let go of, and the session
// goes on with the next upload.
TEST_F(SkyporterTest, AnExceptionInsideTheUploadIsItsFailure)
{
    const stdfs::path file = m_root.Root() / "a.jpg";
    std::ofstream(file, std::ios::binary) << std::string(200000, 'p');
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/up", 200, "ok"));
    m_server.Script(rules);
    m_events.throwOnProgress = true;
    // The export's guard writes the exception's text to standard error, which is captured here so
    // that the text can be checked. Each capture has to be ended by GetCapturedStderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Upload(file, "/up", u"flickr"), FALSE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the caller's handler failed"),
              std::string::npos);
    // Switches the throwing off as well, so the second upload runs through on the same session.
    m_events = Events{};
    m_events.session = m_session;
    EXPECT_EQ(Upload(file, "/up", u"flickr"), TRUE);
}

// The record's 32-bit counts of a file of more than 4 GiB keep the ratio of
// the 64-bit counts, which is what its readers make a percent of.
TEST(SkyporterProgress, LargeCountsKeepTheirRatio)
{
    struct Case
    {
        std::uint64_t done, total;
    };
    // The first two need no shift, the second being the largest total that fits. The third has a
    // total of 2^34, which needs a shift of 3: 1,610,612,736 of 2,147,483,648, still 0.75. The
    // last needs a shift of 11 and keeps a done count of 0.
    const Case cases[] = {
        {10, 20},
        {0xFFFFFFFFull, 0xFFFFFFFFull},
        {3ull << 32, 4ull << 32},
        {(1ull << 33) + 12345, 5ull << 32},
        {0, 7ull << 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.total);
        WebUploadProgress progress{};
        PutUploadCounts(progress, c.done, c.total);
        // The shift drops less than one unit from each count, and a scaled total is at least 2^31,
        // so the error stays far below the tolerance.
        EXPECT_NEAR(static_cast<double>(progress.ulDone) / progress.ulTotal,
                    static_cast<double>(c.done) / static_cast<double>(c.total), 1e-6);
        if (c.total <= 0xFFFFFFFFull)
        {
            EXPECT_EQ(progress.ulTotal, c.total) << "counts that fit stay as they are";
            EXPECT_EQ(progress.ulDone, c.done);
        }
        else
        {
            // The loop takes the smallest shift that fits. One step less would still give 2^32 or
            // more, so the result can't fall below 2^31.
            EXPECT_GE(progress.ulTotal, 0x80000000u) << "as fine as the field allows";
        }
    }
}
} // namespace
