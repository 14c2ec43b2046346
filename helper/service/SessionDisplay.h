#pragma once

// Where the tray agent can show itself. The service runs with the
// environment its unit was started with, which has no display when the
// unit starts before the desktop has one (at log-in) or in a session that
// never tells the service manager its display. A desktop with a display
// tells the user's service manager (`systemctl --user import-environment`,
// `dbus-update-activation-environment --systemd`), which gives it to the
// programs it starts from then on; the agent gets the environment such a
// program would.

#include <optional>
#include <string>
#include <vector>

// The agent's environment ("NAME=value"): the service's own, with the
// service manager's entries over it when only the manager knows the
// display; nothing while neither has DISPLAY or WAYLAND_DISPLAY. *pDisplay
// names the display found and where ("DISPLAY=:0 of the service manager").
std::optional<std::vector<std::string>> SessionEnvironment(std::string* pDisplay);
