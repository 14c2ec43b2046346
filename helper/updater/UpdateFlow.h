#pragma once

// The updater's command line: every run performs one flow chosen by its
// switches, each a whole argument (case does not matter), and exits:
//   -r          the files update (routing engine, language file)
//   -d          the install check; a newer installer is offered by a copy
//               started in the session with "-bundle" or "-client"
//   -a          the files update, then the install check
//   -tov        the files update, then the update reminders
//   -bundle V A / -client V A   the main dialog offering version V from A
//   -net        the framework prerequisite dialog
//   -wpx TEXT   the reminder dialog with the phones' names
//   -silent     no window
// Without a switch the main dialog checks for an update itself. Values
// given by the update server travel as arguments of their own, so nothing
// in a version, an address or a name can pass for a switch.

#include <string>
#include <vector>

// The exit code: 1 when no main dialog was shown, 0 when it could not be
// made, else the code of its message loop.
int RunUpdateFlow(const std::vector<std::string>& arguments);
