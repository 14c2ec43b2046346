#pragma once

// The agent's windows over Qt: the tray icon (Qt's system tray icon: the
// StatusNotifierItem protocol where the desktop has a host for it, the
// XEmbed tray elsewhere) with its menu, its balloons, and the dialogs.
// Everything Qt runs on the user-interface thread; calls from other threads
// are handed to it through the agent's message window. Dialogs run in the
// message loop of that thread, so the service's frames are handled while
// one is open. Without a tray the agent goes on without its icon.
// The option picker is COptionPickerDlg (OptionPickerDlg.h).

#include "helper/agent/AgentSeams.h"
#include "helper/agent/ProgramStarter.h"

#include <functional>
#include <memory>
#include <string>

class CCorvaConnectAgent;
class COptionPickerDlg;
class QDialog;
class QMenu;
class QSystemTrayIcon;
class TrayCommands;

class AgentShell : public IAgentShell
{
public:
    explicit AgentShell(ProgramStarter& starter);
    ~AgentShell() override;
    void SetAgent(CCorvaConnectAgent* pAgent);

    void ShowTrayIcon(bool bShow) override;
    void ShowBalloon(const std::string& text) override;
    void EndOptionPicker(int nResult) override;
    int ShowDVKWarning() override;
    void ShowFirefoxWarning(const std::string& text) override;
    void ShowError404() override;
    void ShowAbout() override;
    int RunOptionPicker(const std::string& url, bool* pbDontAsk) override;

    // For tests and screenshots: the tray icon (null before the first
    // showing), its menu and the open option picker.
    QSystemTrayIcon* TrayIcon() const { return m_pTray.get(); }
    QMenu* TrayMenu() const { return m_pMenu.get(); }
    COptionPickerDlg* OptionPicker() const { return m_pPicker; }
    // Fills the menu as the next showing would.
    void RefreshMenu();

private:
    template <class Result>
    Result OnUiThread(std::function<Result()> work);
    void EnsureTray();
    int RunModal(QDialog& dialog);

    ProgramStarter& m_Starter;
    CCorvaConnectAgent* m_pAgent = nullptr;
    std::unique_ptr<TrayCommands> m_pCommands;
    std::unique_ptr<QMenu> m_pMenu;
    std::unique_ptr<QSystemTrayIcon> m_pTray;
    COptionPickerDlg* m_pPicker = nullptr;
    bool m_bNoTrayLogged = false;
};
