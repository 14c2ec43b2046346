/*
 * Maps each window type to the one observer registered under it and turns requests to close
 * windows into states that are then broadcast to the observers. MarkAllBut sets the states and
 * Notify delivers them, both under the recursive lock that guards the map. A separate thread
 * compares, twice a second, whether the main window may show with whether it is visible, and posts
 * a message to it when the two differ. Whoever starts that thread must keep the returned handle,
 * as StopWatcher needs it.
 */
#include "app/ui/windows/CWndMgt.h"

#include "app/ui/windows/CPopupWnd.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <vector>

namespace
{
constexpr std::array<DWORD, 10> kHidingTypes{enumWndType_DeviceDisconnected,
                                             enumWndType_DeviceSwitching,
                                             enumWndType_SignIn,
                                             enumWndType_SignUp,
                                             enumWndType_SetupWiFi,
                                             enumWndType_SignInProcess,
                                             enumWndType_SignUpProcess,
                                             enumWndType_CreateFinish,
                                             enumWndType_ReplaceID,
                                             enumWndType_Reserved400000};

constexpr DWORD kWatchPeriodMs = 500;
} // namespace

bool CMultipleWndStrategy::CanRegister(DWORD)
{
    return true;
}

CWndMgt* CWndMgt::GetInstance()
{
    static CWndMgt registry;
    return &registry;
}

WORD CWndMgt::Register(IWndObserver* pObserver, DWORD dwType)
{
    std::lock_guard guard(m_lock);
    if (!pObserver)
    {
        return 1;
    }
    // The strategy sees the number of types before this one is added and is asked before the
    // duplicate check; without a strategy there is no limit.
    if (m_pStrategy && !m_pStrategy->CanRegister(static_cast<DWORD>(m_mapWindows.size())))
    {
        return 2;
    }
    // An entry that exists is left untouched, so a second window of a type stays unregistered.
    auto [it, inserted] = m_mapWindows.try_emplace(static_cast<LONG>(dwType));
    if (!inserted)
    {
        return 3;
    }
    it->second[pObserver] = kWndStateOpen;
    return 0;
}

// Removes by type alone, whichever window asks; a type that is not registered is ignored.
void CWndMgt::Unregister(DWORD dwType)
{
    std::lock_guard guard(m_lock);
    m_mapWindows.erase(static_cast<LONG>(dwType));
}

void CWndMgt::Notify()
{
    std::lock_guard guard(m_lock);
    for (const auto& [type, observers] : m_mapWindows)
    {
        // The lock is held during the calls, but being recursive it does not stop an observer on
        // this thread: OnWndNotify must not register or unregister, or the iteration breaks.
        for (const auto& [observer, state] : observers)
        {
            observer->OnWndNotify(static_cast<DWORD>(type), state, 0);
        }
    }
}

IWndObserver* CWndMgt::FindWindowByType(DWORD dwType)
{
    std::lock_guard guard(m_lock);
    auto it = m_mapWindows.find(static_cast<LONG>(dwType));
    return it == m_mapWindows.end() || it->second.empty() ? nullptr : it->second.begin()->first;
}

bool CWndMgt::HasWindowOfType(DWORD dwType)
{
    std::lock_guard guard(m_lock);
    return m_mapWindows.count(static_cast<LONG>(dwType)) != 0;
}

DWORD CWndMgt::GetWindowCount()
{
    std::lock_guard guard(m_lock);
    return static_cast<DWORD>(m_mapWindows.size());
}

void CWndMgt::EndSwitchingWnd()
{
    std::lock_guard guard(m_lock);
    // The lookup takes the lock again, and holding it until EndDialog returns keeps other threads
    // from unregistering the window in between.
    if (auto* window = dynamic_cast<CPopupWnd*>(FindWindowByType(enumWndType_DeviceSwitching)))
    {
        window->EndDialog(0);
    }
}

void CWndMgt::MarkAllBut(const std::vector<DWORD>& kept)
{
    {
        std::lock_guard guard(m_lock);
        for (auto& [type, observers] : m_mapWindows)
        {
            if (std::find(kept.begin(), kept.end(), static_cast<DWORD>(type)) != kept.end())
            {
                continue;
            }
            for (auto& [observer, state] : observers)
            {
                state = kWndStateCloseRequested;
            }
        }
    }
    // Kept windows are notified too, with their state unchanged.
    Notify();
}

void CWndMgt::CloseAllWindows()
{
    MarkAllBut({});
}

void CWndMgt::CloseAllExcept(DWORD dwType, ...)
{
    std::vector<DWORD> kept;
    va_list args;
    va_start(args, dwType);
    // The end marker is required, or the loop reads past the arguments: 0x1, 0x100, kEndOfTypeList
    // keeps two types, the marker alone none.
    for (DWORD type = dwType; type != kEndOfTypeList; type = va_arg(args, DWORD))
    {
        kept.push_back(type);
    }
    va_end(args);
    MarkAllBut(kept);
}

bool CWndMgt::IsMainWindowAllowed()
{
    if (m_bHiddenOnRequest)
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    for (const auto& [type, observers] : m_mapWindows)
    {
        if (std::find(kHidingTypes.begin(), kHidingTypes.end(), static_cast<DWORD>(type)) !=
            kHidingTypes.end())
        {
            return false;
        }
    }
    return true;
}

HANDLE CWndMgt::StartWatcher()
{
    if (m_hWatcherThread != nullptr)
    {
        // Null tells the caller that it owns no watcher; StopWatcher ignores null.
        return nullptr;
    }
    m_bRunning = true;
    DWORD id = 0;
    m_hWatcherThread =
        platform::sync::CreateThread([this] { return WatcherThreadProc(this); }, &id);
    return m_hWatcherThread;
}

void CWndMgt::StopWatcher(HANDLE started)
{
    if (started == nullptr || m_hWatcherThread != started)
    {
        return;
    }
    // The flag must fall before the wait, which can last a whole sleep period, and rise again only
    // after the thread has ended.
    m_bRunning = false;
    platform::sync::WaitForSingleObject(started, INFINITE);
    platform::sync::CloseHandle(started);
    m_hWatcherThread = nullptr;
    m_bRunning = true;
}

DWORD CWndMgt::WatcherThreadProc(CWndMgt* pRegistry)
{
    if (!pRegistry)
    {
        return static_cast<DWORD>(-1);
    }
    while (pRegistry->m_bRunning)
    {
        CPopupWnd* main = pRegistry->m_pMainWnd;
        if (main && pRegistry->m_bWatch)
        {
            bool desired = pRegistry->IsMainWindowAllowed();
            bool actual = platform::ui::IsWindowVisible(main->GetSafeHwnd()) != FALSE;
            if (desired != actual)
            {
                // Posted so that the window's own thread makes the change; repeated each period
                // while the two still differ.
                platform::ui::PostMessageW(main->GetSafeHwnd(), WM_TSY_CHECK_VISIBILITY,
                                           desired ? 1 : 0, 0);
            }
        }
        platform::sync::Sleep(kWatchPeriodMs);
    }
    return 0;
}
