#pragma once

// The environment the user's service manager (systemd --user) gives the
// programs it starts from now on: the one it started with and what the
// desktop told it since (`systemctl --user import-environment`,
// `dbus-update-activation-environment --systemd`), such as the session's
// DISPLAY. Asked over the user's bus, or the manager's own socket in the
// runtime folder where there is no user bus.

#include "platform/base/export.h"

#include <optional>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::session
{
// "NAME=value" entries; nothing when no manager answers.
std::optional<std::vector<std::string>> UserManagerEnvironment();
} // namespace platform::session

CORVANA_PLATFORM_API_END
