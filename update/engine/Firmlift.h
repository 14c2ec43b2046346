#pragma once

// The phone software-update engine's exports. A host asks whether a phone
// is supported and whether it is time to check it, runs one interactive
// update session for it (the call returns when the session has ended), and
// reports that the phone's network interface came or went while a session
// runs. Texts are UTF-8.

#include "platform/base/export.h"

// 0 after a session has run; 1 when none could start (one runs already in
// this or another process). `parent` is the window the dialogs belong to.
CORVANA_EXPORT int FWLCheckUpgradeAvailability(void* parent, const char* deviceAddress,
                                               char* deviceId);
CORVANA_EXPORT bool FWLIsDeviceSupported(const char* first, const char* second);
CORVANA_EXPORT bool FWLIsDeviceTimeToCheck(const char* deviceId);
CORVANA_EXPORT void FWLNetworkUSBArrival(const char* deviceAddress, const char* deviceId);
CORVANA_EXPORT void FWLNetworkUSBRemoval(const char* deviceId);
