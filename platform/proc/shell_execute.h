#pragma once

// ShellExecute's "open": hands a document, folder or URL to the desktop's
// opener (xdg-open), as one argument and without a shell, so nothing in the
// target is ever run as a command. The call does not wait for the opener.
// Only "open" (or no verb) is known; parameters and the working folder are
// not used by the opener.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::proc
{
constexpr int SW_SHOWNORMAL = 1;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// Above 32 when the opener was started; a value of 32 or less (an error
// code, the last error set) otherwise.
INT_PTR ShellExecuteW(HANDLE window, const char16_t* verb, const char16_t* file,
                      const char16_t* parameters, const char16_t* directory, int show);

// The program that opens targets ("xdg-open", or CORVANA_OPENER when set:
// tests point it at a recorder of their own).
std::string OpenerProgram();
} // namespace platform::proc
CORVANA_PLATFORM_API_END
