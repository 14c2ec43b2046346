#pragma once

// Starting a copy of the updater (or another program) in the user's
// session. The updater already runs as the session user (the helper
// service's user timers start it), so this is a plain start with an
// argument vector: no shell, no borrowed rights, and every value reaches
// the program as an argument of its own.

#include <string>
#include <vector>

class CProcess
{
public:
    // False when the program could not be started; it is not waited for.
    [[nodiscard]] static bool StartElevatedProcess(const std::string& program,
                                                   const std::vector<std::string>& arguments);
};
