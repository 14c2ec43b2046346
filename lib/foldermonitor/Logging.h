#pragma once

// The library's logger, of the tag "Deskward", shared by every monitor of
// the process: bound when the first monitor is created and released with
// the last one.

#include "platform/logging/shared_logger.h"

namespace Deskward
{
Ledgerline::SharedLogger& Log();
} // namespace Deskward
