#pragma once

// The module's logger, of the tag "Sentrybox": bound with the first loaded
// monitor and released with the last.

#include "platform/logging/shared_logger.h"

namespace Sentrybox
{
Ledgerline::SharedLogger& Log();
} // namespace Sentrybox
