#pragma once

// The handles of opened phone interfaces: small positive numbers, never
// given out twice while the process runs, each standing for one claimed
// USB interface. A handle stays good until it is closed; a transfer that
// found its interface before the close finishes on it, and the interface
// is released when the last such transfer ends. A handle may also stand for
// an interface that is reached another way (a socket phone's): it is given
// out and closed the same, and has no transfers of its own.

#include "platform/device/usb_io.h"

#include <memory>

// -1 only when the handles have run out.
int OpenHandle(std::shared_ptr<platform::device::IUsbInterfaceIo> io);
// A handle for an interface without transfers of its own.
int ReserveHandle();
// Null for a handle that is not open.
std::shared_ptr<platform::device::IUsbInterfaceIo> LookupHandle(int handle);
void CloseHandleOf(int handle);
