#pragma once

// The wait window of the phone software update: its worker switches the
// phone into its USB network mode, lets the device facade run the update
// engine's session, switches the phone back, selects its profile again
// and reloads the program's data. The user cannot close it; it ends when
// the worker reports (done, or the phone gone from the list).
//
// Windows belong to the user-interface thread here, and the engine makes
// its dialogs on the thread that calls it: the worker hands the update
// call, the status text and showing the window to the window's thread and
// waits for them there.

#include "app/windows/frame/CFeatureWnd.h"

#include <atomic>
#include <thread>

constexpr UINT WM_TSY_DEVICE_UPDATE_DONE = 0x0400 + 514;
constexpr UINT WM_TSY_DEVICE_UPDATE_HIDE = 0x0400 + 515;
constexpr UINT WM_TSY_DEVICE_UPDATE_LOST = 0x0400 + 516;

class CCheckForDeviceUpdateWnd : public CFeatureWnd
{
public:
    CCheckForDeviceUpdateWnd(CResModule* pResModule, CPopupWnd* pParent);
    ~CCheckForDeviceUpdateWnd() override;

    BOOL OnInitWnd() override;
    bool OnClose() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The answer of the worker's last mode switch.
    bool Switched() const { return m_bSwitched; }
    // The update's result, as the facade gave it.
    std::int32_t UpdateResult() const { return m_lUpdateResult; }
    CBaseControl* GetStatusText() const { return m_pStatus; }

private:
    void CreateControls();
    void Work();
    void RunSteps();
    // Runs an action of the worker on the window's thread and waits for it.
    void OnWindowThread(WPARAM action);

    std::atomic<bool> m_bSwitched{false};
    std::atomic<std::int32_t> m_lUpdateResult{0};
    std::atomic<bool> m_bShownByWorker{false};
    std::atomic<bool> m_bWorking{false};
    std::thread m_worker;
    CBaseControl* m_pStatus = nullptr;
};
