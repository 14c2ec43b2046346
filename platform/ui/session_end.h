#pragma once

// The end of the user's session as a program's windows see it. SIGTERM and
// SIGHUP (what a session sends its processes at logout, and what a closing
// terminal or display sends) and the session manager's request to quit
// (the Quit event Qt's session client sends the application) each post
// WM_ENDSESSION (wParam TRUE, lParam ENDSESSION_LOGOFF) to every top-level
// window of the process, so the program closes them the way it closes
// them when cancelled and keeps what they hold. The windows of the
// user-interface thread's modal loops get it innermost first, each once
// the loop inside it has returned (msg::UnwindModalLoops), so a question
// open in a dialog is answered as cancelled before the dialog is asked;
// a picker of the display's own is cancelled first.
//
// A display that goes away (its X connection broke: the X server crashed
// or ended) ends the session too: each top-level window, newest first, gets
// WM_ENDSESSION and is destroyed before the process ends, since Qt ends a
// program that lost its display at once (exit code 1).
//
// Limits: the signals are taken from a self-pipe on the user-interface
// thread, so they act only when that thread runs its message loop (a hung
// program ends by the session's SIGKILL, as any other); several signals
// before the loop reads them are one end. While the process has no
// top-level window a signal ends it at once, as without watching.

#include "platform/base/export.h"
#include "platform/msg/messages.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
// Starts watching; on the user-interface thread, once per process (later
// calls do nothing). False when the signals cannot be taken.
bool WatchSessionEnd();
} // namespace platform::ui
CORVANA_PLATFORM_API_END
