/*
 * Runs an update session's dialogs in a modal loop on the calling thread while the session's work
 * starts on a second one. Requests to change the dialog or its progress are posted to a hidden
 * host window, whose WindowProc carries them out on the loop's thread, so the dialogs are touched
 * by that thread alone. Progress records wait in a locked map, and the message carries just their
 * id. Requests are accepted from the moment DoModal has created the dialogs until its loop ends.
 */
#include "update/dialogs/FWLDialogManager.h"

#include "platform/msg/atoms.h"
#include "platform/ui/application.h"
#include "update/engine/EngineLog.h"
#include "update/engine/UpgradeStateMachine.h"

#include <thread>

using namespace platform::ui;

namespace Firmlift
{
namespace
{
UINT RefreshUIMessage()
{
    static const UINT id = platform::msg::RegisterWindowMessageW(u"WM_FWL_REFRESH_UI");
    return id;
}

UINT RefreshProgressMessage()
{
    static const UINT id = platform::msg::RegisterWindowMessageW(u"WM_FWL_REFRESH_PROGRESS_BAR");
    return id;
}

// The default sink; an event that comes while there is no state machine is dropped.
void ToStateMachine(int event)
{
    if (CUpgradeStateMachine* machine = CUpgradeStateMachine::GetInstance())
    {
        machine->HandleMessage(event);
    }
}
} // namespace

std::unique_ptr<IFWLDialogHost> CreateFWLDialogManager(void* parent)
{
    return std::make_unique<CFWLDialogManager>(static_cast<HWND>(parent));
}

CFWLDialogManager::CFWLDialogManager(HWND parent, DialogEventSink sink)
    : m_parent(parent), m_sink(sink ? std::move(sink) : DialogEventSink(&ToStateMachine))
{
}

CFWLDialogManager::~CFWLDialogManager()
{
    m_dialogs.clear();
    m_window = nullptr;
    WindowObject::DestroyWindow();
}

// Null for a key whose dialog could not be created, so callers have to check.
CFWLDialog* CFWLDialogManager::Dialog(int key) const
{
    auto found = m_dialogs.find(key);
    return found == m_dialogs.end() ? nullptr : found->second.get();
}

std::size_t CFWLDialogManager::PendingProgress() const
{
    std::lock_guard guard(m_pendingLock);
    return m_pending.size();
}

void CFWLDialogManager::CreateAllDialogs()
{
    for (const DialogSpec& spec : DialogSpecs())
    {
        auto dialog = std::make_unique<CFWLDialog>(spec, m_parent, m_sink);
        if (!dialog->Create())
        {
            FWL_ERROR("CFWLDialogManager::CreateAllDialogs")
                << "The dialog " << spec.className << " is missing";
            // The session goes on without this dialog; its key stays out of the map.
            continue;
        }
        m_dialogs[spec.key] = std::move(dialog);
    }
}

// Blocks until the loop ends. The order matters: the dialogs exist before m_window is set, and
// m_window is set before the worker starts, so its first request finds both. Messages posted
// before the loop runs wait in this thread's queue.
void CFWLDialogManager::DoModal(std::function<void()> start)
{
    EnsureUiApplication();
    RefreshUIMessage();
    RefreshProgressMessage();
    if (!CreateEx(0, nullptr, u"Dialog", static_cast<DWORD>(WS_POPUP), 0, 0, 10, 10, m_parent, 0))
    {
        FWL_ERROR("CFWLDialogManager::DoModal") << "The session's window could not be made";
        return;
    }
    // EnableWindow reports whether the window was disabled before, so a parent that was already
    // disabled is left that way at the end.
    const BOOL parentWasDisabled = m_parent ? EnableWindow(m_parent, FALSE) : FALSE;
    CreateAllDialogs();
    m_window = m_hWnd;
    std::thread kickOff(std::move(start));
    platform::msg::ModalLoop loop;
    m_pLoop = &loop;
    RunModalLoop(loop, m_hWnd);
    m_pLoop = nullptr;
    // From here on the states' requests are refused.
    m_window = nullptr;
    m_dialogs.clear();
    WindowObject::DestroyWindow();
    // Waits for start to return. This thread handles no posted messages meanwhile, so start must
    // not wait for a dialog to answer.
    kickOff.join();
    {
        // Cleared after the join, because the worker may have read m_window just before it was
        // reset and still have added a record whose message nobody will handle.
        std::lock_guard guard(m_pendingLock);
        m_pending.clear();
    }
    if (m_parent && !parentWasDisabled)
    {
        EnableWindow(m_parent, TRUE);
    }
}

// True means the request was queued, not that the dialog is already on screen.
bool CFWLDialogManager::RefreshUI(int stateId)
{
    HWND window = m_window;
    const int key = GetDialogKey(stateId);
    return window && PostMessageW(window, RefreshUIMessage(), static_cast<WPARAM>(key), 0);
}

bool CFWLDialogManager::RefreshProgressBar(const UpgradeProgress& progress)
{
    HWND window = m_window;
    if (!window)
    {
        return false;
    }
    std::uint64_t id = 0;
    {
        // The record is stored before the post, as the loop's thread may handle the message before
        // PostMessageW returns. The lock is released first, so that handler can take it.
        std::lock_guard guard(m_pendingLock);
        id = m_nextId++;
        m_pending.emplace(id, progress);
    }
    if (!PostMessageW(window, RefreshProgressMessage(), static_cast<WPARAM>(id), 0))
    {
        std::lock_guard guard(m_pendingLock);
        m_pending.erase(id);
        return false;
    }
    return true;
}

void CFWLDialogManager::Close()
{
    if (HWND window = m_window)
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

// A repeated key is ignored, which keeps the shown dialog's progress from being reset by
// ShowDialog. A key without a dialog still becomes the current one: the old dialog is hidden and
// nothing replaces it.
void CFWLDialogManager::OnRefreshUI(int key)
{
    if (key == enumDialog_None || key == m_currentKey)
    {
        return;
    }
    if (m_currentKey != enumDialog_None)
    {
        if (CFWLDialog* current = Dialog(m_currentKey))
        {
            current->ShowDialog(SW_HIDE);
        }
        m_previousKey = m_currentKey;
    }
    m_currentKey = key;
    if (CFWLDialog* next = Dialog(key))
    {
        next->ShowDialog(SW_SHOWNORMAL);
    }
    FWL_LOG("CFWLDialogManager::OnRefreshUI") << "Dialog " << key << " shown";
    if (m_onShown)
    {
        m_onShown(key);
    }
}

// The record leaves the map even when the current dialog shows no progress, so late reports are
// discarded rather than piling up. SetProgress runs outside the lock and does not hold up a thread
// adding the next record.
void CFWLDialogManager::OnRefreshProgressBar(std::uint64_t id)
{
    std::optional<UpgradeProgress> progress;
    {
        std::lock_guard guard(m_pendingLock);
        if (auto found = m_pending.find(id); found != m_pending.end())
        {
            progress = std::move(found->second);
            m_pending.erase(found);
        }
    }
    if (progress &&
        (m_currentKey == enumDialog_DownloadFile || m_currentKey == enumDialog_UploadFile))
    {
        if (CFWLDialog* dialog = Dialog(m_currentKey))
        {
            dialog->SetProgress(*progress);
        }
    }
}

LRESULT CFWLDialogManager::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered message ids are known at run time only and cannot be case labels, hence the tests
    // ahead of the switch.
    if (message == RefreshUIMessage())
    {
        OnRefreshUI(static_cast<int>(wParam));
        return 1;
    }
    if (message == RefreshProgressMessage())
    {
        OnRefreshProgressBar(static_cast<std::uint64_t>(wParam));
        return 1;
    }
    switch (message)
    {
    case WM_WINDOWPOSCHANGING:
        // The host is never seen.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
        break;
    // Ends the loop but keeps the window, which default handling would destroy; DoModal destroys
    // it once the dialogs are gone.
    case WM_CLOSE:
        if (m_pLoop)
        {
            m_pLoop->End(2); // Cancel
        }
        return 0;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
} // namespace Firmlift
