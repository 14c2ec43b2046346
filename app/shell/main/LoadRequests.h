#pragma once

// The load-data thread's bookkeeping, shared by the UI thread that asks for
// loads and the thread that runs them, under one lock: a connect asked for
// during a load makes the running thread take one more pass; a refresh
// asked for during a load starts nothing and leaves the running load's
// kind as it is.

#include "platform/base/wintypes.h"

#include <chrono>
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

// The main window's UI-update event (manual reset, created signalled): held
// while the pages or the media managers and providers are rebuilt. A
// holder takes it by waiting for it and resetting it and gives it back by
// setting it. The feature windows that reload the program's data take the
// raw event the same way; the main window's own holders take it through
// this lock, which makes their wait and reset one step.
class CUIUpdateEvent
{
public:
    CUIUpdateEvent();
    ~CUIUpdateEvent();
    CUIUpdateEvent(const CUIUpdateEvent&) = delete;
    CUIUpdateEvent& operator=(const CUIUpdateEvent&) = delete;

    HANDLE Handle() const { return m_hEvent; }
    bool try_lock();
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& bound)
    {
        return TryFor(std::chrono::duration_cast<std::chrono::milliseconds>(bound));
    }
    void lock();
    void unlock();

private:
    bool TryFor(std::chrono::milliseconds bound);
    HANDLE m_hEvent = nullptr;
    std::mutex m_lock;
};
