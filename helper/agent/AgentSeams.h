#pragma once

// What the agent's decisions act through: the launchers (what starts) and
// the shell (the tray icon, its balloons and the dialogs). The program
// gives the real ones; tests give recording ones.

#include <string>

class ILaunchers
{
public:
    virtual ~ILaunchers() = default;
    // Also refreshes the tray's main-program flags.
    virtual bool IsTSYInstalled(std::string* pPath) = 0;
    virtual void RunTSY() = 0;
    virtual void RunDVK(const std::string& address) = 0;
    virtual void RunKRV() = 0;
    virtual void RunQKPCDialer() = 0;
    // A process of this user runs the main program's installer (a program
    // whose name begins with "TSY_installer", in any letter case).
    virtual bool IsInstallerRunning() = 0;
    // Up to 7 probes of the phone's portal; sets the tray's portal flag.
    virtual bool IsDVKSupported(const std::string& address) = 0;
};

// Dialog results are those of the dialogs: the portal warning 1 when its
// "Don't show this again" was ticked; the option picker 0 (ended from
// outside), 1 exit, 2 not now, 3 download, 4 portal, 5 no Internet.
class IAgentShell
{
public:
    virtual ~IAgentShell() = default;
    // These three may be called from any thread.
    virtual void ShowTrayIcon(bool bShow) = 0;
    virtual void ShowBalloon(const std::string& text) = 0;
    virtual void EndOptionPicker(int nResult) = 0;
    // Modal; a call from another thread runs on the user-interface thread
    // and waits for it.
    virtual int ShowDVKWarning() = 0;
    virtual void ShowFirefoxWarning(const std::string& text) = 0;
    virtual void ShowError404() = 0;
    virtual void ShowAbout() = 0;
    virtual int RunOptionPicker(const std::string& url, bool* pbDontAsk) = 0;
};
