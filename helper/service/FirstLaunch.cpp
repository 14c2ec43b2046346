// The service's work at its first launch after installation: the updater's
// scheduled tasks, the proxy hand-over, the immediate routing update and the
// one-time update.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/Process.h"
#include "helper/service/RoutingEngine.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceSettings.h"
#include "helper/service/TaskScheduleUtil.h"
#include "helper/service/UtilityXML.h"
#include "platform/fs/paths.h"
#include "platform/sync/thread.h"

#include <cstdio>
#include <ctime>

namespace svc = platform::service;

namespace
{
// Ties one updater timer to its two CreateTS codes, its name, the updater's arguments and the
// function that gives the days between runs. Codes must differ from row to row, since CreateTS
// stops at the first match.
struct TaskRow
{
    int nCreate;
    int nDelete;
    const char* pszName;
    std::vector<std::string> args;
    std::string (*cycle)();
};

const TaskRow kTasks[] = {
    {0, 1, "CorvaHelper TOV", {"-TOV"}, &RoutingEngine::GetTOVUpdateCycle},
    {3, 5, "CorvaHelper Routing", {"-r"}, &RoutingEngine::GetRoutingTableCycle},
    {6, 8, "CorvaHelper Update", {"-d", "-silent"}, &RoutingEngine::GetAutoUpdateCycle},
};
} // namespace

std::string TaskScheduleUtil::UpdaterPath()
{
    return (platform::fs::ProgramFolder() / "CorvaHelperUpdate").string();
}

// Looks at create codes alone, so a delete code such as 5 gives nullopt. Code 6 with the cycle "7"
// gives the updater with -d -silent every 7 days. The cycle must hold a number, because std::stoul
// throws on anything else.
std::optional<svc::TimerUnit> TaskScheduleUtil::BuildTimer(int nCode, const std::string& cycle)
{
    for (const TaskRow& row : kTasks)
    {
        if (row.nCreate == nCode)
        {
            svc::TimerUnit timer;
            timer.name = row.pszName;
            timer.command = {UpdaterPath()};
            timer.command.insert(timer.command.end(), row.args.begin(), row.args.end());
            timer.everyDays = static_cast<unsigned>(std::stoul(cycle));
            return timer;
        }
    }
    return std::nullopt;
}

// Acts on the first row that carries the code, to delete or to create, and returns there. A timer
// error is logged and not told to the caller. Codes between the rows' own, such as 2, 4 and 7,
// match nothing and pass silently.
void TaskScheduleUtil::CreateTS(int nCode)
{
    const char* pszFunction = "TaskScheduleUtil::BuildCommandString";
    std::string error;
    for (const TaskRow& row : kTasks)
    {
        if (row.nDelete == nCode)
        {
            LogInfo(pszFunction) << "cmd is: delete " << row.pszName;
            if (!svc::DeleteTimer(row.pszName, &error))
            {
                LogError(pszFunction) << error.c_str();
            }
            return;
        }
        if (row.nCreate == nCode)
        {
            const std::string cycle = row.cycle();
            // A cycle of "0" makes no timer, and one that exists already is left as it is.
            if (cycle == "0")
            {
                return;
            }
            // The dereference holds because this row's nCreate has just matched and BuildTimer
            // searches the same table.
            const svc::TimerUnit timer = *BuildTimer(nCode, cycle);
            LogInfo(pszFunction) << "cmd is: " << row.pszName << " every " << cycle.c_str()
                                 << " days: " << svc::QuoteCommand(timer.command).c_str();
            if (!svc::CreateTimer(timer, &error))
            {
                LogError(pszFunction) << error.c_str();
            }
            return;
        }
    }
    if (nCode > 8)
    {
        LogInfo(pszFunction) << "Unkown type";
    }
}

std::string UtilityWeb::PopulateProgFileIniProxyInfo()
{
    return GetProxyServer();
}

bool CCorvaConnectServer::SetupTasksAtFirstLaunch()
{
    const char* pszFunction = "CCorvaConnectServer::SetupTasksAtFirstLaunch";
    if (!IsFirstTimeStartup4TS())
    {
        return false;
    }
    LogInfo(pszFunction) << " Trying TaskScheduleUtil::CreateTS";
    TaskScheduleUtil::CreateTS(3);
    TaskScheduleUtil::CreateTS(0);
    TaskScheduleUtil::CreateTS(6);
    // Cleared even where a timer failed, since CreateTS only logs that. The true below therefore
    // means the set-up was attempted, not that each timer exists.
    if (!SetFirstTimeStartup4TS(false))
    {
        LogError(pszFunction) << "cannot clear FirstTimeStartup4TS";
    }
    return true;
}

// The proxy is fetched and logged at each call, while the routing update and the one-time timer
// belong to the first start. The answer is true on every path, logged failures included.
bool CCorvaConnectServer::SendInstallMessage()
{
    const char* pszFunction = "CCorvaConnectServer::SendInstallMessage";
    const std::string proxy = UtilityWeb::PopulateProgFileIniProxyInfo();
    LogInfo(pszFunction) << " YQ ProgFile updated with proxy name: " << proxy.c_str();
    if (!IsFirstTimeStartup())
    {
        return true;
    }
    UpdateRT();
    // The one-time update runs 30 minutes from now, at that minute.
    const std::time_t at = std::time(nullptr) + 30 * 60;
    std::tm local{};
    localtime_r(&at, &local);
    char szWhen[64];
    // Seconds are fixed at 00, so a call at 14:05:40 gives 14:35:00, a wait of 29 to 30 minutes.
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(szWhen, sizeof szWhen, "%04d-%02d-%02d %02d:%02d:00", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    svc::TimerUnit once;
    once.name = "CorvaHelper Initial Update";
    once.command = {TaskScheduleUtil::UpdaterPath(), "-d", "-silent"};
    once.calendar = szWhen;
    std::string error;
    if (!svc::CreateTimer(once, &error))
    {
        LogError(pszFunction) << error.c_str();
    }
    if (!SetFirstTimeStartup(false))
    {
        LogError(pszFunction) << "cannot clear FirstTimeStartup";
    }
    return true;
}

// Runs the updater at once with -r, the argument of the routing timer. A failed start is only
// logged, so SendInstallMessage still goes on to its own timer.
void CCorvaConnectServer::UpdateRT()
{
    const std::string strFile = UtilityXML::getCorvaHelperInstalPath() + "/CorvaHelperUpdate";
    LogInfo("CCorvaConnectServer::UpdateRT")
        << " Install-time RT Update with strFile=" << strFile.c_str();
    if (!CProcess::StartNormalProcess(strFile, {"-r"}))
    {
        LogError("CCorvaConnectServer::UpdateRT") << "cannot start " << strFile.c_str();
    }
}
