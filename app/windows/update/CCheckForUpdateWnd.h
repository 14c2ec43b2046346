#pragma once

// The wait window of the program update check: a worker thread makes the
// update-service client and asks the service; the window ends when that
// query has returned. Cancel (the button, a close, the registry's close
// request) asks the service to stop and marks the results cancelled, but
// the window still waits for the query, so the worker never outlives it.
// The main window reads the results after Show has returned.

#include "app/shell/updatecheck/UpdateServiceClient.h"
#include "app/windows/frame/CFeatureWnd.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

constexpr UINT WM_TSY_UPDATE_CHECKED = 0x0400 + 21;
constexpr DWORD kEventCheckForUpdateCancel = 0x601;

class CCheckForUpdateWnd : public CFeatureWnd
{
public:
    CCheckForUpdateWnd(CResModule* pResModule, CPopupWnd* pParent);
    ~CCheckForUpdateWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    // The results, read after the window has ended.
    bool IsUpdateAvailable() const { return m_bUpdateAvailable; }
    bool IsCancelled() const { return m_bCancelled; }
    const std::vector<UpdateRecord>& GetUpdateList() const { return m_updates; }
    int GetErrorCount() const { return m_nErrorCount; }
    // The update service's settings name no server to ask.
    bool IsServerUnset() const { return m_bServerUnset; }

    CBaseControl* GetCancelButton() const { return m_pCancel; }
    CBaseControl* GetStatusText() const { return m_pStatus; }

private:
    void CreateControls();
    void Work();
    void CancelCheck();
    void EndCheck();
    // The client, once the worker has made it (null before).
    CUpdateServiceClient* Client();

    std::mutex m_clientLock;
    std::unique_ptr<CUpdateServiceClient> m_pClient;
    std::atomic<bool> m_bUpdateAvailable{true};
    std::atomic<bool> m_bCancelled{false};
    std::vector<UpdateRecord> m_updates;
    int m_nErrorCount = 0;
    bool m_bServerUnset = false;
    std::thread m_worker;
    CBaseControl* m_pCancel = nullptr;
    CBaseControl* m_pStatus = nullptr;
};
