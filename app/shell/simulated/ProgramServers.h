#pragma once

// The COM servers the program creates, registered as the installer
// registers them: for the suite's own programs that start it without an
// installation (the simulated run and the start-up benchmark).

#include <string>

// False, with the servers that failed in error, when one could not be
// registered; the others are registered all the same.
bool RegisterProgramServers(std::string* error);
