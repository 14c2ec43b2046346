#pragma once

// One HTTP exchange of the engine over libcurl, run on the calling thread,
// with the body streamed to a sink and, for uploads, from a source. Abort
// may come from any thread: it ends the exchange that runs at once (the
// call returns with aborted set) and is how the states' cancel and the
// phone's removal close the clients' open requests. An Abort while no
// exchange runs changes nothing.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Firmlift
{
enum class ProxyChoice
{
    System, // the desktop's manual proxy, else the proxy environment variables
    Direct,
    Named,
};

struct HttpRequest
{
    std::string url;
    std::string method = "GET";
    std::vector<std::string> headers; // "Name: value"
    bool http10 = false;
    std::string userAgent;
    ProxyChoice proxy = ProxyChoice::System;
    std::string proxyAddress; // curl's form: "host:port", "socks4://host:port"
    long connectTimeoutMs = 30000;
    long idleTimeoutMs = 0; // no progress for so long ends the exchange; 0 none
    // The request body: in memory, or from a source of known size that fills
    // the buffer and answers the bytes given (0 at the end, -1 on failure).
    std::string body;
    std::function<long(char*, std::size_t)> source;
    std::int64_t sourceSize = -1;
    // Called once the final reply's status and headers are in; false ends
    // the exchange before its body.
    std::function<bool(long status, std::int64_t contentLength)> onHeaders;
    // Receives the body; false ends the exchange. Without one the body is
    // kept in the reply.
    std::function<bool(const char*, std::size_t)> sink;
};

// How far an exchange came before it failed, its steps in order.
enum class HttpStep
{
    None,    // it ran to its end
    Open,    // curl's handles could not be made
    Request, // the request could not be formed (curl refused its address)
    Headers, // its header lines could not be set
    Connect, // the server's name was not resolved or it took no connection
    Send,    // the request did not go out whole
    Reply,   // it went out, and no reply came
    Status,  // a reply came whose status line could not be read
    Body,    // the reply's status and headers came, its body did not
};

struct HttpReply
{
    bool ok = false;      // the exchange ran to its end
    bool aborted = false; // Abort ended it
    bool stopped = false; // onHeaders or the sink ended it
    long status = 0;
    std::int64_t contentLength = -1;
    std::string headers; // the final reply's header block, CRLF lines
    std::string body;
    std::string error; // curl's text of the failure
    int curlCode = 0;
    HttpStep failedStep = HttpStep::None;
    bool headersSent = false;  // the request's header block went out
    std::int64_t bodySent = 0; // bytes of the request's body that went out
};

class CHttpCall
{
public:
    CHttpCall() = default;
    CHttpCall(const CHttpCall&) = delete;
    CHttpCall& operator=(const CHttpCall&) = delete;

    HttpReply Perform(const HttpRequest& request);
    void Abort();

private:
    std::mutex m_lock;
    void* m_multi = nullptr; // the running exchange's multi handle
    bool m_abort = false;
};
} // namespace Firmlift
