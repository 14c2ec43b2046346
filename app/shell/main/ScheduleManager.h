#pragma once

// The duties the main program runs once per start after a phone is
// connected and its pages are ready: the phone software update check, the
// automatic sync, the backup reminder and the program update check, one
// after another, each only when the UI is quiet. The main window's
// one-second timer drives the queue on the UI thread; a task whose
// conditions do not hold stays in front and keeps the later ones waiting.
//
// The program update check asks the update service on a thread of its
// own, which writes only the task's two flags; the task cancels the query
// and joins that thread before it lets the client go.

#include "platform/base/wintypes.h"

#include <atomic>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

// The main window's timers of the tasks: the slow one marks a phone seen
// once its pages have been up a while, the fast one ticks the queue.
constexpr UINT_PTR kTimerScheduleSlow = 1001;
constexpr UINT kScheduleSlowMs = 10000;
constexpr UINT_PTR kTimerScheduleFast = 1002;
constexpr UINT kScheduleTickMs = 1000;

// What the tasks ask of and do through the main window.
class IScheduleHost
{
public:
    virtual ~IScheduleHost() = default;
    // A phone is current.
    virtual bool HasCurrentDevice() = 0;
    // No sub-window is open, a phone is listed and it is not on its first
    // connection (its seen mark is written some seconds after the UI is ready).
    virtual bool IsReadyForTask() = 0;
    // Cleared while the phone software is being updated.
    virtual bool TasksAllowed() = 0;
    virtual bool IsMassStoragePhone() = 0;
    virtual void CheckPhoneUpdate(bool interactive) = 0;
    virtual void CheckAutoSync() = 0;
    virtual void RemindBackup() = 0;
    virtual void CheckProgramUpdate() = 0;
};

class CBasicTask
{
public:
    explicit CBasicTask(IScheduleHost* host) : m_pHost(host) {}
    virtual ~CBasicTask() = default;
    virtual bool Start() { return true; }
    virtual void Stop() {}
    virtual void Execute() = 0;
    virtual bool IsConditionsSatisfy();

protected:
    bool IsReadyForTask();
    IScheduleHost* m_pHost;
};

class CDeviceSWUTask : public CBasicTask
{
public:
    using CBasicTask::CBasicTask;
    void Execute() override;
    bool IsConditionsSatisfy() override;
};

class CAutoSyncTask : public CBasicTask
{
public:
    using CBasicTask::CBasicTask;
    void Execute() override;
    bool IsConditionsSatisfy() override;
};

class CAutoBRTask : public CBasicTask
{
public:
    using CBasicTask::CBasicTask;
    void Execute() override;
    bool IsConditionsSatisfy() override;
};

class CSWUTask : public CBasicTask
{
public:
    // The check that runs on the task's thread (the update service by
    // default); a stop request asks it to give up.
    using Check = std::function<bool(std::stop_token)>;
    explicit CSWUTask(IScheduleHost* host, Check check = {});
    ~CSWUTask() override;
    bool Start() override;
    void Stop() override;
    void Execute() override;
    bool IsConditionsSatisfy() override;
    bool IsCheckDone() const { return m_bCheckDone; }
    bool IsUpdateFound() const { return m_bUpdateFound; }

private:
    Check m_check;
    std::jthread m_thread;
    std::atomic<bool> m_bUpdateFound{false};
    std::atomic<bool> m_bCheckDone{false};
};

// Asks the update service whether the suite has a newer version; a stop
// request cancels the service's query. False without a service or a
// network connection.
bool CheckForProgramUpdate(std::stop_token stop);

class CScheduleManger
{
public:
    static CScheduleManger* GetInstance();
    CScheduleManger() = default;
    ~CScheduleManger();

    void SetMainWnd(IScheduleHost* host) { m_pHost = host; }
    IScheduleHost* GetMainWnd() const { return m_pHost; }
    // The four tasks in their order, on the main window.
    void CreateTasks();
    void AddTask(std::unique_ptr<CBasicTask> task);
    // Runs the front task and drops it.
    void RunFrontTask();
    // Drops every task unrun; false (nothing done) without a main window.
    bool ClearTasks();
    bool IsEmpty() const { return m_tasks.empty(); }
    CBasicTask* Front() const { return m_tasks.empty() ? nullptr : m_tasks.front().get(); }
    // One tick of the main window's timer: false when the timer is to stop
    // (the queue is empty); true to tick again.
    bool OnTick(bool uiPrepared);

private:
    IScheduleHost* m_pHost = nullptr;
    std::deque<std::unique_ptr<CBasicTask>> m_tasks;
};

// The backup reminder's decision for one run on a day: whether to remind
// and the reminder date to keep (seconds since 1970, local midnights).
struct BackupReminderPlan
{
    bool remind = false;
    double nextDate = 0;
    bool resetPeriod = false;
};
// storedDate 0: not yet set, the first reminder is a week from now.
// A date reached gives one reminder, however many periods were missed; the
// next date is the first one step after another from the stored date that
// is not before today. period: 0 weekly, 1 monthly.
BackupReminderPlan PlanBackupReminder(double storedDate, long period, std::time_t now);

class CConfigurationProvider;
// The reminder of a profile's settings ("IsBackupReminder",
// "BackupReminderDateTime", "BackupReminder") on the day of now: the plan
// with the new date written and saved; no reminder while it is switched
// off. monthly: the period the reminder speaks of.
BackupReminderPlan ApplyBackupReminder(CConfigurationProvider& settings, std::time_t now,
                                       bool* monthly);
