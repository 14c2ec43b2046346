/*
 * Carries one agent command over WinINet, from the option record to the reply bytes. Connect,
 * OpenRequest and HttpStreamExchange must be called in that order, because the later ones work on
 * handles the earlier ones stored. HttpStreamExchange puts a deadline around Exchange, which sends
 * the body, records the status code and collects the reply. A WinINet call that fails on this path
 * ends the step with the mapped last error.
 */
#include "lib/agentclients/hostagent/HostDeviceAgent.h"

#include "lib/agentclients/hostagent/AgentErrors.h"
#include "lib/agentclients/hostagent/ExchangeDeadline.h"
#include "lib/agentclients/hostagent/TraceLog.h"
#include "platform/base/debug_output.h"
#include "platform/base/last_error.h"

#include <string>

namespace Hostchat
{
namespace
{
// Together these make the request go to the agent instead of being answered from a cache, and keep
// the reply from being written to one.
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr char16_t kFormContentType[] =
    u"Content-Type: application/x-www-form-urlencoded; charset=UTF-8";
constexpr DWORD kReadChunk = 4096;

// Strict about the type: only VT_UI4 counts. A port stored as VT_I4 or as text reads as missing,
// and Connect then refuses the options.
std::optional<DWORD> NumberField(INDimRecord* record, const char16_t* name)
{
    const NDimSubscript path[] = {NDimName(name)};
    platform::com::Variant value;
    if (!NDimRecordQuery(record, value.Get(), 1, path) || value->vt != VT_UI4)
    {
        return std::nullopt;
    }
    return value->ulVal;
}

// Masking works on a copy, so the bytes sent or handed back to the caller are not altered by
// tracing.
void DumpBody(const std::string_view bytes)
{
    const std::string masked = MaskSecrets(bytes);
    HexDumpTrace(reinterpret_cast<const std::uint8_t*>(masked.data()), masked.size());
}
} // namespace

CHostDeviceAgent::~CHostDeviceAgent()
{
    for (HINTERNET handle : {m_hRequest, m_hConnection, m_hSession})
    {
        if (handle)
        {
            platform::net::InternetCloseHandle(handle);
        }
    }
}

VrkResult CHostDeviceAgent::Connect(INDimRecord* options)
{
    const std::optional<std::u16string> ip = TextField(options, u"vrk:option:ip");
    const std::optional<DWORD> port = NumberField(options, u"vrk:option:port");
    // Address and port are required. The agent name and the time-out may be absent: without a name
    // WinINet gets a null user agent, and without a time-out m_nTimeoutMs stays 0, which means no
    // deadline.
    if (!ip || !port)
    {
        return VRK_E_BAD_ARGUMENT;
    }
    const std::optional<std::u16string> agent = TextField(options, u"vrk:option:agent");
    const std::optional<DWORD> timeout = NumberField(options, u"vrk:option:timeout");
    m_hSession = platform::net::InternetOpenW(agent ? agent->c_str() : nullptr,
                                              INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!m_hSession)
    {
        return VRKGetLastError();
    }
    m_hConnection =
        platform::net::InternetConnectW(m_hSession, ip->c_str(), static_cast<INTERNET_PORT>(*port),
                                        nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!m_hConnection)
    {
        return VRKGetLastError();
    }
    if (timeout)
    {
        // Kept for the deadline around the whole exchange, because the three options below limit
        // single phases only. With 5000, a send of 3 seconds and a wait of 3 seconds both stay
        // within their own limit, yet the total of 6 seconds is over the deadline.
        m_nTimeoutMs = *timeout;
        DWORD value = *timeout;
        // Set on the connection before OpenRequest runs, since a WinINet request takes over the
        // options of its connection when it is created.
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT})
        {
            platform::net::InternetSetOptionW(m_hConnection, option, &value, sizeof value);
        }
    }
    return VRK_OK;
}

VrkResult CHostDeviceAgent::OpenRequest(INDimRecord* command)
{
    const std::optional<std::u16string> method = TextField(command, u"METHOD");
    const std::optional<std::u16string> uri = TextField(command, u"URI");
    if (!method || !uri)
    {
        return VRK_E_BAD_ARGUMENT;
    }
    m_hRequest = platform::net::HttpOpenRequestW(m_hConnection, method->c_str(), uri->c_str(),
                                                 nullptr, nullptr, nullptr, kRequestFlags, 0);
    if (!m_hRequest)
    {
        return VRKGetLastError();
    }
    if (FieldIs(command, u"REQUEST", u"FORM"))
    {
        platform::net::HttpAddRequestHeadersW(m_hRequest, kFormContentType,
                                              std::char_traits<char16_t>::length(kFormContentType),
                                              HTTP_ADDREQ_FLAG_ADD);
    }
    return VRK_OK;
}

// Asks twice. The first call has no buffer and is expected to fail with the needed size in bytes,
// terminator included; the second fills the string and reports the size without the terminator.
// For 100 characters that is 202 bytes, a string of 101 units, then a resize to 100. Any other
// outcome just leaves the headers out of the trace.
void CHostDeviceAgent::TraceHeaders(DWORD level)
{
    DWORD size = 0;
    if (platform::net::HttpQueryInfoW(m_hRequest, level, nullptr, &size, nullptr) ||
        platform::base::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    {
        return;
    }
    std::u16string headers(size / sizeof(char16_t), u'\0');
    if (platform::net::HttpQueryInfoW(m_hRequest, level, headers.data(), &size, nullptr))
    {
        headers.resize(size / sizeof(char16_t));
        TraceLog(kTraceDebugger, u"%s", headers.c_str());
    }
}

VrkResult CHostDeviceAgent::HttpStreamExchange(INDimRecord* result, const NDimBuffer* body,
                                               NDimBuffer* reply)
{
    TraceLog(kTraceDebugger, u"Hostchat.CHostDeviceAgent.HttpStreamExchange: dump request data");
    const std::string_view sent =
        body && body->data
            ? std::string_view(reinterpret_cast<const char*>(body->data), body->length)
            : std::string_view();
    DumpBody(sent);
    // The clock starts here, and leaving the function stops and joins the watcher.
    const CExchangeDeadline deadline(m_hRequest, m_nTimeoutMs);
    const VrkResult code = Exchange(result, sent, reply);
    // Closing the handle makes the blocked call fail with some unrelated error, so that code is
    // replaced by the time-out. A reply that was complete before the deadline struck keeps its
    // VRK_OK.
    if (code != VRK_OK && deadline.Expired())
    {
        TraceLog(kTraceDebugger,
                 u"Hostchat.CHostDeviceAgent.HttpStreamExchange: no whole reply within %u ms",
                 m_nTimeoutMs);
        return VRK_E_TIMEOUT;
    }
    return code;
}

VrkResult CHostDeviceAgent::Exchange(INDimRecord* result, std::string_view sent, NDimBuffer* reply)
{
    if (!platform::net::HttpSendRequestW(m_hRequest, nullptr, 0, const_cast<char*>(sent.data()),
                                         static_cast<DWORD>(sent.size())))
    {
        return VRKGetLastError();
    }
    // The headers as they went out, which exist only once they were sent.
    TraceLog(kTraceDebugger, u"Hostchat.CHostDeviceAgent.HttpStreamExchange: dump request headers");
    TraceHeaders(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_RAW_HEADERS_CRLF);
    TraceLog(kTraceDebugger,
             u"Hostchat.CHostDeviceAgent.HttpStreamExchange: dump response raw headers");
    TraceHeaders(HTTP_QUERY_RAW_HEADERS_CRLF);

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!platform::net::HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                       &status, &size, nullptr))
    {
        return VRKGetLastError();
    }
    TraceLog(kTraceDebugger, u"Hostchat.CHostDeviceAgent.HttpStreamExchange: response code %d",
             status);
    // Holds a plain number, so it needs no VariantClear. It is stored before the body is read: a
    // read that fails later still leaves the status in the record.
    VARIANT code;
    platform::com::VariantInit(&code);
    code.vt = VT_UI4;
    code.ulVal = status;
    if (const VrkResult stored = VRKTwoDimMapRecordModify(result, &code, u"vrk:result",
                                                          u"vrk:result:http_status_code", 0);
        stored != VRK_OK)
    {
        return stored;
    }

    std::string bytes;
    char chunk[kReadChunk];
    while (true)
    {
        DWORD read = 0;
        if (!platform::net::InternetReadFile(m_hRequest, chunk, sizeof chunk, &read))
        {
            return VRKGetLastError();
        }
        // A successful read of 0 bytes is how WinINet marks the end of the body.
        if (read == 0)
        {
            break;
        }
        // Tested before appending, so the buffer never passes the limit. 4096 full chunks of 4096
        // bytes make exactly 16 MiB and are accepted; one more byte is refused.
        if (bytes.size() + read > kMaxReplyBytes)
        {
            TraceLog(kTraceDebugger,
                     u"Hostchat.CHostDeviceAgent.HttpStreamExchange: reply over %d bytes refused",
                     static_cast<int>(kMaxReplyBytes));
            return VRK_E_BAD_REPLY;
        }
        bytes.append(chunk, read);
    }
    // Filled only after the whole body has arrived, so a failed exchange never hands over part of
    // a reply.
    AssignBuffer(*reply, bytes);
    platform::base::OutputDebugStringW(
        u"Hostchat.CHostDeviceAgent.HttpStreamExchange: Dump response data\n");
    DumpBody(bytes);
    return VRK_OK;
}
} // namespace Hostchat
