#pragma once

// A worker thread steered by a command state (run, wait for a state,
// suspend, exit): the owner sets the state and wakes the thread, the thread
// looks at the state once per round and acknowledges a start, a suspension
// or an awaited state through its own event. Every wait of the owner has a
// time-out, so an owner is never held by a thread that does not answer.
//
// Stopping is cooperative: Stop sets the exit state and waits at most the
// time it is given; a thread that has not ended by then is left running
// and logged, never killed, so it cannot die holding a lock. Whatever the
// thread uses must therefore be kept alive by the thread itself (the
// serial scanner holds its session) until its body returns.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/Supervisor.h"

#include <atomic>
#include <memory>
#include <thread>

class CVYXWorker
{
public:
    enum State
    {
        enumState_Run = 0,
        enumState_Wait = 1,
        enumState_Suspend = 2,
        enumState_Exit = 3,
    };

    CVYXWorker() = default;
    CVYXWorker(const CVYXWorker&) = delete;
    CVYXWorker& operator=(const CVYXWorker&) = delete;
    // Lets go of a thread that is still running (see Stop).
    virtual ~CVYXWorker();

    virtual bool Start() = 0;
    virtual bool WaitForState(int state, DWORD timeout) = 0;
    virtual bool Suspend() = 0;
    // True when the thread has ended (or never ran); false when it was left.
    virtual bool Stop(BOOL wait, DWORD timeout);
    // Saves the old state, stores the new one and wakes the thread.
    virtual void SetState(int state);

    int GetState() const { return m_nState; }
    bool HasThread() const { return m_hThread.joinable(); }

protected:
    // Starts `body` on a thread of its own; the thread signals its end.
    bool CreateWorkerThread(std::function<void()> body);

    CVYXEvent m_hWakeEvent{false, false};
    CVYXEvent m_hSuspendedEvent{false, false};
    CVYXEvent m_hStartedEvent{false, false};
    CVYXEvent m_hStateReachedEvent{false, false};
    std::thread m_hThread;
    std::shared_ptr<CVYXThreadEnd> m_end;
    std::atomic<int> m_nState{enumState_Run};
    std::atomic<int> m_nPrevState{enumState_Run};
};
