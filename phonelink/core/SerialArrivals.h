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

// The modems behind a switching driver (the [SOLVANE] services): 1 for
// the sibling-service class, for a modem arrival 2 when an ancestor has
// the service and no following sibling the sibling service, 3 when one
// has it; 0 for any other arrival.
int GetSiblingServiceType(const VYXDeviceEvent* event);
// Whether such a modem is handled here (type 1 only for product 640a and
// a modem node; then cleared when not); 3 never is.
bool IsZVArrival(const CString& path, int& type);
// The switching modem's session at the device's location (kept while it
// is in its modem state, else replaced), its interface, and the switch to
// the phone's test-command configuration by its switch mode.
int HandleZVDeviceArrival(const CString& text, VYXDeviceEvent* event);
// A switching modem's session at the location with a new device id; null
// when none can be had.
std::shared_ptr<CVYXUSBZVMDMSession> CreateNewZVSession(const CString& text, VYXDeviceEvent* event);
} // namespace DeviceChange
