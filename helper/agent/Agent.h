#pragma once

// The agent object: the one object through which the agent's parts share
// state. It owns the hidden message window that everything reaching the
// user-interface thread goes to (the service's frames as message 1123,
// work handed over from other threads), the service link, the state
// machine, and the tray data the launchers, the state machine and the tray
// menu change through its locked operations. Launchers and the shell are
// given to it; it owns neither.

#include "helper/agent/AgentSeams.h"
#include "helper/agent/AgentStateMachine.h"
#include "helper/agent/ServiceClient.h"
#include "lib/helperbase/Singleton.h"
#include "platform/msg/types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

constexpr UINT WM_AGENT_FRAME = 0x0400 + 99; // WM_USER + 99, lParam a heap frame
constexpr UINT WM_AGENT_TASK = 0x0400 + 100; // lParam a heap std::function

// Bits of the tray's menu flags.
constexpr std::uint32_t MENU_FLAG_TOV_ENABLED = 0x02;
constexpr std::uint32_t MENU_FLAG_TSY_INSTALLED = 0x04;
constexpr std::uint32_t MENU_FLAG_KRV_ENABLED = 0x08;
constexpr std::uint32_t MENU_FLAG_DVK_ENABLED = 0x10;
constexpr std::uint32_t MENU_FLAG_QK_DIALER_ENABLED = 0x20;

struct TrayData
{
    std::uint32_t dwMenuLaunch = 0;
    int nLaunchSelection = 0;
    bool bReminderOn = true;
    bool bTSY15Installed = false;
};

struct AgentOptions
{
    std::string linkPath = AgentLinkPath(); // the user's link socket
    ILaunchers* pLaunchers = nullptr;
    IAgentShell* pShell = nullptr;
};

class CCorvaConnectAgent : public CSingleton<CCorvaConnectAgent>
{
public:
    explicit CCorvaConnectAgent(const AgentOptions& options);
    ~CCorvaConnectAgent() override;

    // The program: single instance, then Start and the message loop until
    // the service exits. Returns the exit code.
    int Run();
    // Message window, state machine in StateInit, client thread; false when
    // the window cannot be made. Called on the user-interface thread.
    bool Start();
    // The entry action of StateShuttingDown: stops the link, ends the loop.
    void Shutdown();
    // The agent asked to end from outside (SIGTERM, as the session's end or
    // a removal asks it): the machine goes to StateShuttingDown on the
    // user-interface thread, also when asked before the window exists.
    // Callable from any thread.
    void RequestStop();
    bool IsShutDown() const { return m_bShutDown; }

    // Copies the frame and posts it to the message window; dropped when
    // there is none.
    void PostFrame(const AgentServiceFrame& frame);
    // Runs the task on the user-interface thread (from any thread).
    void PostTask(std::function<void()> task);
    LRESULT OnUserMessage(UINT nMessage, WPARAM wParam, LPARAM lParam);

    // Tray data and the icon, under the agent lock.
    void ShowBalloon(const std::string& text);
    void ShowTrayIcon(bool bShow);
    void SetMenuFlag(std::uint32_t dwBits);
    void ClearMenuFlags();
    void SetLaunchSelection(int nSelection);
    void SetTSY15Installed(bool bValue);
    bool IsTSY15Installed();
    void ToggleTOVState();
    void SetReminderOn(bool bOn);
    TrayData GetTrayData();

    // The connected phone's saved launch choice; reading it also makes it
    // the tray's selection.
    int GetLaunchApp();
    void SetLaunchApp(int nChoice);
    // Records a launch: the tray's selection and the phone's entry.
    void RecordLaunch(int nChoice);

    std::string GetPhoneAddress() const;
    std::string GetPhoneKey() const;
    int GetConnectionMode() const;

    ILaunchers& Launchers() { return *m_pLaunchers; }
    IAgentShell& Shell() { return *m_pShell; }
    CCorvaConnectAgentStateMachine& StateMachine() { return *m_pStateMachine; }
    CCorvaConnectClient& Client() { return *m_pClient; }
    HWND GetWindow() const { return m_hWnd; }

    // Per-connection bytes, written on the user-interface thread.
    std::atomic<bool> m_bTSYLaunched{false};
    std::atomic<bool> hideIcon{false};
    std::atomic<bool> m_bShallSuppressAutoWin{false};
    std::atomic<bool> portalSupported{false};

private:
    static LRESULT WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

    ILaunchers* m_pLaunchers;
    IAgentShell* m_pShell;
    std::recursive_mutex m_AgentLock;
    TrayData m_Tray;
    std::unique_ptr<CCorvaConnectAgentStateMachine> m_pStateMachine;
    std::unique_ptr<CCorvaConnectClient> m_pClient;
    HWND m_hWnd = nullptr;
    std::atomic<bool> m_bShutDown{false};
    std::atomic<bool> m_bStopRequested{false};
};
