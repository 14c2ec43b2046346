#pragma once

// Once the phone is connected its clients reach its services on the
// loopback rather than at the address of a USB network link.

#include "platform/msg/types.h"

// A timer's procedure, or called with a zero timer: points the clients at
// the loopback once the main window is up (the timer then ends) and says so.
void UseLoopbackAddress(HWND, UINT, UINT_PTR timer, DWORD);
