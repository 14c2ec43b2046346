#pragma once

// The COM servers the main program creates, registered in the machine's
// registry store: by the installation (the package's configure step), and
// by the suite's own programs that start it without one (the simulated run
// and the start-up benchmark).

#include <string>

// False, with the servers that failed in error, when one could not be
// registered; the others are registered all the same.
bool RegisterProgramServers(std::string* error);
