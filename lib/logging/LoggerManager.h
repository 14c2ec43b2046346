#pragma once

// The process's logger manager: the outputs chosen by "Ledgerline.ini" and
// one logger per tag (tags compare with their ASCII letters lower-cased).
// It reads the INI file when it starts and when it makes a logger, so later
// changes reach only loggers of tags not made yet. Everything runs under
// ProcessLock(). Loggers it made are never freed while callers may hold
// them: at the manager's end they are retired and kept until process exit.

#include "lib/logging/BaseOutput.h"
#include "lib/logging/Logger.h"
#include "lib/logging/Settings.h"
#include "platform/sync/critical_section.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ledgerline
{
// The one lock around logger lookup, release and every write; it lives
// until the process ends.
platform::sync::CCriticalSection& ProcessLock();

class CLoggerManager
{
public:
    explicit CLoggerManager(bool serviceMode);
    ~CLoggerManager();
    CLoggerManager(const CLoggerManager&) = delete;
    CLoggerManager& operator=(const CLoggerManager&) = delete;

    void Init();
    // The tag's logger with one more reference; "General" for null.
    CLogger* GetLogger(const WCHAR* tag);
    // Called by a logger whose last reference went.
    void Forget(CLogger* logger);

private:
    void AddOutput(std::unique_ptr<CBaseOutput> output);
    void AddOutputsNamed(std::u16string_view words);
    void Dump(const WCHAR* title);

    CSettings m_settings;
    std::filesystem::path m_userDataFolder;
    bool m_bServiceMode;
    bool m_bEnabled = false;
    std::vector<std::unique_ptr<CBaseOutput>> m_owned;
    std::vector<CBaseOutput*> m_outputs; // the list the loggers copy; may hold the database output
    std::unique_ptr<CBaseOutput> m_pDatabase;
    std::map<std::u16string, CLogger*> m_loggers; // by lower-cased tag
    CLogger* m_pOwnLogger = nullptr;
};
} // namespace Ledgerline
