#pragma once

// The arrivals of a phone's serial ports and its ADB interface: modem, AT
// and DIAG ports reach a modem session, ADB an ADB session, through the
// device-change thread like every arrival.

#include "phonelink/core/DeviceEvent.h"
#include "phonelink/core/USBModemSession.h"

#include <memory>

namespace DeviceChange
{
using ArrivalHandler = int (*)(const CString&, VYXDeviceEvent*);

// The handler of a serial interface class, null for any other class.
ArrivalHandler SerialArrivalHandler(const CString& interfaceClass);
int OnModemArrival(const CString& text, VYXDeviceEvent* event);
int OnQCArrival(const CString& text, VYXDeviceEvent* event);
int OnADBArrival(const CString& text, VYXDeviceEvent* event);
// The modem session for the arrival ([TREVIN_MODEM] TREVIN_MODEM_PIDS
// chooses the Trevin kind); fills in the interface name it will use.
std::shared_ptr<CVYXUSBMDMSession> CreateModemSession(VYXDeviceSessionInfo& info);
// True when [DIAG_CMD] names the path's product id with 1.
bool IsDiagCommandPID(const CString& path);
} // namespace DeviceChange
