#pragma once

// The host record: the modules of the INI file's [Services List] and the
// loop that loads, runs and unloads them (libraries) or starts them
// (programs) in cycles while the registry's run switch allows it.
//
// Guarantees: every library's calls run on a thread of its own, and the
// host waits for each at most the configured bound ("Module Time Limit",
// milliseconds): a module that hangs is logged once, skipped until its call
// returns and never unloaded while inside it, so neither the other modules
// nor a stop request wait for it. A call that throws is logged. Modules are
// unloaded once, in list order.

#include "platform/module/library.h"
#include "services/host/ModuleThread.h"
#include "services/host/ServiceModule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Keeprun
{
constexpr int kMaxModules = 64;
constexpr unsigned kDefaultIntervalMs = 3000;
constexpr unsigned kDefaultTimeLimitMs = 30000;
constexpr std::size_t kListBufferChars = 4160;

struct ServiceModuleEntry
{
    std::filesystem::path path; // the program folder + the INI value in lower case
    HMODULE library = nullptr;
    ServiceModuleHandle handle = 0;
    std::unique_ptr<ModuleThread> thread;
    bool hungLogged = false;
};

// The values of [Services List] taken in order: "service N" for N = 1, 2,
// ... without gaps, any case, spaces before "=", at most 64; lower-cased.
std::vector<std::u16string> ParseServicesList(const std::u16string& section);

class CKeeprunList
{
public:
    // The INI file is <program folder>/<service name>.ini.
    explicit CKeeprunList(std::u16string serviceName);
    ~CKeeprunList();
    CKeeprunList(const CKeeprunList&) = delete;
    CKeeprunList& operator=(const CKeeprunList&) = delete;

    // Interval, time limit and module list, once at start.
    void ReadConfig();
    // Cycles until RequestStop, then unloads the modules.
    void Run();
    // From any thread: the current call finishes, the sleep ends at once.
    void RequestStop();
    void UnloadModules();

    // The configuration in use: the user's copy once the host wrote a
    // default into it, else the installed file beside the program.
    std::filesystem::path IniPath() const;
    unsigned Interval() const { return m_nInterval; }
    std::chrono::milliseconds TimeLimit() const { return m_timeLimit; }
    const std::vector<ServiceModuleEntry>& Modules() const { return m_modules; }

private:
    bool SwitchAllowsRunning() const;
    void RunEntry(ServiceModuleEntry& entry);
    void LoadModule(ServiceModuleEntry& entry);
    // False (logged) when the call did not return within the bound.
    bool CallModule(ServiceModuleEntry& entry, const char* name, std::function<void()> call);
    void LaunchApp(const ServiceModuleEntry& entry);
    void ReapPrograms();

    std::vector<ServiceModuleEntry> m_modules;
    unsigned m_nInterval = kDefaultIntervalMs;
    std::chrono::milliseconds m_timeLimit{kDefaultTimeLimitMs};
    std::filesystem::path m_iniPath;
    std::atomic<bool> m_bStop{false};
    std::mutex m_sleepLock;
    std::condition_variable m_sleep;
    std::vector<pid_t> m_started;
};
} // namespace Keeprun
