/*
 * Turns the thread's last error into the agent client's own result code: a first-match walk over a
 * small table, then a range test for whatever the table does not name.
 */
#include "lib/agentclients/hostagent/AgentErrors.h"

#include "lib/agentclients/hostagent/TraceLog.h"
#include "platform/base/last_error.h"
#include "platform/net/wininet.h"

#include <utility>

namespace Hostchat
{
namespace
{
constexpr std::pair<DWORD, VrkResult> kErrorTable[] = {
    {ERROR_INTERNET_CANNOT_CONNECT, VRK_E_CANNOT_CONNECT},
    {ERROR_INTERNET_CONNECTION_ABORTED, VRK_E_CANNOT_CONNECT},
    {ERROR_INTERNET_CONNECTION_RESET, VRK_E_CANNOT_CONNECT},
    {ERROR_INTERNET_DISCONNECTED, VRK_E_CANNOT_CONNECT},
    {ERROR_INTERNET_SERVER_UNREACHABLE, VRK_E_CANNOT_CONNECT},
    {ERROR_INTERNET_TIMEOUT, VRK_E_TIMEOUT},
    {ERROR_HTTP_DOWNLEVEL_SERVER, VRK_E_BAD_REPLY},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, VRK_E_BAD_REPLY},
    {ERROR_HTTP_INVALID_HEADER, VRK_E_BAD_REPLY},
};
} // namespace

VrkResult VrkResultFromError(DWORD error)
{
    if (error == 0)
    {
        return VRK_OK;
    }
    for (const auto& [winInet, result] : kErrorTable)
    {
        if (winInet == error)
        {
            return result;
        }
    }
    // Errors 12001 to 12175 are WinINet's block: 12007 (name not resolved) is not in the table and
    // gives VRK_E_INTERNET, while 5 (access denied) gives VRK_E_SYSTEM.
    return error >= 12001 && error <= 12175 ? VRK_E_INTERNET : VRK_E_SYSTEM;
}

VrkResult VRKGetLastError()
{
    // Read before anything else here, since tracing may make calls that replace the thread's last
    // error.
    const DWORD error = platform::base::GetLastError();
    const VrkResult result = VrkResultFromError(error);
    if (error != 0)
    {
        TraceLog(kTraceDebugger, u"Hostchat.VRKGetLastError: map error 0x%x(%d) to 0x%x(%d)", error,
                 error, result, result);
    }
    return result;
}
} // namespace Hostchat
