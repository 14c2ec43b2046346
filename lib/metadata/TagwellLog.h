#pragma once

// The service's process-wide logger of the tag "Tagwell": every manager
// made by NMetadata_Create holds one reference, and the last one to go
// releases it. Sessions of the thread manager hold none. Null while none is
// bound (no logging library, or no manager yet): callers test it first.

#include "platform/logging/ledgerline.h"

Ledgerline::ILogger* TagwellLogger();
void AddLoggerReference();
void DropLoggerReference();
// Whether debug lines would be written.
bool TagwellLogsDebug();
