#pragma once

// Test support: the calling thread's window messages, dispatched while a
// test waits for what they bring.

#include "platform/msg/queue.h"

#include <chrono>
#include <functional>
#include <thread>

namespace corvana::testing
{
// Dispatches the thread's queued messages.
inline void DrainMessages()
{
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
        platform::msg::DispatchMessageW(&msg);
    }
}

// Dispatches messages until the condition holds; false when it did not
// within the time (a loaded machine may take seconds).
inline bool PumpMessagesUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        DrainMessages();
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace corvana::testing
