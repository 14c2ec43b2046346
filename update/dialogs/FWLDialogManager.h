#pragma once

// The host of an update session's dialogs: a window that is never shown,
// whose modal run is the session. It makes the 21 dialogs hidden, starts
// the state machine's kick-off on a thread of its own and shows exactly
// one dialog at a time as the states ask; the transfers' progress goes to
// the progress dialog on screen. States and workers reach it from any
// thread through RefreshUI, RefreshProgressBar and Close, which only post
// to the host's window: once the session is over (the window gone) they
// refuse (false) and keep nothing. Progress records waiting in the queue
// are the host's and are freed with it, whether a dialog used them or not.
// The caller's window is disabled for the length of the session.

#include "update/dialogs/FWLDialog.h"
#include "update/engine/DialogHost.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Firmlift
{
class CFWLDialogManager : public IFWLDialogHost, private platform::ui::WindowObject
{
public:
    // Without a sink, the buttons' events go to the engine's state machine.
    explicit CFWLDialogManager(HWND parent, DialogEventSink sink = {});
    ~CFWLDialogManager() override;

    void DoModal(std::function<void()> start) override;
    bool RefreshUI(int stateId) override;
    bool RefreshProgressBar(const UpgradeProgress& progress) override;
    void Close() override;

    // Called on the host's thread while the session runs (the modal run
    // calls `onShown` each time the dialog on screen changes).
    void SetShownCallback(std::function<void(int key)> onShown) { m_onShown = std::move(onShown); }
    CFWLDialog* Dialog(int key) const;
    int CurrentKey() const { return m_currentKey; }
    int PreviousKey() const { return m_previousKey; }
    HWND Window() const { return m_window; }
    std::size_t PendingProgress() const;

private:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void CreateAllDialogs();
    void OnRefreshUI(int key);
    void OnRefreshProgressBar(std::uint64_t id);

    HWND m_parent;
    DialogEventSink m_sink;
    std::atomic<HWND> m_window{nullptr};
    std::map<int, std::unique_ptr<CFWLDialog>> m_dialogs;
    int m_currentKey = enumDialog_None;
    int m_previousKey = enumDialog_None;
    std::function<void(int)> m_onShown;
    platform::msg::ModalLoop* m_pLoop = nullptr;

    mutable std::mutex m_pendingLock;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, UpgradeProgress> m_pending;
};

// The host the engine makes for each session.
std::unique_ptr<IFWLDialogHost> CreateFWLDialogManager(void* parent);
} // namespace Firmlift
