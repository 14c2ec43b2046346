/*
 * Runs one HTTP request to its end on the calling thread, using a curl easy handle driven through
 * a multi handle so that another thread can interrupt the wait. Perform sets the options and
 * loops; meanwhile curl calls OnHeader, OnWrite and OnRead, which share one Exchange and fill the
 * reply or pass data to the caller's functions. Afterwards Perform reads curl's result and, on
 * failure, has FailedStep work out how far the exchange got. Abort reaches a running Perform
 * through m_multi and m_abort, both guarded by m_lock.
 */
#include "update/engine/EngineHttp.h"

#include "platform/net/auto_proxy.h"

#include <cstdint>
#include <cstring>
#include <curl/curl.h>

namespace Firmlift
{
namespace
{
// State the curl callbacks share during one Perform. The pointers refer to the caller's request
// and Perform's local reply, so it must not outlive that call.
struct Exchange
{
    const HttpRequest* request = nullptr;
    HttpReply* reply = nullptr;
    std::string block; // header block of the reply being read
    long blockStatus = 0;
    bool headersDone = false;
    // Set when one of the caller's functions ended the transfer, which tells that case apart from
    // a network error.
    bool stopped = false;
    std::size_t bodyOffset = 0;
};

void InitCurlOnce()
{
    static std::once_flag once;
    // Threads that arrive together wait here until the first has finished curl's global setup.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long StatusOfLine(const std::string& line)
{
    // "HTTP/1.1 200 OK"
    const std::size_t space = line.find(' ');
    return space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    // curl hands over one header line at a time without a terminating zero, so the length has to
    // be given.
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0)
    {
        // Each status line starts a new block; otherwise the headers of an interim or redirecting
        // reply would end up in the final one.
        x.block.clear();
        x.blockStatus = StatusOfLine(line);
    }
    x.block += line;
    if (line == "\r\n" || line == "\n")
    {
        // An interim or followed reply is passed over.
        const bool interim = x.blockStatus >= 100 && x.blockStatus < 200;
        const bool followed = x.blockStatus >= 300 && x.blockStatus < 400 &&
                              x.block.find("\nLocation:") != std::string::npos;
        if (interim || followed || x.headersDone)
        {
            return n;
        }
        // Set before onHeaders is called, so a refusal there is reported by FailedStep as a stop
        // at the body.
        x.headersDone = true;
        x.reply->status = x.blockStatus;
        x.reply->headers = x.block;
        // -1 stands for a reply that names no length. In the loop below, strtoll skips the blank
        // after the colon and stops at the carriage return, so "Content-Length: 1024" gives 1024.
        x.reply->contentLength = -1;
        for (std::size_t at = 0; at < x.block.size();)
        {
            const std::size_t end = x.block.find('\n', at);
            const std::string header =
                x.block.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (header.size() > 15 && strncasecmp(header.c_str(), "Content-Length:", 15) == 0)
            {
                x.reply->contentLength = std::strtoll(header.c_str() + 15, nullptr, 10);
            }
            if (end == std::string::npos)
            {
                break;
            }
            at = end + 1;
        }
        if (x.request->onHeaders && !x.request->onHeaders(x.reply->status, x.reply->contentLength))
        {
            x.stopped = true;
            // Any count other than n makes curl end the transfer with an error.
            return 0;
        }
    }
    return n;
}

// The step at which an exchange that did not end well stopped.
HttpStep FailedStep(CURL* easy, const HttpRequest& request, const Exchange& exchange,
                    CURLcode result)
{
    if (result == CURLE_OUT_OF_MEMORY || result == CURLE_FAILED_INIT)
    {
        return HttpStep::Open;
    }
    // The tests run from the latest sign of progress backwards: once final headers have arrived,
    // connecting and sending no longer need checking.
    if (exchange.headersDone)
    {
        return HttpStep::Body;
    }
    curl_off_t connectTime = 0;
    long requestSize = 0;
    curl_off_t bodySent = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bodySent);
    // A reply curl cannot read as HTTP (an unknown version, say).
    const bool unreadable =
        result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL;
    // No connect time and nothing sent means the server was never reached. The result code then
    // separates a request curl itself turned down from a connection that failed.
    if (connectTime <= 0 && requestSize <= 0)
    {
        const bool refused = result == CURLE_URL_MALFORMAT ||
                             result == CURLE_BAD_FUNCTION_ARGUMENT ||
                             result == CURLE_UNSUPPORTED_PROTOCOL;
        return refused ? HttpStep::Request : HttpStep::Connect;
    }
    const std::int64_t bodySize = request.method != "POST" ? 0
                                  : request.source         ? request.sourceSize
                                                   : static_cast<std::int64_t>(request.body.size());
    // For a POST of 1000 bytes, 600 sent gives Send; with all 1000 sent and no final headers, the
    // step is Status or Reply.
    if (requestSize <= 0 || bodySent < bodySize)
    {
        return HttpStep::Send;
    }
    return unreadable ? HttpStep::Status : HttpStep::Reply;
}

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    // With a sink the body goes straight to the caller and reply.body stays empty; without one the
    // whole body is gathered in memory.
    if (x.request->sink)
    {
        if (!x.request->sink(data, n))
        {
            x.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
    x.reply->body.append(data, n);
    return n;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self)
{
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t room = size * count;
    if (x.request->source)
    {
        // A negative count aborts the transfer, while 0 tells curl that the body has ended.
        const long got = x.request->source(buffer, room);
        if (got < 0)
        {
            x.stopped = true;
            return CURL_READFUNC_ABORT;
        }
        return static_cast<std::size_t>(got);
    }
    // Hands out the body piece by piece: 100000 bytes with room for 65536 go as 65536, then 34464,
    // then 0 as the end.
    const std::size_t left = x.request->body.size() - x.bodyOffset;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, x.request->body.data() + x.bodyOffset, n);
    x.bodyOffset += n;
    return n;
}
} // namespace

// Blocks until the exchange ends, fails or is aborted. m_multi holds a single handle, so one
// object serves one Perform at a time.
HttpReply CHttpCall::Perform(const HttpRequest& request)
{
    InitCurlOnce();
    HttpReply reply;
    Exchange exchange;
    exchange.request = &request;
    exchange.reply = &reply;

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi)
    {
        reply.error = "curl could not be started";
        reply.failedStep = HttpStep::Open;
        if (easy)
        {
            curl_easy_cleanup(easy);
        }
        if (multi)
        {
            curl_multi_cleanup(multi);
        }
        return reply;
    }
    curl_slist* headers = nullptr;
    std::vector<std::string> lines = request.headers;
    // Only the headers the caller names: no Expect, no implied Accept.
    lines.insert(lines.end(), {"Expect:", "Accept:"});
    // A header name with a colon and no value makes curl leave out the header it would add itself.
    for (const std::string& line : lines)
    {
        // On failure the append returns null and leaves the old list intact, so headers is
        // replaced only after the check and can still be freed.
        curl_slist* grown = curl_slist_append(headers, line.c_str());
        if (!grown)
        {
            curl_slist_free_all(headers);
            curl_easy_cleanup(easy);
            curl_multi_cleanup(multi);
            reply.error = "the request's headers could not be set";
            reply.failedStep = HttpStep::Headers;
            return reply;
        }
        headers = grown;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.idleTimeoutMs > 0)
    {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // curl counts whole seconds here, so the value is rounded up: 1500 ms becomes 2 s.
        // Rounding down would turn 500 ms into 0, which switches the limit off.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (request.idleTimeoutMs + 999) / 1000);
    }
    if (request.http10)
    {
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    }
    if (!request.userAgent.empty())
    {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());
    }
    switch (request.proxy)
    {
    case ProxyChoice::Direct:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        break;
    case ProxyChoice::Named:
        curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyAddress.c_str());
        break;
    case ProxyChoice::System:
        // The desktop's manual proxy; without one curl reads the proxy
        // environment variables.
        if (const auto desktop = platform::net::GetDesktopProxyForUrl(request.url))
        {
            curl_easy_setopt(easy, CURLOPT_PROXY, desktop->proxy.c_str());
            if (!desktop->bypass.empty())
            {
                curl_easy_setopt(easy, CURLOPT_NOPROXY, desktop->bypass.c_str());
            }
        }
        break;
    }
    if (request.method == "POST")
    {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
        const curl_off_t size =
            request.source ? request.sourceSize : static_cast<curl_off_t>(request.body.size());
        // With no post fields set, curl fetches the body through OnRead and announces this size as
        // its length.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
    else if (request.method != "GET")
    {
        // Replaces only the method's name; curl otherwise treats the exchange as a GET, and the
        // request's body is not sent.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Large reads for large bodies.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard guard(m_lock);
        // Clearing the flag and publishing the handle under one lock means Abort takes effect from
        // here on, and an earlier call cannot cancel this request.
        m_abort = false;
        m_multi = multi;
    }
    int running = 1;
    while (running)
    {
        // Does the transfer work that is ready without waiting, and runs the callbacks from here.
        // m_lock is not held meanwhile, so a callback may itself call Abort.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            break;
        }
        {
            std::lock_guard guard(m_lock);
            if (m_abort)
            {
                reply.aborted = true;
                break;
            }
        }
        if (running)
        {
            // Sleeps until there is traffic or a second has passed. A wakeup from Abort ends the
            // sleep, even one sent just before the poll began.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    {
        std::lock_guard guard(m_lock);
        // Catches an Abort that came after the loop's last check. m_multi is cleared under the
        // same lock, so Abort cannot wake a handle that is being cleaned up.
        reply.aborted = reply.aborted || m_abort;
        m_multi = nullptr;
        m_abort = false;
    }
    CURLcode result = CURLE_OK;
    int left = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
    {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
        {
            result = message->data.result;
            // An abort in mid-transfer leaves no done message and result stays CURLE_OK, so this
            // flag is needed to keep ok from becoming true.
            finished = true;
        }
    }
    reply.stopped = exchange.stopped;
    reply.curlCode = static_cast<int>(result);
    // Without final headers OnHeader never set the status, so the last code curl saw is used, or 0
    // if there was none.
    if (!exchange.headersDone)
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        reply.status = status;
    }
    reply.ok = finished && result == CURLE_OK && !reply.aborted && !reply.stopped;
    curl_off_t bodySent = 0;
    long headersSent = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bodySent);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &headersSent);
    reply.bodySent = bodySent;
    reply.headersSent = headersSent > 0;
    if (!reply.ok)
    {
        reply.error = reply.aborted ? "the request was closed" : curl_easy_strerror(result);
        // Has to run before the cleanup, since it reads its figures from the easy handle.
        reply.failedStep = FailedStep(easy, request, exchange, result);
    }
    // The easy handle leaves the multi handle before either is destroyed. The header list goes
    // last because curl uses it without copying it.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return reply;
}

void CHttpCall::Abort()
{
    // Returns without waiting for Perform to finish, and does nothing when no request is running.
    // The lock is held across the wakeup so that Perform cannot destroy the handle in between.
    std::lock_guard guard(m_lock);
    if (m_multi)
    {
        m_abort = true;
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
}
} // namespace Firmlift
