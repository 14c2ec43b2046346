// Linked into every test program (corvana_test): the tests read the
// suite's debug lines (the debugger channel, the helpers' log lines on
// standard output), of their own process and of the programs they start,
// which write them while CORVANA_DEBUG_OUTPUT is set. The program sets it
// before anything runs, unless its caller did, so a binary run by hand
// behaves as under ctest; a test that runs a program as a user does leaves
// it out of that program's environment.

#include <cstdlib>

namespace
{
[[maybe_unused]] const bool g_on = setenv("CORVANA_DEBUG_OUTPUT", "1", 0) == 0;
} // namespace
