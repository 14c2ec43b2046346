/*
 * Builds the tray menu as plain data and carries out the command chosen from it. BuildTrayMenu
 * reads the tray data and the localized texts; OnCommand gets the item's id back and works through
 * the agent, its launchers and shell, and the program starter. The two halves are tied by the
 * launch numbers: those passed to RecordLaunch (1, 2, 3, 4, 6) are the values BuildTrayMenu looks
 * for in nLaunchSelection, so both must change together.
 */
#include "helper/agent/TrayMenu.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/UtilityInetWeb.h"
#include "platform/service/user_units.h"

#include <ctime>
#include <iterator>

namespace
{
// Names the timer for both CreateTimer and DeleteTimer; if the two differed, turning the reminder
// off would not find it.
constexpr const char* kTOVTask = "CorvaHelper TOV";

TrayMenuItem Item(int nId, const char* pszKey)
{
    return TrayMenuItem{nId, GetLocalizedString(pszKey), false, {}};
}

std::string UpdaterPath()
{
    return (GetModuleFolder() / "CorvaHelperUpdate").string();
}
} // namespace

std::string TSYDownloadPage()
{
    return "https://www.corvana.com/corvanatessaly";
}

platform::service::TimerUnit ReminderTimer()
{
    // The fourth Thursday is the one Thursday from the 22nd to the 28th; the
    // time of day is the one the reminder is turned on at, as the task tool
    // takes it for a monthly task given none.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char szTime[16];
    std::strftime(szTime, sizeof szTime, "%H:%M:00", &local);
    platform::service::TimerUnit timer;
    timer.name = kTOVTask;
    timer.command = {UpdaterPath(), "-TOV"};
    // Turned on at 14:05:37 local time, this gives "Thu *-*-22..28 14:05:00"; both the weekday and
    // the day range must match, and the seconds are always zero.
    timer.calendar = std::string("Thu *-*-22..28 ") + szTime;
    return timer;
}

std::vector<TrayMenuItem> BuildTrayMenu(const TrayData& tray)
{
    const std::uint32_t dwFlags = tray.dwMenuLaunch;
    const bool bInstalled = dwFlags & MENU_FLAG_TSY_INSTALLED;
    const bool bKRV = dwFlags & MENU_FLAG_KRV_ENABLED;
    const bool bDialer = dwFlags & MENU_FLAG_QK_DIALER_ENABLED;
    // Zero is no command id, so a selection without a case, such as 5, leaves every entry
    // unchecked.
    int nChecked = 0;
    switch (tray.nLaunchSelection)
    {
    case 1:
        // Both TSY entries share selection 1; the installed one decides which id gets the mark, in
        // step with the two TSY rows of launch below, of which at most one is shown.
        nChecked = tray.bTSY15Installed ? ID_LAUNCH_TSY_15 : ID_LAUNCH_TSY;
        break;
    case 2:
        nChecked = ID_LAUNCH_DVK;
        break;
    case 3:
        nChecked = ID_DO_NOTHING;
        break;
    case 4:
        nChecked = ID_LAUNCH_KRV;
        break;
    case 6:
        nChecked = ID_LAUNCH_DNMW;
        break;
    default:
        break;
    }
    // Pairs each command with whether it is shown, in menu order. With only
    // MENU_FLAG_TSY_INSTALLED set, bTSY15Installed true and selection 1, the submenu holds
    // ID_LAUNCH_TSY_15, checked, and ID_DO_NOTHING.
    const std::pair<int, bool> launch[] = {
        {ID_LAUNCH_DNMW, bDialer},
        {ID_LAUNCH_KRV, bKRV},
        {ID_LAUNCH_TSY_15, bInstalled && tray.bTSY15Installed && !bDialer},
        {ID_LAUNCH_TSY, bInstalled && !tray.bTSY15Installed && !bDialer},
        {ID_LAUNCH_DVK, (dwFlags & MENU_FLAG_DVK_ENABLED) != 0},
        {ID_DO_NOTHING, true},
    };
    // Read with the same index as launch, so the two tables must keep the same order; a row moved
    // in one alone would give a command another's text.
    static const std::pair<int, const char*> kKeys[] = {
        {ID_LAUNCH_DNMW, "LAUNCH_DNMW"},     {ID_LAUNCH_KRV, "LAUNCH_KRV"},
        {ID_LAUNCH_TSY_15, "LAUNCH_TSY_15"}, {ID_LAUNCH_TSY, "LAUNCH_TSY"},
        {ID_LAUNCH_DVK, "LAUNCH_DVK"},       {ID_DO_NOTHING, "DO_NOTHING"},
    };
    TrayMenuItem submenu{0, GetLocalizedString("WHEN_DEVICE_CONNECTS"), false, {}};
    for (std::size_t i = 0; i < std::size(launch); ++i)
    {
        if (launch[i].second)
        {
            TrayMenuItem item = Item(launch[i].first, kKeys[i].second);
            item.bChecked = item.nId == nChecked;
            submenu.children.push_back(item);
        }
    }
    std::vector<TrayMenuItem> items;
    // The install entry appears only when none of these three flags is set; the default-made item
    // after it, with id 0, is the separator.
    if (!bInstalled && !bKRV && !bDialer)
    {
        items.push_back(Item(ID_INSTALL_TSY, "INSTALL_TSY"));
        items.push_back(TrayMenuItem{});
    }
    items.push_back(submenu);
    items.push_back(Item(ID_DRIVER_UPDATE, "CHECK_FOR_DRIVER_UPDATE"));
    if (dwFlags & MENU_FLAG_TOV_ENABLED)
    {
        items.push_back(tray.bReminderOn ? Item(ID_TOV_OFF, "TURN_TOV_OFF")
                                         : Item(ID_TOV_ON, "TURN_TOV_ON"));
    }
    items.push_back(TrayMenuItem{});
    items.push_back(Item(ID_ABOUT, "ABOUT_CORVAHELPER"));
    return items;
}

void TrayCommands::OnCommand(int nId)
{
    const char* pszFunction = "CMessageProxy::WindowProc";
    ILaunchers& launchers = m_Agent.Launchers();
    switch (nId)
    {
    case ID_ABOUT:
        m_Agent.Shell().ShowAbout();
        break;
    case ID_DRIVER_UPDATE:
        LogInfo(pszFunction) << "Manual selection: Driver update";
        // The result is dropped, as StartElevated logs a refused path itself.
        static_cast<void>(m_Starter.StartElevated(UpdaterPath(), {}));
        break;
    case ID_LAUNCH_TSY:
    case ID_LAUNCH_TSY_15:
        LogInfo(pszFunction) << (nId == ID_LAUNCH_TSY ? "Manual selection: TSY"
                                                      : "Manual selection: TSY_15");
        m_Agent.RecordLaunch(1);
        launchers.RunTSY();
        break;
    case ID_LAUNCH_DVK:
        LogInfo(pszFunction) << "Manual selection: DVK";
        PortalCommand();
        break;
    case ID_DO_NOTHING:
        LogInfo(pszFunction) << "Manual selection: Nothing";
        m_Agent.RecordLaunch(3);
        break;
    case ID_TOV_OFF:
        LogInfo(pszFunction) << "Manual selection: Toggle TOV From ON to OFF";
        m_Agent.ToggleTOVState();
        TaskCommand(false);
        break;
    case ID_INSTALL_TSY:
        LogInfo(pszFunction) << "Manual selection: TSY web install";
        // The page is fetched first, and the call waits for the answer; the browser is opened only
        // when that succeeds, else the user gets the error window.
        if (UtilityInetWeb::SendPostMessage(TSYDownloadPage()))
        {
            static_cast<void>(m_Starter.Open(TSYDownloadPage()));
        }
        else
        {
            m_Agent.Shell().ShowError404();
        }
        break;
    case ID_LAUNCH_KRV:
        LogInfo(pszFunction) << "Manual selection: KRV";
        m_Agent.RecordLaunch(4);
        launchers.RunKRV();
        break;
    case ID_TOV_ON:
        LogInfo(pszFunction) << "Manual selection: Toggle TOV From OFF to ON";
        m_Agent.ToggleTOVState();
        TaskCommand(true);
        break;
    case ID_LAUNCH_DNMW:
        LogInfo(pszFunction) << "Manual selection: QK PC Dialer";
        m_Agent.RecordLaunch(6);
        launchers.RunQKPCDialer();
        break;
    default:
        break;
    }
}

void TrayCommands::PortalCommand()
{
    const char* pszFunction = "CMessageProxy::WindowProc";
    // In mode 2 nothing is launched: the user may get a warning, and the choice is recorded
    // whatever the warning's result.
    if (m_Agent.GetConnectionMode() == 2)
    {
        LogInfo(pszFunction) << "Current mode is MSD";
        if (!GetDVKDoNotAskAgain())
        {
            LogInfo(pszFunction) << "Show warning screen";
            // Keeps a second warning from opening when the command comes again while
            // ShowDVKWarning has not returned; the second call still records the choice.
            if (!m_bWarningOpen)
            {
                m_bWarningOpen = true;
                const int nResult = m_Agent.Shell().ShowDVKWarning();
                m_bWarningOpen = false;
                if (nResult == 1)
                {
                    SetDVKDoNotAskAgain(true);
                }
            }
        }
        m_Agent.RecordLaunch(2);
        return;
    }
    LogInfo(pszFunction) << "Current mode is composite";
    m_Agent.RecordLaunch(2);
    m_Agent.Launchers().RunDVK(m_Agent.GetPhoneAddress());
}

void TrayCommands::TaskCommand(bool bOn)
{
    const char* pszFunction = "CMessageProxy::WindowProc";
    std::string error;
    bool bDone = false;
    if (bOn)
    {
        bDone = platform::service::CreateTimer(ReminderTimer(), &error);
    }
    else
    {
        bDone = platform::service::DeleteTimer(kTOVTask, &error);
    }
    if (!bDone)
    {
        LogError(pszFunction) << "the reminder's timer could not be changed: " << error.c_str();
    }
}
