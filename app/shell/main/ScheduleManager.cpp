/*
 * Runs start-up duties one at a time from a timer tick and works out when the next backup reminder
 * is due. Each tick starts the front task, which may be a repeat call, and runs and drops it once
 * its conditions hold; otherwise it stays in front. The program update task does its slow query on
 * its own thread and hands the result over through two atomic flags, while Execute stays on the
 * ticking thread. The reminder part splits into a pure date calculation and a step that reads and
 * saves the settings.
 */
#include "app/shell/main/ScheduleManager.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/shell/updatecheck/UpdateServiceClient.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/TimeRecord.h"

#include <algorithm>
#include <system_error>

namespace
{
void LogCondition(const WCHAR* task, bool satisfied)
{
    if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
    {
        logger->Info(u"%s IsConditionsSatisfy: %s", task, satisfied ? u"true" : u"false");
    }
}

LONGLONG MidnightOf(LONGLONG time)
{
    TimeRecord day;
    MakeTimeRecord(&day, time);
    TimeRecordToMidnight(&day);
    return day.time;
}

// One reminder period on from the date (a week, or a calendar month with
// the day kept within the month).
LONGLONG NextPeriod(LONGLONG date, long period)
{
    TimeRecord due;
    MakeTimeRecord(&due, date);
    if (period != 1)
    {
        TimeRecordAddWeek(&due);
        return MidnightOf(due.time);
    }
    // Monthly step: December rolls over to January of the next year. The day is cut to the length
    // of the new month, so 31 January gives 28 February, or 29 in a leap year.
    std::tm local = due.local;
    if (++local.tm_mon > 11)
    {
        local.tm_mon = 0;
        ++local.tm_year;
    }
    TimeRecord month;
    month.local = local;
    // Day 1 keeps the record a valid date while its month length is asked for.
    month.local.tm_mday = 1;
    local.tm_mday = std::min(local.tm_mday, DaysInMonth(&month));
    // Lets mktime decide whether daylight saving time applies on the new date instead of carrying
    // over the old date's setting.
    local.tm_isdst = -1;
    return MidnightOf(static_cast<LONGLONG>(std::mktime(&local)));
}
} // namespace

bool CBasicTask::IsReadyForTask()
{
    return m_pHost != nullptr && m_pHost->IsReadyForTask();
}

bool CBasicTask::IsConditionsSatisfy()
{
    return m_pHost != nullptr && m_pHost->HasCurrentDevice() && IsReadyForTask();
}

void CDeviceSWUTask::Execute()
{
    m_pHost->CheckPhoneUpdate(false);
}

bool CDeviceSWUTask::IsConditionsSatisfy()
{
    const bool satisfied = CBasicTask::IsConditionsSatisfy();
    LogCondition(u"DeviceSWUTask", satisfied);
    return satisfied;
}

void CAutoSyncTask::Execute()
{
    m_pHost->CheckAutoSync();
}

bool CAutoSyncTask::IsConditionsSatisfy()
{
    const bool satisfied =
        m_pHost != nullptr && m_pHost->TasksAllowed() && CBasicTask::IsConditionsSatisfy();
    LogCondition(u"AutoSyncTask", satisfied);
    return satisfied;
}

// On a phone of another kind nothing happens, yet the task is used up, since the queue has already
// dropped it.
void CAutoBRTask::Execute()
{
    if (m_pHost->IsMassStoragePhone())
    {
        m_pHost->RemindBackup();
    }
}

bool CAutoBRTask::IsConditionsSatisfy()
{
    const bool satisfied =
        m_pHost != nullptr && m_pHost->TasksAllowed() && CBasicTask::IsConditionsSatisfy();
    LogCondition(u"AutoBRTask", satisfied);
    return satisfied;
}

CSWUTask::CSWUTask(IScheduleHost* host, Check check)
    : CBasicTask(host),
      m_check(check ? std::move(check)
                    : [](std::stop_token stop) { return CheckForProgramUpdate(stop); })
{
}

CSWUTask::~CSWUTask()
{
    // Joins before the members go: the flags are declared after the thread, so they would be
    // destroyed before the jthread's own destructor could join a worker still writing them.
    Stop();
}

bool CSWUTask::Start()
{
    // The queue calls this on every tick while the task is in front. A finished but unjoined
    // thread is still joinable, so the check runs only once.
    if (m_thread.joinable() || m_bCheckDone)
    {
        return true;
    }
    try
    {
        m_thread = std::jthread(
            [this](std::stop_token stop)
            {
                m_bUpdateFound = m_check(stop);
                // Set after the result, so whoever sees the check done also sees the right answer.
                m_bCheckDone = true;
            });
    }
    catch (const std::system_error&)
    {
        // No thread: the check counts as done without an update.
        m_bCheckDone = true;
    }
    return true;
}

void CSWUTask::Stop()
{
    if (m_thread.joinable())
    {
        m_thread.request_stop();
        m_thread.join();
    }
}

void CSWUTask::Execute()
{
    if (m_bUpdateFound)
    {
        m_pHost->CheckProgramUpdate();
    }
}

bool CSWUTask::IsConditionsSatisfy()
{
    // Does not use the base conditions: no phone is needed, only a finished check. Until then the
    // task stays in front.
    const bool satisfied = m_pHost != nullptr && m_pHost->TasksAllowed() && m_bCheckDone;
    LogCondition(u"SWUTask", satisfied);
    return satisfied;
}

bool CheckForProgramUpdate(std::stop_token stop)
{
    CUpdateServiceClient client;
    if (!client.IsReady())
    {
        return false;
    }
    // The cancel runs on the thread that asks to stop, while the query waits here.
    std::stop_callback cancel(stop, [&client] { client.Cancel(); });
    return !stop.stop_requested() && client.CheckNetworkConnection() == 0 &&
           !stop.stop_requested() && client.HasUpdate();
}

CScheduleManger* CScheduleManger::GetInstance()
{
    static CScheduleManger instance;
    return &instance;
}

CScheduleManger::~CScheduleManger()
{
    m_tasks.clear();
}

void CScheduleManger::CreateTasks()
{
    AddTask(std::make_unique<CDeviceSWUTask>(m_pHost));
    AddTask(std::make_unique<CAutoSyncTask>(m_pHost));
    AddTask(std::make_unique<CAutoBRTask>(m_pHost));
    AddTask(std::make_unique<CSWUTask>(m_pHost));
}

void CScheduleManger::AddTask(std::unique_ptr<CBasicTask> task)
{
    m_tasks.push_back(std::move(task));
}

void CScheduleManger::RunFrontTask()
{
    if (m_tasks.empty())
    {
        return;
    }
    // Taken out of the queue before it runs, so an Execute that leads back to OnTick or ClearTasks
    // neither runs this task twice nor destroys it midway.
    std::unique_ptr<CBasicTask> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    task->Execute();
}

bool CScheduleManger::ClearTasks()
{
    if (m_pHost == nullptr)
    {
        return false;
    }
    // Dropping an update task that has started blocks until its thread has ended.
    m_tasks.clear();
    return true;
}

bool CScheduleManger::OnTick(bool uiPrepared)
{
    if (!uiPrepared)
    {
        return true;
    }
    if (m_tasks.empty())
    {
        return false;
    }
    CBasicTask* front = m_tasks.front().get();
    if (front->Start() && front->IsConditionsSatisfy())
    {
        RunFrontTask();
    }
    // Also true after the last task has run; the next tick finds the queue empty and returns
    // false.
    return true;
}

BackupReminderPlan PlanBackupReminder(double storedDate, long period, std::time_t now)
{
    BackupReminderPlan plan;
    const LONGLONG today = MidnightOf(static_cast<LONGLONG>(now));
    // Written as a negation so that NaN is caught along with 0 and negative dates. The upper limit
    // keeps the cast to a 64-bit integer within range.
    if (!(storedDate > 0) || storedDate > 9.2e18)
    {
        // The first reminder a week from today.
        plan.nextDate = static_cast<double>(NextPeriod(today, 0));
        plan.resetPeriod = true;
        return plan;
    }
    const auto stored = static_cast<LONGLONG>(storedDate);
    if (MidnightOf(stored) > today)
    {
        plan.nextDate = storedDate;
        return plan;
    }
    plan.remind = true;
    LONGLONG next = stored;
    // Takes at least one step, so a date of today moves on. Weekly from the 1st with today the
    // 17th, it goes 8, 15, 22 and keeps the 22nd, with one reminder for all the missed weeks.
    do
    {
        next = NextPeriod(next, period);
    } while (next < today);
    plan.nextDate = static_cast<double>(next);
    return plan;
}

BackupReminderPlan ApplyBackupReminder(CConfigurationProvider& settings, std::time_t now,
                                       bool* monthly)
{
    bool on = false;
    double date = 0;
    LONG period = 0;
    // While the reminder is off, monthly is left as the caller set it.
    if (!settings.GetValue(u"IsBackupReminder", &on) || !on)
    {
        return {};
    }
    settings.GetValue(u"BackupReminderDateTime", &date);
    settings.GetValue(u"BackupReminder", &period);
    BackupReminderPlan plan = PlanBackupReminder(date, period, now);
    if (monthly)
    {
        *monthly = !plan.resetPeriod && period == 1;
    }
    // A date still ahead comes back unchanged from the plan, so the exact comparison holds and
    // nothing is written.
    if (plan.nextDate == date && !plan.resetPeriod)
    {
        return plan;
    }
    settings.SetValue(u"BackupReminderDateTime", plan.nextDate);
    if (plan.resetPeriod)
    {
        settings.SetValue(u"BackupReminder", LONG{0});
    }
    // A failed save is only logged; the plan is still returned, so a due reminder is not lost.
    if (!settings.Save())
    {
        if (Ledgerline::ILogger* logger = GetDeviceMgtLogger())
        {
            logger->Info(u"The backup reminder date could not be kept");
        }
    }
    return plan;
}
