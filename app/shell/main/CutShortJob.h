#pragma once

// The job a phone's going cuts short: a sync or a backup or restore that
// is running, or asked for and at its question, when the phone is pulled
// out. The main window names it to the
// person, in the program's own words, once the no-phone window comes.
// UI thread only.

#include "platform/base/wintypes.h"

// The text that tells of the job the phone's going cuts short now: a sync
// whose window is open, a backup or restore pressed for (its checks or its
// question open), one that runs or whose window still shows it ended
// unfinished; 0 for none. A job's text is the same at every step of it.
UINT CutShortJobText();
// The text of a sync that ended with the phone gone, its window closed
// before the main window heard of it.
UINT SyncCutShortText();
// Whether the phone has gone as far as a job that just ended can tell: no
// phone is listed, or the volume it worked on is out of reach (a pulled
// cable takes the volume at once; the device's going is heard later, after
// a sync window that ended by itself has closed).
bool PhoneGoneAtJobEnd(bool listed);
