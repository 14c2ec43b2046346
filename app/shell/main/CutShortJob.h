#pragma once

// The job a phone's going cuts short: a sync or a backup or restore that
// is running when the phone is pulled out. The main window names it to the
// person, in the program's own words, once the no-phone window comes.
// UI thread only.

#include "platform/base/wintypes.h"

// The text that tells of the job the phone's going cuts short now; 0 when
// none runs (a sync or a run that has ended is not cut short).
UINT CutShortJobText();
