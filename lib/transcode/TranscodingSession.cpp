/*
 * Runs a job's item from creation to destruction on the calling thread, while another thread may
 * cancel it through the pointer both reach under the lock.
 */
#include "lib/transcode/TranscodingSession.h"

#include "lib/transcode/TranscodeItems.h"

namespace mixqueue
{
bool CTranscodingSession::Run(const TranscodeJob& job)
{
    std::lock_guard running(m_runLock);
    CBaseItem* item = nullptr;
    {
        std::lock_guard guard(m_lock);
        m_pCurrentItem = CreateTranscodeItem(&job, m_pCallback, m_uUserData);
        item = m_pCurrentItem.get();
    }
    if (item == nullptr)
    {
        return false;
    }
    std::int32_t finalCode = TRANSCODE_FAILED;
    while (!item->Ended())
    {
        finalCode = item->Run();
    }
    // Declared outside the guarded block, so the item is destroyed after m_lock is released and no
    // cancel waits for it.
    std::unique_ptr<CBaseItem> ended;
    {
        std::lock_guard guard(m_lock);
        ended = std::move(m_pCurrentItem);
    }
    return finalCode == TRANSCODE_FINISHED;
}

void CTranscodingSession::Cancel()
{
    std::lock_guard guard(m_lock);
    if (m_pCurrentItem)
    {
        m_pCurrentItem->Cancel();
    }
}
} // namespace mixqueue
