#pragma once

// Where things lie on the screen, for a program driven from outside by a
// person's input (the tests that click and type through the X server):
// with CORVANA_UI_PLACES=<folder> set, every visible top-level window of
// the process has a file "<pid>-<window>.places" in the folder, written
// whole (a temporary renamed over it) whenever what it says changes, and
// removed when the window goes or hides; an open pop-up menu has
// "<pid>-menu.places". Without the variable nothing is written.
//
// One record a line, its fields separated by tabs, screen coordinates
// (rect=left,top,right,bottom), texts with tabs and line breaks as spaces:
//   window  <handle>  xid=<display window>  class=  text=  rect=  active=0|1
//           focus=<handle of the focus, 0 when elsewhere>
//   control <handle>  parent=  class=  id=  text=  rect=  visible=  enabled=
//           focused=  checked=0|1|2  default=0|1  [shown=  lines=]
//   row     <list handle>  <index>  text=  rect=  selected=  checked=0|1
//   menuitem <index>  text=  rect=  enabled=  active=0|1
//   caption <window handle>  part=close|minimise|maximise  rect=
//           (a button of the caption bar a window draws itself where no
//           window manager frames it)
// (a row of a list view, a list box or a dropped list; checked is the
// check box's state where the row has one, else 0; shown and lines, of a
// multi-line edit box only: the lines that stand whole in its view, the
// parts of a wrapped line as one, and how many lines it shows its text in).

#include "platform/base/export.h"

#include <filesystem>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
// Starts the report when CORVANA_UI_PLACES names a folder; part of the
// display connection's set-up.
void StartPlacesReportFromEnvironment();
// Reports to the folder from now on (an empty path stops the report).
void ReportPlacesTo(const std::filesystem::path& folder);
// Writes what changed at once (the report otherwise looks every 100 ms).
void WritePlacesNow();
} // namespace platform::ui
CORVANA_PLATFORM_API_END
