#pragma once

// The one thread on which a library module's entry points run, so that a
// module that fails or hangs in a call holds up neither the other modules
// nor the host's stop. The host waits for each call at most the bound it
// gives; a call that outlasts it goes on alone, and the thread takes no
// further call until it has returned.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Keeprun
{
enum class CallOutcome
{
    Returned,
    Threw,    // the call ended with an exception
    TimedOut, // still running after the bound
    Busy,     // an earlier call has not returned yet
};

class ModuleThread
{
public:
    ModuleThread();
    // Joins the thread when it is idle; leaves a hung one running alone.
    ~ModuleThread();
    ModuleThread(const ModuleThread&) = delete;
    ModuleThread& operator=(const ModuleThread&) = delete;

    CallOutcome Call(std::function<void()> call, std::chrono::milliseconds bound);
    bool Busy() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
} // namespace Keeprun
