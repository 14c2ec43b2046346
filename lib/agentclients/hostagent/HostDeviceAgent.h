#pragma once

// One agent command's HTTP exchange, made on the sender's stack: a new
// session, connection and request each time (no connection is reused),
// closed request first when the object goes. Guarantees: the status code
// reaches the result record as soon as it is known; a reply body larger
// than kMaxReplyBytes is refused as a bad reply instead of being held; with
// a time-out option the whole exchange ends within it (a time-out), however
// slowly the agent answers.
// Traces go to the debugger output with secret fields masked.

#include "lib/agentclients/hostagent/Hostchat.h"
#include "lib/agentclients/hostagent/Marshalers.h"
#include "platform/net/wininet.h"

namespace Hostchat
{
class CHostDeviceAgent
{
public:
    static constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

    CHostDeviceAgent() = default;
    ~CHostDeviceAgent();
    CHostDeviceAgent(const CHostDeviceAgent&) = delete;
    CHostDeviceAgent& operator=(const CHostDeviceAgent&) = delete;

    // Reads "vrk:option:ip", ":port", ":agent" and ":timeout" of the options.
    [[nodiscard]] VrkResult Connect(INDimRecord* options);
    // "METHOD" and "URI" of the command; the form content type for "FORM".
    [[nodiscard]] VrkResult OpenRequest(INDimRecord* command);
    [[nodiscard]] VrkResult HttpStreamExchange(INDimRecord* result, const NDimBuffer* body,
                                               NDimBuffer* reply);

private:
    VrkResult Exchange(INDimRecord* result, std::string_view sent, NDimBuffer* reply);

    void TraceHeaders(DWORD level);

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    DWORD m_nTimeoutMs = 0; // 0: none
};
} // namespace Hostchat
