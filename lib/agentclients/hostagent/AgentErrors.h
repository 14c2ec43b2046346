#pragma once

// The agent client's result for the thread's last error: 0 stays 0, the
// WinINet errors of the table keep their meaning, other WinINet errors are
// 0xC008 and every other system error 0xC005.

#include "lib/agentclients/hostagent/Hostchat.h"

namespace Hostchat
{
VrkResult VrkResultFromError(DWORD error);
// GetLastError, mapped and traced.
VrkResult VRKGetLastError();
} // namespace Hostchat
