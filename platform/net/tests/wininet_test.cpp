/*
 * Drives the WinInet calls against a scripted loopback HTTP server and compares both sides: what
 * the caller gets back and what the server recorded. A test typically scripts the replies, opens
 * session, connection and request handles in that order, sends, and then reads status, headers and
 * body. Failure codes are taken from GetLastError right after the failing call, before another
 * call can replace them. The fixture shares one server among its tests and resets it before each.
 * Separate tests cover the mapping of curl codes and the connected state.
 */
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/curl_errors.h"
#include "platform/net/wininet.h"
#include "testing/net/loopback_http_server.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace platform::net
{
namespace
{
using corvana::testing::ClosedPort;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::NameValuePairs;
using Clock = std::chrono::steady_clock;

// Closes a handle at the end of a scope.
struct Handle
{
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET handle) : h(handle) {}
    // A failed open leaves h null, and then there is nothing to close. Handles declared later in a
    // scope close first, so a request goes before its session.
    ~Handle()
    {
        if (h)
        {
            InternetCloseHandle(h);
        }
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator HINTERNET() const { return h; }
};

// Reads until a call succeeds with zero bytes, which is the end of the body, or fails. The caller
// can't tell these two apart from the result, so tests compare the content too.
std::string ReadAll(HINTERNET request, DWORD chunk = 4096)
{
    std::string body;
    std::vector<char> buffer(chunk);
    DWORD read = 0;
    while (InternetReadFile(request, buffer.data(), chunk, &read) && read > 0)
    {
        body.append(buffer.data(), read);
    }
    return body;
}

// Asks twice: the first call has no buffer and must fail with the needed size in bytes, terminator
// included; the second fills the buffer and leaves the size without the terminator. For "OK" the
// first length is 6, so the text gets 3 units; the second is 4, so it is cut to 2. The bracketed
// results can't be mistaken for a header value in a comparison.
std::u16string QueryText(HINTERNET request, DWORD level)
{
    DWORD length = 0;
    if (HttpQueryInfoW(request, level, nullptr, &length, nullptr) ||
        base::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    {
        return u"<missing>";
    }
    std::u16string text(length / 2, u'\0');
    if (!HttpQueryInfoW(request, level, text.data(), &length, nullptr))
    {
        return u"<failed>";
    }
    text.resize(length / 2);
    return text;
}

// The number flag makes the call write a DWORD in place of text. A failed query gives 0, which is
// no HTTP status.
DWORD QueryStatus(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof status;
    return HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &length, nullptr)
               ? status
               : 0;
}

class WinInetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<LoopbackHttpServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    // Without the reset, requests recorded for an earlier test would spoil the counts that later
    // tests check.
    void SetUp() override { s_server->Reset(); }

    LoopbackHttpServer& Server() { return *s_server; }
    std::u16string Host() const { return u"127.0.0.1"; }
    std::string HostHeader() const { return "127.0.0.1:" + std::to_string(s_server->Port()); }

    // A direct session and a connection to the loopback server.
    HINTERNET Open(LPCWSTR agent = u"Test Agent")
    {
        // On a repeated call the new session is made before the old one closes, and closing the
        // old one takes its connection along. The connection is then made from the new session.
        m_session = std::make_unique<Handle>(
            InternetOpenW(agent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        m_connection = std::make_unique<Handle>(InternetConnectW(*m_session, Host().c_str(),
                                                                 Server().Port(), nullptr, nullptr,
                                                                 INTERNET_SERVICE_HTTP, 0, 0));
        return *m_connection;
    }

    // Opens the default session if the test has not done so, which means the agent "Test Agent" is
    // sent. A test that wants no User-Agent header must call Open(nullptr) first.
    HINTERNET Request(LPCWSTR verb, LPCWSTR path, DWORD flags = 0)
    {
        return HttpOpenRequestW(m_connection ? m_connection->h : Open(), verb, path, nullptr,
                                nullptr, nullptr, flags, 0);
    }

    // Members are destroyed in reverse order: the connection closes first, then the session above
    // it, and the root goes last.
    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<Handle> m_session;
    std::unique_ptr<Handle> m_connection;
    static std::unique_ptr<LoopbackHttpServer> s_server;
};

std::unique_ptr<LoopbackHttpServer> WinInetTest::s_server;

TEST_F(WinInetTest, GetSendsOnlyHostAndAgentAndReadsTheReply)
{
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply(
        "/vrk/sync?c=1", 200, "{\"state\":\"1\"}",
        NameValuePairs({{"Server", "DVK-API/2.1"}, {"Content-Type", "application/json"}})));
    Server().Script(rules);
    Handle request(Request(u"GET", u"/vrk/sync?c=1"));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(QueryStatus(request), 200u);
    EXPECT_EQ(QueryText(request, HTTP_QUERY_SERVER), u"DVK-API/2.1");
    EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_TYPE), u"application/json");
    EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_TEXT), u"OK");
    EXPECT_EQ(ReadAll(request), "{\"state\":\"1\"}");

    const Json::Value seen = Server().Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"].asString(), "GET");
    EXPECT_EQ(seen[0]["target"].asString(), "/vrk/sync?c=1");
    EXPECT_EQ(seen[0]["version"].asString(), "HTTP/1.1");
    // The whole header list is compared, so a header the HTTP library adds by itself, such as
    // curl's Accept, would fail the test.
    const Json::Value expected =
        NameValuePairs({{"Host", HostHeader().c_str()}, {"User-Agent", "Test Agent"}});
    EXPECT_EQ(seen[0]["headers"], expected);
}

TEST_F(WinInetTest, PostSendsTheBodyWithTheCallersContentTypeOnly)
{
    struct Case
    {
        const char16_t* contentType;
        std::string body;
        Json::Value headers;
    };
    // A null agent sends no User-Agent, which is why none of the expected lists has one.
    Open(nullptr);
    const std::string host = HostHeader();
    const Case cases[] = {
        {u"Content-Type: application/x-www-form-urlencoded; charset=UTF-8", "c=3&login=a%40b",
         NameValuePairs({{"Host", host.c_str()},
                         {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                         {"Content-Length", "15"}})},
        // No implied content type, and an empty POST still says its length.
        {nullptr, "", NameValuePairs({{"Host", host.c_str()}, {"Content-Length", "0"}})},
        // A body past curl's Expect threshold goes out without waiting for 100.
        {nullptr, std::string(5000, 'x'),
         NameValuePairs({{"Host", host.c_str()}, {"Content-Length", "5000"}})},
    };
    for (const Case& c : cases)
    {
        Server().Reset();
        Handle request(Request(u"POST", u"/vrk/account"));
        if (c.contentType)
        {
            ASSERT_TRUE(HttpAddRequestHeadersW(request, c.contentType, INTERNET_TEXT_TERMINATED,
                                               HTTP_ADDREQ_FLAG_ADD));
        }
        // The send takes the body through a non-const pointer, and c is const.
        std::string body = c.body;
        ASSERT_TRUE(
            HttpSendRequestW(request, nullptr, 0, body.data(), static_cast<DWORD>(body.size())));
        // No reply is scripted for this path, so the server answers 404. The status only shows
        // that the exchange completed; the test is about what was sent.
        EXPECT_EQ(QueryStatus(request), 404u);
        const Json::Value seen = Server().Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["method"].asString(), "POST");
        EXPECT_EQ(seen[0]["headers"], c.headers) << body.size();
        // Base64 writes 4 characters for each 3 bytes begun: 15 bytes give 20, none give 0, and
        // 5000 give 6668.
        EXPECT_EQ(seen[0]["body_b64"].asString().size(), (body.size() + 2) / 3 * 4);
    }
}

TEST_F(WinInetTest, RequestHeadersAreEditedAsWinInetEditsThem)
{
    Open(nullptr);
    Handle request(Request(u"GET", u"/x"));
    // One call may carry several headers, separated by CRLF.
    ASSERT_TRUE(HttpAddRequestHeadersW(request, u"X-One: 1\r\nX-Two: 2\r\n",
                                       INTERNET_TEXT_TERMINATED, HTTP_ADDREQ_FLAG_ADD));
    // A replaced header keeps its name and place; names match in any case.
    ASSERT_TRUE(HttpAddRequestHeadersW(request, u"x-one: first", INTERNET_TEXT_TERMINATED,
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    // Replacing with an empty value removes the header, so X-Two is absent from the request text
    // below.
    ASSERT_TRUE(HttpAddRequestHeadersW(request, u"X-Two:", INTERNET_TEXT_TERMINATED,
                                       HTTP_ADDREQ_FLAG_REPLACE));
    // X-One exists by now, so adding it only if new must fail and leave the value "first".
    EXPECT_FALSE(HttpAddRequestHeadersW(request, u"X-One: again", INTERNET_TEXT_TERMINATED,
                                        HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(base::GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
    // Text without a colon is no header line and is refused whatever the flags.
    EXPECT_FALSE(HttpAddRequestHeadersW(request, u"no colon", INTERNET_TEXT_TERMINATED, 0));
    // A counted length takes only that much of the text.
    ASSERT_TRUE(HttpAddRequestHeadersW(request, u"X-Three: 3garbage", 10, HTTP_ADDREQ_FLAG_ADD));

    // Before the send, the request line and the headers added so far.
    EXPECT_EQ(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS),
              u"GET /x HTTP/1.1\r\nX-One: first\r\nX-Three: 3\r\n\r\n");
    // The reply's headers do not exist yet.
    DWORD length = 0;
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr));
    EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

    // Headers given with the send go out after those added earlier, so X-Once comes last.
    ASSERT_TRUE(HttpSendRequestW(request, u"X-Once: yes", INTERNET_TEXT_TERMINATED, nullptr, 0));
    // After it, exactly the bytes that went out.
    const std::u16string sent = u"GET /x HTTP/1.1\r\nHost: " + base::Utf8ToUtf16(HostHeader()) +
                                u"\r\nX-One: first\r\nX-Three: 3\r\nX-Once: yes\r\n\r\n";
    // Host appears only in this second answer: the text asked for before the send held just the
    // request line and the added headers.
    EXPECT_EQ(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS),
              sent);
    const Json::Value seen = Server().Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["headers"], NameValuePairs({{"Host", HostHeader().c_str()},
                                                  {"X-One", "first"},
                                                  {"X-Three", "3"},
                                                  {"X-Once", "yes"}}));
}

TEST_F(WinInetTest, QueryInfoAnswersSizesIndexesAndMissingHeaders)
{
    Json::Value rules(Json::arrayValue);
    // The repeated X-Multi is what the index queries below walk through.
    rules.append(LoopbackHttpServer::Reply(
        "/h", 201, "",
        NameValuePairs({{"X-Multi", "a"}, {"X-Multi", "b"}, {"Content-Type", "image/png"}})));
    Server().Script(rules);
    Open(nullptr);
    Handle request(Request(u"GET", u"/h"));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));

    // The size is asked first; the answer counts bytes with the terminator.
    DWORD length = 0;
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, nullptr, &length, nullptr));
    EXPECT_EQ(base::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // "image/png" has 9 characters, and with the terminator 10 units of 2 bytes make 20.
    EXPECT_EQ(length, (9u + 1u) * 2u);
    char16_t small[4];
    // Four units are 8 bytes, too few for the 20 needed. The length must come back as 20 here too,
    // so that a caller can retry with the right size.
    length = sizeof small;
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, small, &length, nullptr));
    EXPECT_EQ(length, 20u);

    // A custom query uses one buffer both ways: the header's name goes in and its value comes out
    // over it. The index chooses which header of that name is meant and moves on by one after a
    // hit.
    char16_t name[32] = u"X-Multi";
    DWORD index = 0;
    length = sizeof name;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &length, &index));
    EXPECT_EQ(std::u16string(name, length / 2), u"a");
    EXPECT_EQ(index, 1u);
    // The value "a" has overwritten the name, so the name is written again, 7 characters and the
    // terminator. The length is set anew as well, since the call left the value's size in it.
    std::copy_n(u"X-Multi", 8, name);
    length = sizeof name;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &length, &index));
    EXPECT_EQ(std::u16string(name, length / 2), u"b");
    std::copy_n(u"X-Multi", 8, name);
    length = sizeof name;
    // The index stands at 2 now, and there is no third X-Multi. This is how a caller's loop over
    // repeated headers ends.
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &length, &index));
    EXPECT_EQ(base::GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

    length = 0;
    // A missing header must be told apart from a buffer that is too small, even when no buffer is
    // given. QueryText depends on this difference.
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &length, nullptr));
    EXPECT_EQ(base::GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    // An unknown query number gets its own code, not the one for a missing header.
    EXPECT_FALSE(HttpQueryInfoW(request, 777, nullptr, &length, nullptr));
    EXPECT_EQ(base::GetLastError(), ERROR_HTTP_INVALID_QUERY_REQUEST);
    // A header that is no number.
    DWORD number = 0;
    length = sizeof number;
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE | HTTP_QUERY_FLAG_NUMBER, &number,
                                &length, nullptr));
    // The failed queries above leave the reply's data as it was.
    EXPECT_EQ(QueryStatus(request), 201u);
    // Order and repeated names are kept as received. Content-Length is not among the scripted
    // headers but belongs to the reply on the wire, so it is listed as well.
    EXPECT_EQ(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF),
              u"HTTP/1.1 201 Created\r\nX-Multi: a\r\nX-Multi: b\r\nContent-Type: image/png\r\n"
              u"Content-Length: 0\r\n\r\n");
}

TEST_F(WinInetTest, LargeBodiesStreamWholeThroughSmallAndLargeReads)
{
    std::string body;
    // The body is a run of counting numbers, "0,1,2,", so a lost, repeated or swapped piece
    // changes the text even where the size stays right. It ends a little past 3 MiB.
    for (int i = 0; body.size() < 3 * 1024 * 1024 + 17; ++i)
    {
        body += std::to_string(i) + ",";
    }
    Json::Value rule = LoopbackHttpServer::Reply("/big", 200, body);
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    Server().Script(rules);
    // The last size, 4 MiB, is larger than the whole body; the others need many reads.
    for (DWORD chunk : {1024u, 4096u, 1u << 22})
    {
        Open(nullptr);
        Handle request(Request(u"GET", u"/big"));
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        const std::string got = ReadAll(request, chunk);
        EXPECT_EQ(got.size(), body.size()) << chunk;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two texts of 3 MiB each.
        EXPECT_TRUE(got == body) << chunk;
    }
}

TEST_F(WinInetTest, BrokenExchangesGiveTheirWinInetCodes)
{
    Open(nullptr);
    {
        Json::Value rules(Json::arrayValue);
        Json::Value drop;
        drop["path"] = "/drop";
        drop["drop"] = true;
        rules.append(drop);
        Json::Value cut = LoopbackHttpServer::Reply("/cut", 200, "0123456789");
        // The reply has ten bytes of body, of which four arrive, hence "0123" below.
        cut["truncate"] = 4;
        rules.append(cut);
        Server().Script(rules);
    }
    {
        Handle request(Request(u"GET", u"/drop"));
        EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        // The same code that the CurlErrors table below expects for CURLE_GOT_NOTHING.
        EXPECT_EQ(base::GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
    {
        // What came is delivered, then the cut is reported.
        Handle request(Request(u"GET", u"/cut"));
        // The send succeeds because the reply's head arrives whole; the cut falls in the body and
        // so shows up only in the reads.
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        char buffer[64];
        DWORD read = 0;
        ASSERT_TRUE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(std::string(buffer, read), "0123");
        // Success with zero bytes would mean an ordinary end and pass the cut body off as
        // complete.
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
    }
    {
        Handle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        // Nothing listens on this port, so the connection is refused at once and the send fails
        // without any exchange.
        Handle refused(InternetConnectW(session, u"127.0.0.1", ClosedPort(), nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0));
        Handle request(
            HttpOpenRequestW(refused, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
        EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
    }
}

TEST_F(WinInetTest, ASilentServerTimesOutByTheTimeOutOfTheHandleAbove)
{
    Json::Value rules(Json::arrayValue);
    Json::Value slowHead = LoopbackHttpServer::Reply("/slow-head", 200, "late");
    // Holds back the whole reply, while body_delay below lets the head through first. The timeout
    // therefore strikes in the send for one path and in the read for the other.
    slowHead["delay"] = 5;
    rules.append(slowHead);
    Json::Value slowBody = LoopbackHttpServer::Reply("/slow-body", 200, "late");
    slowBody["body_delay"] = 5;
    rules.append(slowBody);
    Server().Script(rules);
    HINTERNET connection = Open(nullptr);
    // The receive timeout is given in milliseconds.
    DWORD timeout = 300;
    // Set on the connection, it holds for the requests made from it.
    ASSERT_TRUE(
        InternetSetOptionW(connection, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    {
        Handle request(Request(u"GET", u"/slow-head"));
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_TIMEOUT);
        // Four seconds lies between the timeout of 300 ms and the scripted delay of 5, so passing
        // shows that the timeout ended the wait and not the late reply.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    }
    {
        Handle request(Request(u"GET", u"/slow-body"));
        // The head has come, so the send must not fail; waiting for the body is left to the read.
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        char buffer[16];
        DWORD read = 0;
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_TIMEOUT);
    }
    // An option the call doesn't support is refused with a code, not silently accepted.
    EXPECT_FALSE(InternetSetOptionW(connection, 73, &timeout, sizeof timeout));
    EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_INVALID_OPTION);
}

TEST_F(WinInetTest, ClosingAHandleAbortsTheCallBlockedOnIt)
{
    Json::Value rules(Json::arrayValue);
    Json::Value slow = LoopbackHttpServer::Reply("/slow", 200, "late");
    slow["delay"] = 30;
    rules.append(slow);
    Server().Script(rules);
    // Closing the request itself, and closing the session above it.
    for (bool closeSession : {false, true})
    {
        // Plain handles are used here, not the closing wrapper, because the test closes them
        // itself and checks what each close returns.
        HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection = InternetConnectW(session, u"127.0.0.1", Server().Port(), nullptr,
                                                nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request =
            HttpOpenRequestW(connection, u"GET", u"/slow", nullptr, nullptr, nullptr, 0, 0);
        // Starts as true so that the check after the join fails unless the thread stored a failed
        // send.
        std::atomic<bool> sent{true};
        std::atomic<DWORD> error{0};
        const Clock::time_point start = Clock::now();
        std::thread sender(
            [&]
            {
                sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0) != FALSE;
                // The last error belongs to the thread that made the call, so it must be fetched
                // here and not after the join.
                error = base::GetLastError();
            });
        // Wait until the request reached the server, then close under it.
        while (Server().Requests().size() == 0 && Clock::now() - start < std::chrono::seconds(20))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(InternetCloseHandle(closeSession ? session : request));
        // The results may be read only after the thread has stored them.
        sender.join();
        EXPECT_FALSE(sent);
        EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
        // The scripted delay is 30, so ending in under 20 seconds shows that the close woke the
        // call and not the reply.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
        // Every handle below a closed one is gone too.
        DWORD read = 0;
        char buffer[4];
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(base::GetLastError(), ERROR_INVALID_HANDLE);
        // In the first round only the request was closed, so the session is still open and must be
        // closed here. In the second round it is already gone.
        if (!closeSession)
        {
            EXPECT_TRUE(InternetCloseHandle(session));
        }
        // In both rounds the session has been closed by now and has taken the connection with it,
        // so this close finds no handle.
        EXPECT_FALSE(InternetCloseHandle(connection));
        // Clears the recorded request; otherwise the next round's wait would end at once, before
        // its own request arrived. The rules are scripted again after the reset.
        Server().Reset();
        Server().Script(rules);
    }
}

TEST_F(WinInetTest, HandlesAreCheckedForKind)
{
    HINTERNET connection = Open(nullptr);
    DWORD read = 0;
    char buffer[4];
    // Only a request can be read from. A live handle of the wrong kind gives a different code from
    // a value that is no handle at all, as the 0x1234 below shows.
    EXPECT_FALSE(InternetReadFile(connection, buffer, sizeof buffer, &read));
    EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    // A request must be opened from a connection; the session is one level too high.
    EXPECT_EQ(HttpOpenRequestW(*m_session, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(base::GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x1234)));
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_HANDLE);
    // An empty host name is refused when connecting, before any request exists.
    EXPECT_EQ(InternetConnectW(*m_session, u"", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
}

TEST_F(WinInetTest, OpenUrlFetchesAndRefusesWhatIsNoHttpUrl)
{
    Json::Value rules(Json::arrayValue);
    // The path holds an escaped blank, which must reach the server as written. Escaped a second
    // time, %20 would become %2520 and no longer match this rule.
    rules.append(LoopbackHttpServer::Reply("/device/corvaconnect?c=5&tz=W.%20Europe", 200, "ok"));
    Json::Value moved = LoopbackHttpServer::Reply(
        "/old", 302, "", NameValuePairs({{"Location", "/device/corvaconnect?c=5&tz=W.%20Europe"}}));
    rules.append(moved);
    Server().Script(rules);
    Handle session(
        InternetOpenW(u"Test Connection", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // The variable base doesn't hide the namespace of that name: a name before :: is looked up
    // only among namespaces and types.
    const std::u16string base =
        u"http://127.0.0.1:" + base::Utf8ToUtf16(std::to_string(Server().Port()));
    {
        // This one call connects, opens the request and sends it, so the status can be queried
        // right away. A failure at any of these steps gives a null handle.
        Handle request(InternetOpenUrlW(session,
                                        (base + u"/device/corvaconnect?c=5&tz=W.%20Europe").c_str(),
                                        nullptr, 0, INTERNET_FLAG_RELOAD, 0));
        ASSERT_NE(request.h, nullptr);
        EXPECT_EQ(QueryStatus(request), 200u);
        EXPECT_EQ(ReadAll(request), "ok");
    }
    {
        // Redirects are followed unless the flag says not to.
        Handle followed(InternetOpenUrlW(session, (base + u"/old").c_str(), nullptr, 0, 0, 0));
        EXPECT_EQ(QueryStatus(followed), 200u);
        Handle kept(InternetOpenUrlW(session, (base + u"/old").c_str(), nullptr, 0,
                                     INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
        EXPECT_EQ(QueryStatus(kept), 302u);
    }
    // The second URL has no host, and the third holds a raw blank that would have to be written as
    // %20. Each must be refused with a null handle and its own code.
    const std::pair<const char16_t*, DWORD> refused[] = {
        {u"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"http://", ERROR_INTERNET_INVALID_URL},
        {u"http://127.0.0.1/a b", ERROR_INTERNET_INVALID_URL},
    };
    for (const auto& [url, error] : refused)
    {
        EXPECT_EQ(InternetOpenUrlW(session, url, nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(base::GetLastError(), error) << base::Utf16ToUtf8(url);
    }
}

TEST_F(WinInetTest, ProxyRulesChooseTheRoute)
{
    // The loopback server stands in for the proxy: a proxied request names
    // the whole URL as its target.
    const std::string proxy = "127.0.0.1:" + std::to_string(Server().Port());
    // Nothing listens at the target's port, so a request that bypasses the proxy can't succeed by
    // chance.
    const std::string target = "http://127.0.0.2:" + std::to_string(ClosedPort()) + "/p";
    struct ProxyEnvironment
    {
        explicit ProxyEnvironment(const std::string& proxy)
        {
            // The variable stays set for all the cases, so the rows that expect a direct route
            // also show that their access type ignores it. The exceptions are cleared because they
            // could exempt the target from the proxy.
            setenv("http_proxy", ("http://" + proxy).c_str(), 1);
            unsetenv("no_proxy");
            unsetenv("NO_PROXY");
        }
        ~ProxyEnvironment() { unsetenv("http_proxy"); }
    } environment(proxy);
    struct Case
    {
        DWORD access;
        const char16_t* proxy;
        bool proxied;
    };
    const std::u16string named = base::Utf8ToUtf16(proxy);
    // A list of the desktop's kind: each scheme its own proxy.
    const std::u16string httpsOnly = u"https=" + named;
    const std::u16string perScheme = u"https=127.0.0.3:1;http=http://" + named;
    // Here a blank separates the entries, and the one without a scheme serves http. The socks
    // entry before it must be passed over.
    const std::u16string socksAside = u"socks=127.0.0.3:1 " + named;
    const Case cases[] = {
        {INTERNET_OPEN_TYPE_PRECONFIG, nullptr, true},
        {INTERNET_OPEN_TYPE_PROXY, named.c_str(), true},
        {INTERNET_OPEN_TYPE_PROXY, perScheme.c_str(), true},
        {INTERNET_OPEN_TYPE_PROXY, socksAside.c_str(), true},
        {INTERNET_OPEN_TYPE_PROXY, httpsOnly.c_str(), false},
        {INTERNET_OPEN_TYPE_DIRECT, nullptr, false},
    };
    for (const Case& c : cases)
    {
        Server().Reset();
        Handle session(InternetOpenW(nullptr, c.access, c.proxy, nullptr, 0));
        // The handle is null in the rows that go direct, which the wrapper allows.
        Handle request(
            InternetOpenUrlW(session, base::Utf8ToUtf16(target).c_str(), nullptr, 0, 0, 0));
        const Json::Value seen = Server().Requests();
        if (c.proxied)
        {
            ASSERT_EQ(seen.size(), 1u)
                << c.access << " " << base::Utf16ToUtf8(c.proxy ? c.proxy : u"");
            EXPECT_EQ(seen[0]["target"].asString(), target);
        }
        else
        {
            // The direct route ends at the closed port, so the open fails and the proxy has seen
            // nothing.
            EXPECT_EQ(request.h, nullptr);
            EXPECT_EQ(seen.size(), 0u);
        }
    }
    // Asking for a named proxy without naming one is refused when the session is opened.
    EXPECT_EQ(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
}

// Callers compare the WinInet codes, so each curl failure must arrive as the one they expect. Two
// curl codes may share a result, as the empty and the malformed reply do. The last row, an FTP
// error, shows the general code given to a failure outside HTTP.
TEST(CurlErrors, MapToTheWinInetCodesCallersCompare)
{
    const std::pair<CURLcode, DWORD> cases[] = {
        {CURLE_OK, 0},
        {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
        {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
        {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
        {CURLE_GOT_NOTHING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
        {CURLE_RECV_ERROR, ERROR_INTERNET_CONNECTION_RESET},
        {CURLE_ABORTED_BY_CALLBACK, ERROR_INTERNET_OPERATION_CANCELLED},
        {CURLE_URL_MALFORMAT, ERROR_INTERNET_INVALID_URL},
        {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_FAILED},
        {CURLE_FTP_WEIRD_PASV_REPLY, ERROR_INTERNET_INTERNAL_ERROR},
    };
    for (const auto& [curl, winInet] : cases)
    {
        EXPECT_EQ(WinInetErrorFromCurl(curl), winInet) << curl;
    }
}

TEST(ConnectedState, FollowsTheInterfacesOfTheCallersNetwork)
{
    corvana::testing::ScopedRoot root;
    DWORD flags = 0;
    // The loopback interface is up here.
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
    // A new network namespace has only its loopback, and that is down.
    bool isolated = false;
    // Starts as TRUE so that the check at the end passes only if the call in the thread answered
    // FALSE.
    BOOL answer = TRUE;
    // unshare moves only the calling thread into the new namespace. A thread of its own keeps the
    // rest of the process, and the tests after this one, on the normal network.
    std::thread probe(
        [&]
        {
            if (unshare(CLONE_NEWNET) == 0)
            {
                isolated = true;
                answer = InternetGetConnectedState(&flags, 0);
            }
        });
    probe.join();
    if (!isolated)
    {
        GTEST_SKIP() << "no permission for a network namespace";
    }
    EXPECT_FALSE(answer);
    // The first call left the LAN flag here, so zero shows that an offline answer clears the
    // flags.
    EXPECT_EQ(flags, 0u);
}
} // namespace
} // namespace platform::net
