/*
 * Puts what the engine reports into a queue and handles it, one post at a time, on the thread that
 * called DoModal. RefreshUI, RefreshProgressBar and Close only post, so they return without
 * waiting for a dialog to be answered. The loop records dialogs and progress and hands the chosen
 * answers to the state machine. One mutex guards the queue and the records, and the accessors
 * return copies made under it. The loop ends only on the post made by Close.
 */
#include "update/engine/tests/RecordingDialogHost.h"

#include "update/engine/EngineLog.h"
#include "update/engine/UpgradeStateMachine.h"

#include <thread>

namespace Firmlift
{
CRecordingDialogHost::CRecordingDialogHost(Answerer answerer) : m_answerer(std::move(answerer)) {}

std::vector<int> CRecordingDialogHost::CloseAnswer(int key)
{
    switch (key)
    {
    // Closing these windows sends the cancel twice: a notice moves to the
    // cancelled screen, whose OK ends the session.
    case enumDialog_BatteryLow:
    case enumDialog_CallInProgress:
    case enumDialog_DeviceDisconnected:
    case enumDialog_DifferentDevice:
    case enumDialog_DownloadFailed:
    case enumDialog_InternetLost:
    case enumDialog_PCSpaceLow:
        return {UPGRADE_MSG_USER_CANCEL, UPGRADE_MSG_USER_CANCEL};
    case enumDialog_UpdateAvailable:
    case enumDialog_LiveUpdateRequired:
    case enumDialog_OTAInProgress:
    case enumDialog_ServerDown:
    case enumDialog_UpdateCancelled:
    case enumDialog_UpdateFailed:
    case enumDialog_UpdateNotAvailable:
    case enumDialog_UpdateSuccessful:
        return {UPGRADE_MSG_USER_CANCEL};
    default:
        return {}; // the dialogs of running work wait for it
    }
}

// The lock is released before the notify, so the woken loop does not run straight into a held
// mutex.
void CRecordingDialogHost::Post(Posted posted)
{
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(posted));
    }
    m_wake.notify_all();
}

bool CRecordingDialogHost::RefreshUI(int stateId)
{
    Posted posted{Posted::Refresh, 0, {}};
    posted.key = GetDialogKey(stateId);
    Post(posted);
    return true;
}

bool CRecordingDialogHost::RefreshProgressBar(const UpgradeProgress& progress)
{
    Posted posted{Posted::ProgressReport, 0, {}};
    posted.progress = progress;
    Post(posted);
    return true;
}

void CRecordingDialogHost::Close()
{
    Post(Posted{Posted::Quit, 0, {}});
}

// `start` gets its own thread so that its posts are handled, and its dialogs answered, while it is
// still running.
void CRecordingDialogHost::DoModal(std::function<void()> start)
{
    std::thread kickOff(std::move(start));
    while (true)
    {
        Posted posted{Posted::Quit, 0, {}};
        {
            std::unique_lock guard(m_lock);
            // The predicate catches posts made before the wait began as well as spurious wakeups.
            m_wake.wait(guard, [&] { return !m_queue.empty(); });
            posted = m_queue.front();
            m_queue.pop_front();
        }
        // The queue is first in, first out: what was posted before Close is still handled, what
        // came after it is left unread.
        if (posted.kind == Posted::Quit)
        {
            break;
        }
        if (posted.kind == Posted::ProgressReport)
        {
            std::lock_guard guard(m_lock);
            // A report that arrives while another dialog is up is dropped.
            if (m_currentKey == enumDialog_DownloadFile || m_currentKey == enumDialog_UploadFile)
            {
                m_progress.push_back(posted.progress);
            }
            continue;
        }
        // A repeated refresh of the dialog already shown is neither recorded nor answered again.
        if (posted.key == enumDialog_None || posted.key == m_currentKey)
        {
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            m_currentKey = posted.key;
            m_shown.push_back(posted.key);
        }
        FWL_LOG("CRecordingDialogHost::OnRefreshUI") << "Dialog " << posted.key << " shown";
        // The lock is free here, and has to be: an answer may make the machine call RefreshUI on
        // this thread, and Post would then deadlock on the mutex.
        const std::vector<int> answers =
            m_answerer ? m_answerer(posted.key) : CloseAnswer(posted.key);
        for (int answer : answers)
        {
            // Looked up anew for each answer, since an earlier one may have ended the session.
            if (CUpgradeStateMachine* machine = CUpgradeStateMachine::GetInstance())
            {
                machine->HandleMessage(answer);
            }
        }
    }
    // The thread must be joined before it is destroyed, or the program terminates; DoModal
    // therefore returns only after `start` has.
    kickOff.join();
}

std::vector<int> CRecordingDialogHost::ShownKeys() const
{
    std::lock_guard guard(m_lock);
    return m_shown;
}

std::vector<UpgradeProgress> CRecordingDialogHost::Progress() const
{
    std::lock_guard guard(m_lock);
    return m_progress;
}
} // namespace Firmlift
