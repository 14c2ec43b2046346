#pragma once

// One agent command's HTTP exchange, made on the sender's stack: a new
// session, connection and request each time (no connection is reused),
// closed request first when the object goes. Guarantees: the status code
// reaches the result record as soon as it is known; a reply body larger
// than kMaxReplyBytes is refused as a bad reply instead of being held.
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
    VrkResult Connect(INDimRecord* options);
    // "METHOD" and "URI" of the command; the form content type for "FORM".
    VrkResult OpenRequest(INDimRecord* command);
    VrkResult HttpStreamExchange(INDimRecord* result, const NDimBuffer* body, NDimBuffer* reply);

private:
    void TraceHeaders(DWORD level);

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
};
} // namespace Hostchat
