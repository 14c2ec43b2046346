#pragma once

// Names and settings the phone sessions share: the session names the
// message logger and the ini files know them by, the interface name of the
// modems' diagnostic port, the default switch mode and the sockets' control
// pipe and request timeout.

#include "platform/base/wintypes.h"

inline constexpr const char* kBootName = "Corvana Boot";
inline constexpr const char* kTestCommandName = "Corvana Test Command";
inline constexpr const char kQCName[] = "QC Interface";
inline constexpr DWORD kSwitchModeConfig8 = 0x10000000;
inline constexpr int kControlPipe = 4;
inline constexpr DWORD kRequestTimeoutMs = 120;
