#pragma once

// Windows without a display: a handle and a window procedure, for threads
// that receive window messages (the helper service, the phone link core,
// the tray agent's frames) and need nothing drawn.

#include "platform/base/export.h"
#include "platform/msg/windows.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::msg
{
enum class HiddenWindowKind
{
    MessageOnly, // receives only what is sent or posted to it
    TopLevel,    // also receives HWND_BROADCAST
};

// Sends WM_NCCREATE and WM_CREATE (lpCreateParams = createParam) as
// window creation does; null when either refuses or without a procedure.
HWND CreateHiddenWindow(WNDPROC procedure, LPVOID createParam = nullptr, LPCWSTR name = nullptr,
                        HiddenWindowKind kind = HiddenWindowKind::MessageOnly);
} // namespace platform::msg
CORVANA_PLATFORM_API_END
