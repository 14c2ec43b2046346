/*
 * Keeps one process-wide backend behind a mutex: SetBackend replaces it, and Backend makes the MTP
 * one whenever none is set, so setting null brings back the default on the next request.
 */
#include "platform/wpd/device.h"
#include "platform/wpd/mtp_backend.h"

#include <mutex>

namespace platform::wpd
{
namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IBackend>& Current()
{
    static std::shared_ptr<IBackend> backend;
    return backend;
}
} // namespace

void SetBackend(std::shared_ptr<IBackend> backend)
{
    std::lock_guard guard(Lock());
    Current() = std::move(backend);
}

std::shared_ptr<IBackend> Backend()
{
    std::lock_guard guard(Lock());
    if (!Current())
    {
        Current() = MakeMtpBackend();
    }
    return Current();
}
} // namespace platform::wpd
