#pragma once

#include "platform/base/export.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
// Hands the memory that the heap has been given back but still keeps (in
// the arenas of every thread) to the system, so that a process that has
// just ended a burst of work (a sync of thousands of files) does not go on
// holding that burst's peak. What is still in use stays. Costs a walk over
// the heap's free lists, a few milliseconds after a large burst.
void ReturnFreeMemory();
} // namespace platform::base
CORVANA_PLATFORM_API_END
