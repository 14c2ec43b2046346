#pragma once

// Test support: a wait for a state the test can see (a file written, a
// count reached, a window gone), looked at again and again. The limit is
// only the last guard against a state that never comes: generous, for a
// loaded two-core machine, and never a measure of speed.

#include <chrono>
#include <thread>

namespace corvana::testing
{
// What a wait gives a state that should come before it calls it lost.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Whether `done` came to hold, looked at every `every`; false once the limit
// has passed without it.
template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kPatience,
               std::chrono::milliseconds every = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}
} // namespace corvana::testing
