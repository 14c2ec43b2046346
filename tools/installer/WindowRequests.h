#pragma once

// The installation's request to the product's windows of every user: hide
// them, or show again those the request hid (app/ui/windows/
// ProductWindows.h). It goes to the session bus of each user that runs a
// program of this installation (RunningPrograms.h), reached as the
// program reaches it: by this program run again as the program's user
// with the program's own places (its root, home, runtime and cache
// folders) and nothing else of this one's environment, so each request
// lands on that bus alone and leaves nothing of root's there. Sent, not
// awaited: the bus says nothing back, and a program that does not keep up
// loses it.

#include "tools/installer/InstallerSession.h"

#include <string>
#include <vector>

// The users ("alice") whose sessions were asked.
std::vector<std::string> AskProductWindows(const std::u16string& product, bool hide);

// What the program run again does (properties PRODUCT_NAME and
// PRODUCT_WINDOWS, "hide" or "show"): the request on this session's bus.
[[nodiscard]] UINT BroadcastProductWindowsRequest(MSIHANDLE handle);
