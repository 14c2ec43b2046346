#pragma once

// The request an installation of the suite sends every program of a
// product on its user's session bus (platform/msg/session_bus.h): hide the
// product's windows for a while, as while the removal asks its question,
// then show again those the request hid. The request is a registered
// message whose name carries the product's name, so only the programs of
// that product hear it; each top-level window of the toolkit answers for
// itself, the main window with its registry's watcher (CWndMgt), which
// keeps it hidden until the request to show it.
// Limits: like every message on the bus, one sent before a program
// listens (its first window) never reaches it.

#include "platform/base/wintypes.h"

#include <string>

// The product the toolkit's programs belong to.
constexpr const char16_t* kProductName = u"CORVANA TESSALY";

// The name of the request for the product's windows: hide them, or show
// again those that were hidden.
std::u16string ProductWindowsRequest(const std::u16string& product, bool hide);

// The numbers of this program's product's two requests; the first call
// registers them (the program listens on the bus from then on).
UINT HideProductWindowsMessage();
UINT ShowProductWindowsMessage();
