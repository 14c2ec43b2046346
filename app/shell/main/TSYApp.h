#pragma once

// The main program's start-up and shutdown: one instance per user session
// (a lock file in the session's runtime folder; a second start raises the
// first instance's window through the session message bus and ends), the
// one-time migration of a pre-installed edition's data, the resource
// modules, the main window run modally, and the release of it all in a
// fixed order.

#include "platform/base/wintypes.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The held lock of the running instance; released when destroyed.
class CInstanceLock
{
public:
    // Takes the lock file in the folder; nullopt when another process holds it.
    static std::optional<CInstanceLock> Acquire(const std::filesystem::path& folder);
    // The lock of the user's session (its runtime folder); nullopt when
    // another instance holds it or the session has no runtime folder.
    static std::optional<CInstanceLock> OfSession();
    CInstanceLock(CInstanceLock&& other) noexcept;
    CInstanceLock& operator=(CInstanceLock&&) = delete;
    ~CInstanceLock();

private:
    explicit CInstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Tells the running instance to come to the front.
void RaiseRunningInstance();

// What one run of the data converter did.
enum class ConverterOutcome
{
    NotInstalled,
    Ended,
    TimedOut,
};
// Starts the program with the arguments (an argument vector, never a shell)
// and waits up to the bound; one still running then is left to finish.
ConverterOutcome RunConverter(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              std::chrono::milliseconds bound);

// Migrates the pre-installed edition's data once per user; true when the
// converter ran to its end and "UpdateMode" was set.
bool RunDataMigration(std::chrono::milliseconds bound = std::chrono::minutes(10));

// The whole program: 0 when the main window ended normally.
int TsyMain(int argc, char** argv);
// The same with the session's lock taken before (CInstanceLock::OfSession),
// by a caller that sets up nothing for a start that only raises the
// running instance's window; none: another instance runs and is raised.
int TsyMain(int argc, char** argv, std::optional<CInstanceLock> instance);
