// The exports of Ledgerline.so. An exception stopped at one is reported
// through a logger's own method, never through these exports again, so a
// failing logging library cannot recurse into itself.

#include "platform/logging/ledgerline.h"

#include "lib/logging/LoggerManager.h"
#include "platform/base/export.h"
#include "platform/logging/export_guard.h"

#include <new>
#include <utility>

using Ledgerline::CLoggerManager;
using Ledgerline::ILogger;
using Ledgerline::ProcessLock;
using platform::logging::GuardExport;

namespace
{
// Null until EnsureManager stores a manager, and again after Ledgerline_Uninit. The exports that
// use it hold ProcessLock() from the check to the last use, so the manager cannot be deleted
// between the two.
CLoggerManager* g_pManager = nullptr; // under ProcessLock()

// Starts the manager when there is none; false when it cannot be made.
bool EnsureManager(bool serviceMode)
{
    if (g_pManager != nullptr)
    {
        return true;
    }
    try
    {
        // The manager stays local until Init() has returned: if Init() throws, unique_ptr deletes
        // the half-started manager, g_pManager stays null and the next call tries again.
        // Exceptions other than bad_alloc go on to the export's guard.
        auto manager = std::make_unique<CLoggerManager>(serviceMode);
        manager->Init();
        g_pManager = manager.release();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

// serviceMode counts only for the call that makes the manager. When one exists already, for
// example because Ledgerline_GetLogger started it without service mode, the call returns S_OK and
// the mode stays as it was.
CORVANA_EXPORT HRESULT Ledgerline_Init(BOOL serviceMode)
{
    return GuardExport("Ledgerline_Init", E_FAIL,
                       [&]
                       {
                           platform::sync::CCriticalSectionLock guard(ProcessLock());
                           return EnsureManager(serviceMode != FALSE) ? S_OK : E_FAIL;
                       });
}

CORVANA_EXPORT void Ledgerline_Uninit()
{
    GuardExport("Ledgerline_Uninit",
                []
                {
                    platform::sync::CCriticalSectionLock guard(ProcessLock());
                    // exchange() empties g_pManager before the destructor runs; without a manager
                    // this deletes null, which does nothing. Loggers that callers still hold are
                    // retired, not freed, so a later release reaches a live object.
                    delete std::exchange(g_pManager, nullptr);
                });
}

CORVANA_EXPORT ILogger* Ledgerline_GetLogger(const WCHAR* tag)
{
    return GuardExport("Ledgerline_GetLogger", static_cast<ILogger*>(nullptr),
                       [&]
                       {
                           platform::sync::CCriticalSectionLock guard(ProcessLock());
                           // Starts a manager without service mode when there is none, also after
                           // Ledgerline_Uninit, so a service has to call Ledgerline_Init first.
                           return EnsureManager(false) ? g_pManager->GetLogger(tag) : nullptr;
                       });
}

// Unlike Ledgerline_GetLogger this never starts a manager: it gives null before the first start
// and after Ledgerline_Uninit.
CORVANA_EXPORT ILogger* Ledgerline_GetLoggerEx(const WCHAR* tag)
{
    return GuardExport("Ledgerline_GetLoggerEx", static_cast<ILogger*>(nullptr),
                       [&]
                       {
                           platform::sync::CCriticalSectionLock guard(ProcessLock());
                           return g_pManager != nullptr ? g_pManager->GetLogger(tag) : nullptr;
                       });
}

CORVANA_EXPORT void Ledgerline_ReleaseLogger(ILogger* logger)
{
    GuardExport("Ledgerline_ReleaseLogger",
                [&]
                {
                    if (logger != nullptr)
                    {
                        // Needs no manager, so it works after Ledgerline_Uninit too; Release()
                        // takes the lock itself.
                        logger->Release();
                    }
                });
}

// The text is an argument of "%s", so a "%" in it is written as it stands.
#define LEDGERLINE_TEXT_EXPORT(Name)                                                               \
    CORVANA_EXPORT void Ledgerline_##Name(ILogger* logger, const WCHAR* text)                      \
    {                                                                                              \
        GuardExport("Ledgerline_" #Name,                                                           \
                    [&]                                                                            \
                    {                                                                              \
                        if (logger != nullptr && text != nullptr)                                  \
                        {                                                                          \
                            logger->Name(u"%s", text);                                             \
                        }                                                                          \
                    });                                                                            \
    }
// Each use makes one export, for example Ledgerline_Debug, which calls logger->Debug(u"%s", text).
// A null logger or text writes nothing.
LEDGERLINE_TEXT_EXPORT(Debug)
LEDGERLINE_TEXT_EXPORT(Info)
LEDGERLINE_TEXT_EXPORT(Warn)
LEDGERLINE_TEXT_EXPORT(Error)
LEDGERLINE_TEXT_EXPORT(Fatal)
#undef LEDGERLINE_TEXT_EXPORT

CORVANA_EXPORT void Ledgerline_Log(ILogger* logger, std::int32_t level, const WCHAR* text)
{
    GuardExport("Ledgerline_Log",
                [&]
                {
                    if (logger != nullptr && text != nullptr)
                    {
                        // The level number goes to the database output as it is; the listed
                        // outputs get the line as Info, and the logger's own level does not filter
                        // it.
                        logger->Log(level, u"%s", text);
                    }
                });
}

CORVANA_EXPORT std::int32_t Ledgerline_GetLogLevel(ILogger* logger)
{
    // Typed as int32_t so that both branches of the lambda below have the same type; a null logger
    // reads as off.
    constexpr std::int32_t off = Ledgerline::enumLedgerLogLevel_Off;
    return GuardExport("Ledgerline_GetLogLevel", off,
                       [&] { return logger != nullptr ? logger->GetLogLevel() : off; });
}
