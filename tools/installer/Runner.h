#pragma once

// The runner through which the package's maintainer scripts call the
// actions, in place of an installer's custom-action calls:
//
//   ScrubberRunner [--root DIR] [NAME=VALUE ...] ACTION [ACTION ...]
//
// The properties are the installation's; the actions run in order in one
// process (they meet through its state and the delete-info file), and each
// answers on standard output with "ACTION=<result>", then every property
// the actions set as "NAME=VALUE". --root puts every folder the actions
// touch below DIR. Exit code 0, 1 when an action failed (the ones after it
// are not run), 2 for a command line it does not take.

#include <string>
#include <vector>

int RunActions(const std::vector<std::string>& args, std::string* output);
