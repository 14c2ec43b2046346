#pragma once

// The fixed rules that turn a phone's interface names and configuration
// string into decisions: flash and boot interfaces, AT-command ports, the
// legacy platform's configurations, dual-configuration devices, and the
// configuration that provides a missing interface. Names compare exactly;
// "VYX.ini" sections [DUAL_MODE] and [R4V_CONFIG_DEVICE] add devices.

#include "phonelink/core/DeviceSession.h"

bool IsFlashInterfaceName(const CString& name);
bool IsATInterfaceName(const CString& name);
bool NeedsR4VConfiguration(const CString& configuration);
bool CheckingDual(const VYXDeviceSessionInfo& info);
bool CheckingDualModem(const VYXDeviceSessionInfo& info);
// 0 flash mode, 3 or 8 the logger and test-command configurations, -1 none.
int TargetConfigurationForInterface(const CString& name);
