#pragma once

// The handles of opened phone interfaces: small positive numbers, never
// given out twice while the process runs, each standing for one claimed
// USB interface. A handle stays good until it is closed; a transfer that
// found its interface before the close finishes on it, and the interface
// is released when the last such transfer ends.

#include "platform/device/usb_io.h"

#include <memory>

int OpenHandle(std::shared_ptr<platform::device::IUsbInterfaceIo> io);
// Null for a handle that is not open.
std::shared_ptr<platform::device::IUsbInterfaceIo> LookupHandle(int handle);
void CloseHandleOf(int handle);
