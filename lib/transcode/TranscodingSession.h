#pragma once

// One session of the thread manager: the callback, the user data and the
// item that runs. Its lock is held while the item is installed or cleared
// and while a cancel reaches it, so a cancel never meets an item that is
// being deleted; the conversion itself runs outside the lock. Jobs of one
// session run one at a time: a second Run waits for the first to end.

#include "lib/transcode/BaseItem.h"

#include <memory>
#include <mutex>

namespace mixqueue
{
class CTranscodingSession
{
public:
    CTranscodingSession(MixqueueCallback callback, std::uintptr_t userData)
        : m_pCallback(callback), m_uUserData(userData)
    {
    }
    virtual ~CTranscodingSession() = default;

    // FALSE (no callback) for a format without a conversion; else TRUE only
    // for a finished job.
    bool Run(const TranscodeJob& job);
    void Cancel();

private:
    // Held for the whole of a Run.
    std::mutex m_runLock;
    std::mutex m_lock;
    std::unique_ptr<CBaseItem> m_pCurrentItem;
    MixqueueCallback m_pCallback;
    std::uintptr_t m_uUserData;
};
} // namespace mixqueue
