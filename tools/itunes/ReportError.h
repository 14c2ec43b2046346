#pragma once

// Orchardfeed's trace: one line to the debugger output (standard error
// here), "{<thread id>} " and the message, at most 5000 characters. The
// format has the platform's printf rules (platform/base/format.h).

#include "platform/base/wintypes.h"

void ReportError(BOOL enabled, const char* format, ...);
