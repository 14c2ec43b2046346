#pragma once

// The tray menu: its items for the connected phone and what is installed
// (built anew for every showing from the tray data), and what each command
// does. The window layer only draws the items and reports the chosen id.

#include "helper/agent/Agent.h"
#include "helper/agent/ProgramStarter.h"
#include "platform/service/user_units.h"

#include <string>
#include <vector>

enum TrayCommand
{
    ID_ABOUT = 32786,
    ID_DRIVER_UPDATE = 32788,
    ID_LAUNCH_TSY = 32789,
    ID_LAUNCH_DVK = 32790,
    ID_DO_NOTHING = 32791,
    ID_TOV_OFF = 32792,
    ID_INSTALL_TSY = 32793,
    ID_LAUNCH_KRV = 32794,
    ID_TOV_ON = 32795,
    ID_LAUNCH_DNMW = 32796,
    ID_LAUNCH_TSY_15 = 32797,
};

struct TrayMenuItem
{
    int nId = 0; // 0 for a separator or the submenu
    std::string text;
    bool bChecked = false;
    std::vector<TrayMenuItem> children; // the submenu's items
};

std::vector<TrayMenuItem> BuildTrayMenu(const TrayData& tray);

// The monthly update reminder's timer: the updater with "-TOV" on the
// fourth Thursday of every month.
platform::service::TimerUnit ReminderTimer();

// The main program's download page on the maker's web site.
std::string TSYDownloadPage();

class TrayCommands
{
public:
    TrayCommands(CCorvaConnectAgent& agent, ProgramStarter& starter)
        : m_Agent(agent), m_Starter(starter)
    {
    }
    void OnCommand(int nId);

private:
    void PortalCommand();
    void TaskCommand(bool bOn);

    CCorvaConnectAgent& m_Agent;
    ProgramStarter& m_Starter;
    bool m_bWarningOpen = false;
};
