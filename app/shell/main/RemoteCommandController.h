#pragma once

// The window command queue: device handling queues small commands from any
// thread; one worker takes them in order, waits until each may run, runs
// it (it posts a message to the main window) and waits until its effect is
// visible in the window registry before taking the next. Commands never
// touch windows: they read the registry under its lock and post.
//
// A command whose condition never holds is dropped after a bound (logged)
// so that it cannot hold the queue; so is one whose effect never shows.
// An idle worker looks at the queue at the idle pace and at once when a
// command comes or the worker is stopped.

#include "platform/base/wintypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

enum enumCommandType : std::int32_t
{
    enumCommandType_CloseAllSubWnd = 1,
    enumCommandType_CloseSpecialWnd = 2,
    enumCommandType_SetUIWhenDisconnected = 3,
    enumCommandType_ShowDisconnectedWnd = 4,
    enumCommandType_DoModeSwitch = 5,
    enumCommandType_ModeSwitchSucceed = 6,
    enumCommandType_CheckMutipleStorage = 7,
    enumCommandType_CheckQuillon = 8,
    enumCommandType_CompleteUIPreparation = 9,
};
constexpr std::int32_t kEndOfCommands = -1;

class IWndCommand
{
public:
    virtual ~IWndCommand() = default;
    virtual void Execute() = 0;
    virtual bool CanExecute() = 0;
    virtual bool IsFinished() = 0;
    virtual std::int32_t Type() const = 0;
};

class CRemoteCommandController
{
public:
    static CRemoteCommandController* GetInstance();
    // A controller of its own with its own bounds, for the tests.
    CRemoteCommandController(std::chrono::milliseconds idlePoll, std::chrono::milliseconds poll,
                             std::chrono::milliseconds bound);
    ~CRemoteCommandController();

    static std::unique_ptr<IWndCommand> CreateCommand(std::int32_t type);
    // Types ended by kEndOfCommands.
    void AddCommand(std::int32_t type, ...);
    void AddSingleCommand(std::int32_t type);
    void Add(std::unique_ptr<IWndCommand> command);
    // Stops the worker, drops every queued command and starts a new worker;
    // callers on several threads (the UI thread, the detection-failed
    // delay) take turns.
    void Reset();
    std::size_t Pending();

private:
    void Start();
    void Stop();
    void ThreadProc();
    // Polls until the test holds, the stop flag is set or the bound passes.
    template <class Test>
    bool WaitUntil(Test test);

    const std::chrono::milliseconds m_idlePoll;
    const std::chrono::milliseconds m_poll;
    const std::chrono::milliseconds m_bound;
    std::mutex m_lock;
    // Told when a command comes or the worker is to stop.
    std::condition_variable m_wake;
    // Held while the worker is stopped and started again.
    std::mutex m_resetLock;
    std::deque<std::unique_ptr<IWndCommand>> m_commands;
    std::atomic<bool> m_bStop{false};
    std::thread m_worker;
};
