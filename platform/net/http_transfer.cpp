/*
 * Runs a libcurl transfer by hand on the caller's thread. Start clears the last exchange, sets up
 * an easy handle and calls Pump until OnHeader has seen the final reply's headers; Read then
 * empties m_body and calls Pump again whenever it runs dry. Curl calls the On... callbacks from
 * inside Pump's perform step, or from curl_easy_pause in Read, so the state they share with Start
 * and Read needs no lock. Only m_aborted is set from other threads. m_lastProgress, which the
 * callbacks renew, is what Stalled measures time-outs against.
 */
#include "platform/net/http_transfer.h"

#include "platform/net/curl_errors.h"
#include "platform/net/wininet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::net
{
namespace
{
// How long one wait for the sockets may last before the time-outs and the
// abort flag are looked at again (an abort also wakes the wait at once).
constexpr int kPollSliceMs = 100;

void InitialiseCurlOnce()
{
    // The global set-up must be complete before any handle is made; call_once also holds back
    // other threads until the first one has finished it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int StatusOf(const std::string& statusLine)
{
    // "HTTP/1.1 200 OK"
    const std::size_t space = statusLine.find(' ');
    // In the example the space is at index 8, so atoi starts at "200 OK" and stops after the
    // digits. A line without a space gives 0, which OnHeader does not take for a final status.
    return space == std::string::npos ? 0 : std::atoi(statusLine.c_str() + space + 1);
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name)
{
    // Index 0 is the status line, so the search starts at 1.
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        // The length test comes first because it keeps line[name.size()] in range. Asking for the
        // colon exactly there stops "Location" from matching a longer name such as "Location-Id".
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0)
        {
            return true;
        }
    }
    return false;
}

bool IsFollowedRedirect(int status)
{
    // Other 3xx replies, 304 for one, are final and go to the caller even when redirects are
    // followed.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

CHttpTransfer::CHttpTransfer()
{
    InitialiseCurlOnce();
    m_multi = curl_multi_init();
}

CHttpTransfer::~CHttpTransfer()
{
    // The easy handle must leave the multi handle before that is cleaned up.
    Reset();
    if (m_multi)
    {
        curl_multi_cleanup(m_multi);
    }
}

// Brings back the state before a request, so Start can run again on the same object. m_aborted is
// left alone: once aborted, the object reports cancellation from every later Pump.
void CHttpTransfer::Reset()
{
    if (m_easy)
    {
        // The order matters: detach from the multi handle, free the easy handle, and only then
        // free the header list, which curl uses without copying.
        curl_multi_remove_handle(m_multi, m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    m_sentHeaders.clear();
    m_sentHeadersClosed = false;
    m_replyLines.clear();
    m_headersIn = false;
    m_body.clear();
    m_bodyOffset = 0;
    m_paused = false;
    m_done = false;
    m_error = 0;
    m_connected = false;
    m_requestSent = false;
    // No real upload count is -1, so the first progress report always counts as progress.
    m_uploaded = -1;
}

void CHttpTransfer::Abort()
{
    // The flag is set before the wake-up, so a Pump that wakes finds it at the top of its loop. A
    // wake-up sent while nobody polls makes the next poll return at once, so it is not lost.
    m_aborted = true;
    if (m_multi)
    {
        curl_multi_wakeup(m_multi);
    }
}

// Turns the setup into curl options on m_easy, which Start has just created. Curl copies the
// string options, but not the request body or the header list, so those two are kept in members.
// After a failure the handle stays until the next Reset.
DWORD CHttpTransfer::Configure(const TransferSetup& setup)
{
    CURL* e = m_easy;
    curl_easy_setopt(e, CURLOPT_URL, setup.url.c_str());
    // Keeps curl from using signals, which would affect the whole process when several threads are
    // running.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // The debug callback is how the sent header bytes are seen; it also
    // keeps curl's own verbose text off standard error.
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &CHttpTransfer::OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    // Without verbose mode curl never calls the debug callback, and m_sentHeaders would stay
    // empty.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CHttpTransfer::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Curl's progress reports are off by default; OnProgress needs them to notice uploads and
    // aborts.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     setup.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (setup.connectTimeoutMs != 0)
    {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup.connectTimeoutMs));
    }

    if (setup.verb == "HEAD")
    {
        // Tells curl to expect no body; merely renaming the verb would leave it waiting for the
        // bytes that Content-Length announces.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }
    else if (setup.sendBody)
    {
        // Curl keeps only a pointer to the body, so it is copied into a member that outlives the
        // caller's setup. The explicit size lets it contain zero bytes.
        m_requestBody = setup.body;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_requestBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_requestBody.data());
        if (setup.verb != "POST")
        {
            // POSTFIELDS has already made this a POST; this replaces just the verb on the request
            // line, so a PUT still sends its body.
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, setup.verb.c_str());
        }
    }
    else if (setup.verb != "GET")
    {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, setup.verb.c_str());
    }

    for (const std::string& line : setup.headerLines)
    {
        // On failure append returns null and leaves the old list intact, so the result is checked
        // before m_headerList is replaced; Reset can then still free the old list.
        curl_slist* grown = curl_slist_append(m_headerList, line.c_str());
        if (!grown)
        {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        m_headerList = grown;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);
    if (!setup.userAgent.empty())
    {
        curl_easy_setopt(e, CURLOPT_USERAGENT, setup.userAgent.c_str());
    }
    if (!setup.referrer.empty())
    {
        curl_easy_setopt(e, CURLOPT_REFERER, setup.referrer.c_str());
    }
    switch (setup.proxyRule)
    {
    case ProxyRule::Preconfigured:
        break;
    case ProxyRule::Direct:
        // An empty proxy string makes curl ignore the proxy environment variables too, whereas
        // leaving the option unset, as Preconfigured does, lets them apply.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        break;
    case ProxyRule::Named:
        curl_easy_setopt(e, CURLOPT_PROXY, setup.proxy.c_str());
        if (!setup.proxyBypass.empty())
        {
            curl_easy_setopt(e, CURLOPT_NOPROXY, setup.proxyBypass.c_str());
        }
        break;
    }
    if (!setup.userName.empty())
    {
        curl_easy_setopt(e, CURLOPT_USERNAME, setup.userName.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, setup.password.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    // OnHeader needs this to tell a redirect curl will follow from one that is the final reply.
    m_followRedirects = setup.followRedirects;
    if (setup.followRedirects)
    {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    }
    m_sendTimeoutMs = setup.sendTimeoutMs;
    m_receiveTimeoutMs = setup.receiveTimeoutMs;
    return 0;
}

DWORD CHttpTransfer::Start(const TransferSetup& setup)
{
    Reset();
    if (!m_multi)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    m_easy = curl_easy_init();
    if (!m_easy)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (const DWORD error = Configure(setup); error != 0)
    {
        return error;
    }
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
    {
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
    // The time-out clock starts here, not at the end of an earlier exchange.
    m_lastProgress = Clock::now();
    const DWORD error = Pump([this] { return m_headersIn; });
    if (error != 0)
    {
        return error;
    }
    // A transfer that ended well has had its headers; one that ended badly
    // before them reports why.
    return m_headersIn ? 0 : (m_error != 0 ? m_error : ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

// Fills the whole buffer if it can, calling Pump as often as needed, so a short count means the
// body ended or an error cut it off. An error met after some bytes were copied is held back: this
// call returns 0, and the next one, finding nothing pending, reports it.
DWORD CHttpTransfer::Read(void* buffer, DWORD size, DWORD* read)
{
    *read = 0;
    if (!m_easy)
    {
        return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    }
    auto* out = static_cast<char*>(buffer);
    while (*read < size)
    {
        if (Pending() == 0)
        {
            if (m_done)
            {
                // What came before a failure is delivered first.
                return *read > 0 ? 0 : m_error;
            }
            const DWORD error = Pump([this] { return Pending() > 0; });
            if (error != 0 && Pending() == 0)
            {
                return *read > 0 ? 0 : error;
            }
            continue;
        }
        const std::size_t take = std::min<std::size_t>(Pending(), size - *read);
        std::memcpy(out + *read, m_body.data() + m_bodyOffset, take);
        m_bodyOffset += take;
        *read += static_cast<DWORD>(take);
        // Taken bytes are skipped by offset and freed only once all are read, which avoids
        // shifting the rest of the buffer on every call.
        if (m_bodyOffset == m_body.size())
        {
            m_body.clear();
            m_bodyOffset = 0;
        }
        // Resuming only below half the limit, 128 KiB, keeps the transfer from pausing and
        // resuming for every small read.
        if (m_paused && Pending() < kMaxBuffered / 2)
        {
            // The flag is cleared before curl resumes because curl_easy_pause may call OnWrite at
            // once, and that may set it again. The clock restarts so that time spent waiting for
            // the reader is not taken for a stall.
            m_paused = false;
            m_lastProgress = Clock::now();
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        }
    }
    return 0;
}

DWORD CHttpTransfer::Pump(const std::function<bool()>& enough)
{
    while (true)
    {
        // Checked before enough(), so an abort wins even when the awaited data is already there.
        if (m_aborted)
        {
            return ERROR_INTERNET_OPERATION_CANCELLED;
        }
        if (enough() || m_done)
        {
            return 0;
        }
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
        {
            m_done = true;
            m_error = ERROR_INTERNET_INTERNAL_ERROR;
            return m_error;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                m_done = true;
                // An abort makes a callback fail the transfer, which curl reports as a write or
                // callback error; the flag restores the real reason.
                m_error = m_aborted ? ERROR_INTERNET_OPERATION_CANCELLED
                                    : WinInetErrorFromCurl(message->data.result);
            }
        }
        if (m_done)
        {
            // Headers that came are kept; the error stays for the reader.
            return enough() ? 0 : m_error;
        }
        // Perform may just have delivered what was wanted; without this check the call would first
        // sit through a poll.
        if (enough())
        {
            return 0;
        }
        if (Stalled())
        {
            m_done = true;
            m_error = ERROR_INTERNET_TIMEOUT;
            return m_error;
        }
        curl_multi_poll(m_multi, nullptr, 0, kPollSliceMs, nullptr);
    }
}

bool CHttpTransfer::Stalled()
{
    if (!m_connected)
    {
        // Until the connection stands, curl's connect time-out rules.
        curl_off_t connectTime = 0;
        curl_easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime <= 0)
        {
            return false;
        }
        m_connected = true;
        m_lastProgress = Clock::now();
    }
    if (m_paused)
    {
        return false;
    }
    // Progress stamps come from OnHeader, OnWrite and OnProgress. With a limit of 30000, a stamp
    // 30.1 seconds old is a stall and one 29 seconds old is not; a limit of 0 never is.
    const DWORD limit = m_requestSent ? m_receiveTimeoutMs : m_sendTimeoutMs;
    return limit != 0 && Clock::now() - m_lastProgress > std::chrono::milliseconds(limit);
}

std::size_t CHttpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CHttpTransfer*>(self);
    const std::size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    transfer->m_requestSent = true;
    transfer->m_lastProgress = Clock::now();
    if (line.rfind("HTTP/", 0) == 0)
    {
        // A new reply: an informational one or a redirect came before.
        transfer->m_replyLines.clear();
        transfer->m_replyLines.push_back(std::move(line));
        return length;
    }
    if (!line.empty())
    {
        transfer->m_replyLines.push_back(std::move(line));
        return length;
    }
    // An empty line with no status line before it ends no reply.
    if (transfer->m_replyLines.empty())
    {
        return length;
    }
    const int status = StatusOf(transfer->m_replyLines.front());
    const bool followed = transfer->m_followRedirects && IsFollowedRedirect(status) &&
                          HasHeader(transfer->m_replyLines, "Location");
    // A 100 reply, or a 302 with Location while redirects are followed, leaves m_headersIn false,
    // and the next status line replaces its lines. A 302 without Location is final.
    if (status >= 200 && !followed)
    {
        transfer->m_headersIn = true;
    }
    return length;
}

std::size_t CHttpTransfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CHttpTransfer*>(self);
    if (transfer->m_aborted)
    {
        // Taking fewer bytes than offered makes curl end the transfer with an error.
        return 0;
    }
    if (transfer->Pending() >= kMaxBuffered)
    {
        transfer->m_paused = true;
        // Curl keeps the refused block and offers it again after the resume, so nothing is
        // appended here.
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer->m_body.append(data, size * count);
    transfer->m_lastProgress = Clock::now();
    return size * count;
}

int CHttpTransfer::OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self)
{
    if (type != CURLINFO_HEADER_OUT)
    {
        return 0;
    }
    auto* transfer = static_cast<CHttpTransfer*>(self);
    if (transfer->m_sentHeadersClosed)
    {
        // A redirect's or an authentication retry's request.
        transfer->m_sentHeaders.clear();
        transfer->m_sentHeadersClosed = false;
    }
    transfer->m_sentHeaders.append(data, size);
    const std::string& sent = transfer->m_sentHeaders;
    // The block may arrive in pieces; it is complete once it ends in an empty line, and the next
    // outgoing header bytes then start a new block.
    transfer->m_sentHeadersClosed =
        sent.size() >= 4 && sent.compare(sent.size() - 4, 4, "\r\n\r\n") == 0;
    return 0;
}

int CHttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                              curl_off_t uploadNow)
{
    auto* transfer = static_cast<CHttpTransfer*>(self);
    if (transfer->m_aborted)
    {
        // Any value but 0 makes curl end the transfer.
        return 1;
    }
    if (uploadNow != transfer->m_uploaded)
    {
        transfer->m_uploaded = uploadNow;
        transfer->m_lastProgress = Clock::now();
    }
    // Without a body both counts are 0, so the request counts as sent as soon as its headers are
    // out. From then on the receive time-out applies.
    if (transfer->m_sentHeadersClosed && uploadNow >= uploadTotal)
    {
        transfer->m_requestSent = true;
    }
    return 0;
}
} // namespace platform::net
