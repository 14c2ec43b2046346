/*
 * Polls udev's event queue every 50 ms until it is empty or the time is up.
 */
#include "platform/device/settle.h"

#include <chrono>
#include <libudev.h>
#include <thread>

namespace platform::device
{
bool WaitNoPendingInstallEvents(DWORD timeoutMs)
{
    udev* context = udev_new();
    udev_queue* queue = context ? udev_queue_new(context) : nullptr;
    if (!queue)
    {
        if (context)
        {
            udev_unref(context);
        }
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Asked once before the deadline is looked at, so a timeout of 0 still gives a true answer
    // when the queue is already empty.
    bool settled = udev_queue_get_queue_is_empty(queue) != 0;
    while (!settled && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settled = udev_queue_get_queue_is_empty(queue) != 0;
    }
    udev_queue_unref(queue);
    udev_unref(context);
    return settled;
}
} // namespace platform::device
