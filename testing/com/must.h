#pragma once

// For code outside a test case (a benchmark's setup, a demo program): a
// call whose failure leaves nothing worth measuring or showing ends the
// program there, naming the call.

#include "platform/base/wintypes.h"

#include <cstdio>
#include <cstdlib>

namespace corvana::testing
{
inline void Must(HRESULT hr, const char* call)
{
    if (hr < 0)
    {
        std::fprintf(stderr, "%s failed: 0x%08x\n", call, static_cast<unsigned>(hr));
        std::abort();
    }
}
} // namespace corvana::testing

#define CORVANA_MUST(call) ::corvana::testing::Must((call), #call)
