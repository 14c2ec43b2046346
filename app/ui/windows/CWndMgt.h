#pragma once

// The registry of the program's open popup windows, keyed by window-type
// bits, and its visibility watcher. Windows register themselves when they
// are made and unregister when they go; the shell asks whether a type is
// open, closes all or all but some (each marked window closes itself
// through its own message loop), and ends the mode-switch wait window.
// The watcher keeps the main window hidden while a window of a hiding type
// is open, and while the installation asked the product's windows to hide
// (ProductWindows.h).
//
// Used from three threads (the user-interface thread, the shell's command
// worker and the watcher) under one re-entrant lock; the watcher's flags
// and the main window are read without it, atomically. Observers are told
// on the thread that asks for the closing and only post to their windows.

#include "platform/base/wintypes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class CPopupWnd;

enum enumWndType : DWORD
{
    enumWndType_Dialog = 0x1,
    enumWndType_DeviceDisconnected = 0x2,
    enumWndType_RingtoneEdit = 0x4,
    enumWndType_Sync = 0x8,
    enumWndType_BRProcess = 0x10,
    enumWndType_About = 0x20,
    enumWndType_SyncHistory = 0x40,
    enumWndType_BR = 0x80,
    enumWndType_MsgBox = 0x100,
    enumWndType_CheckForUpdate = 0x200,
    enumWndType_CheckForDeviceUpdate = 0x400,
    enumWndType_DataRefresh = 0x800,
    enumWndType_DeviceSwitching = 0x1000,
    enumWndType_MultipleStorage = 0x2000,
    enumWndType_SignIn = 0x4000,
    enumWndType_SignUp = 0x8000,
    enumWndType_WiFiSetting = 0x10000,
    enumWndType_SetupWiFi = 0x20000,
    enumWndType_SignInProcess = 0x40000,
    enumWndType_SignUpProcess = 0x80000,
    enumWndType_CreateFinish = 0x100000,
    enumWndType_ReplaceID = 0x200000,
    enumWndType_Reserved400000 = 0x400000,
    enumWndType_OpenStridex = 0x800000,
    enumWndType_ReplaceIDProcess = 0x1000000,
};

// Registration states.
constexpr DWORD kWndStateOpen = 0;
constexpr DWORD kWndStateCloseRequested = 2;
constexpr DWORD kEndOfTypeList = 0xFFFFFFFF;

// WM_USER + 23 to the main window: wParam 1 show, 0 hide.
constexpr UINT WM_TSY_CHECK_VISIBILITY = 0x0400 + 23;

class IWndObserver
{
public:
    virtual ~IWndObserver() = default;
    virtual void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) = 0;
};

class IWndSubject
{
public:
    virtual WORD Register(IWndObserver* pObserver, DWORD dwType) = 0;
    virtual void Unregister(DWORD dwType) = 0;
    virtual void Notify() = 0;
    virtual ~IWndSubject() = default;
};

class IChildWndStrategy
{
public:
    virtual bool CanRegister(DWORD dwCount) = 0;
};

class CMultipleWndStrategy final : public IChildWndStrategy
{
public:
    bool CanRegister(DWORD dwCount) override;
};

class CWndMgt : public IWndSubject
{
public:
    static CWndMgt* GetInstance();

    // 0 registered, 1 no observer, 2 refused by the strategy, 3 a window
    // of the type is registered already.
    WORD Register(IWndObserver* pObserver, DWORD dwType) override;
    void Unregister(DWORD dwType) override;
    void Notify() override;

    IWndObserver* FindWindowByType(DWORD dwType);
    bool HasWindowOfType(DWORD dwType);
    DWORD GetWindowCount();
    void EndSwitchingWnd();
    void CloseAllWindows();
    // Window types to keep, ended by kEndOfTypeList (which may come first).
    void CloseAllExcept(DWORD dwType, ...);
    bool IsMainWindowAllowed();
    void SetHiddenOnRequest(bool bHidden) { m_bHiddenOnRequest = bHidden; }

    static DWORD WatcherThreadProc(CWndMgt* pRegistry);
    // Starts the watcher thread unless one runs: the handle of the thread
    // started, or null. StopWatcher ends and joins the watcher only when it
    // is the one named, so a main window ends only the watcher it started.
    HANDLE StartWatcher();
    void StopWatcher(HANDLE started);

    // Set up by the main window in this order: itself, the strategy, the
    // watcher thread, and the watch flag once it has shown itself. Torn down
    // by stopping and joining the watcher first, then clearing the main
    // window and the strategy, so the watcher never sees a window that went.
    std::atomic<CPopupWnd*> m_pMainWnd{nullptr};
    IChildWndStrategy* m_pStrategy = nullptr;
    HANDLE m_hWatcherThread = nullptr;
    std::atomic<bool> m_bRunning{true};
    std::atomic<bool> m_bWatch{false};
    std::atomic<bool> m_bHiddenOnRequest{false};

private:
    CWndMgt() = default;
    void MarkAllBut(const std::vector<DWORD>& kept);

    std::recursive_mutex m_lock;
    std::map<LONG, std::map<IWndObserver*, DWORD>> m_mapWindows;
};
