#pragma once

// The library's process-wide logger of the tag "Pinview": every manager
// holds one reference, and the last one to go releases it. Null while none
// is bound (no logging library, or no manager): callers test it first.

#include "platform/logging/ledgerline.h"

Ledgerline::ILogger* PinviewLogger();
void BindLogger();
void UnbindLogger();
// Whether debug lines would be written.
bool PinviewLogsDebug();
