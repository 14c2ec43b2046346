#pragma once

// The load-data thread's bookkeeping, shared by the UI thread that asks for
// loads and the thread that runs them, under one lock: a connect asked for
// during a load makes the running thread take one more pass; a refresh
// asked for during a load starts nothing and leaves the running load's
// kind as it is.

#include <cstdint>
#include <mutex>

class CLoadRequests
{
public:
    // True when the caller must start the thread (none runs).
    bool Request(std::int32_t kind);
    // The kind of the next pass, or 0 when the thread is to end (it is then
    // no longer busy).
    std::int32_t NextPass();
    bool Busy();

private:
    std::mutex m_lock;
    bool m_bBusy = false;
    std::int32_t m_nLoops = 0;
    std::int32_t m_nKind = 0;
};
