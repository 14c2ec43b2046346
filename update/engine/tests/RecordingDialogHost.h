#pragma once

// A dialog host for the engine's own tests: it runs the
// session's modal loop on the caller's thread as the dialogs' host will,
// records every dialog shown and every progress report, and lets an
// answerer stand for the user: for each dialog it shows, the answerer
// gives the buttons pressed (4 accept, retry or continue; 5 cancel, later
// or OK), which reach the state machine on the host's thread as the
// dialogs' buttons do. Without an answerer of its own the host answers as
// a user who closes every dialog that waits for an answer: the offer is
// declined and a notice ends the session.

#include "update/engine/DialogHost.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace Firmlift
{
class CRecordingDialogHost : public IFWLDialogHost
{
public:
    // The buttons pressed on a dialog when it is shown.
    using Answerer = std::function<std::vector<int>(int key)>;

    explicit CRecordingDialogHost(Answerer answerer = {});

    void DoModal(std::function<void()> start) override;
    bool RefreshUI(int stateId) override;
    bool RefreshProgressBar(const UpgradeProgress& progress) override;
    void Close() override;

    std::vector<int> ShownKeys() const;
    std::vector<UpgradeProgress> Progress() const;

    // The answer of a user who closes the dialog.
    static std::vector<int> CloseAnswer(int key);

private:
    struct Posted
    {
        enum Kind
        {
            Refresh,
            ProgressReport,
            Quit,
        } kind;
        int key = 0;
        UpgradeProgress progress;
    };
    void Post(Posted posted);

    Answerer m_answerer;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Posted> m_queue;
    std::vector<int> m_shown;
    std::vector<UpgradeProgress> m_progress;
    int m_currentKey = enumDialog_None;
};
} // namespace Firmlift
