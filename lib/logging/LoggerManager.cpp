/*
 * Reads the settings, builds the outputs they ask for and hands out reference-counted loggers that
 * write to them. Init has to run before GetLogger, because a logger copies the output list when it
 * is made and does not see outputs added later. The loggers hold plain pointers to outputs the
 * manager owns, so the destructor retires them before the outputs go. When logging is on, the
 * manager also traces its own work through a logger of its own.
 */
#include "lib/logging/LoggerManager.h"

#include "lib/logging/DatabaseOutput.h"
#include "lib/logging/FileOutput.h"
#include "lib/logging/Log4cxxOutput.h"
#include "lib/logging/StandardErrorOutputs.h"
#include "platform/base/case.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <functional>

namespace Ledgerline
{
namespace
{
constexpr const WCHAR* kDefaultUserData = u"Corvana/Corvana Tessaly";

// Loggers retired with a manager, kept until the process ends.
std::vector<std::unique_ptr<CLogger>>& RetiredLoggers()
{
    // Allocated and never deleted, so no destructor at process exit frees loggers that callers may
    // still hold.
    static auto* retired = new std::vector<std::unique_ptr<CLogger>>;
    return *retired;
}

// Pairs a word of the Output setting with a maker, so an output is constructed only when its word
// is met.
struct OutputWord
{
    const WCHAR* word;
    std::function<std::unique_ptr<CBaseOutput>()> make;
};
} // namespace

platform::sync::CCriticalSection& ProcessLock()
{
    // Never deleted, so code that runs late in process exit can still take the lock.
    static auto* lock = new platform::sync::CCriticalSection;
    return *lock;
}

CLoggerManager::CLoggerManager(bool serviceMode) : m_bServiceMode(serviceMode) {}

void CLoggerManager::Init()
{
    const auto appData = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    if (appData)
    {
        m_userDataFolder = *appData / platform::fs::PathFromWide(
                                          m_settings.Read(u"UserData", u"Path", kDefaultUserData));
    }
    m_bEnabled = platform::base::EqualsAsciiNoCase(m_settings.Read(u"Global", u"State"), u"on");
    // Service mode has the file output alone: no database, no back-end library, and the Output
    // setting is not read. The file output is added even when State is not "on".
    if (m_bServiceMode)
    {
        AddOutput(std::make_unique<CFileOutput>(true));
    }
    else
    {
        // Tried whatever State says, because Error and Fatal lines go to the database even from
        // loggers that are off. It has to be ready before AddOutputsNamed, which copies its
        // pointer for the word "DB".
        auto database = std::make_unique<CDatabaseOutput>();
        if (database->Init(m_settings, m_userDataFolder))
        {
            m_pDatabase = std::move(database);
        }
        AddOutput(std::make_unique<CLog4cxxOutput>());
        if (m_bEnabled)
        {
            AddOutputsNamed(m_settings.Read(u"Global", u"Output"));
        }
    }
    if (m_bEnabled)
    {
        // Made after the outputs, since it copies their list. Its Debug lines appear only when
        // [Module] sets Ledgerline to Debug.
        m_pOwnLogger = GetLogger(u"Ledgerline");
        m_pOwnLogger->Debug(u"-----^^*** New Log ***^^-----");
        Dump(u"CLoggerManager::Init");
    }
}

void CLoggerManager::AddOutput(std::unique_ptr<CBaseOutput> output)
{
    // An output whose Init fails enters neither list and is destroyed on return.
    if (output->Init(m_settings, m_userDataFolder))
    {
        m_outputs.push_back(output.get());
        m_owned.push_back(std::move(output));
    }
}

void CLoggerManager::AddOutputsNamed(std::u16string_view words)
{
    const std::vector<OutputWord> kinds = {
        {u"File", [] { return std::make_unique<CFileOutput>(false); }},
        {u"DebugView", MakeDebugViewOutput},
        {u"Console", MakeConsoleOutput},
    };
    // Cuts the text at blanks, semicolons and commas: "File; Console,DB" gives "File", "Console"
    // and "DB". Unknown words are skipped, and a word given twice adds its output twice.
    while (!words.empty())
    {
        const std::size_t start = words.find_first_not_of(u" ;,");
        if (start == std::u16string_view::npos)
        {
            break;
        }
        words.remove_prefix(start);
        const std::u16string_view word = words.substr(0, words.find_first_of(u" ;,"));
        words.remove_prefix(word.size());
        if (platform::base::EqualsAsciiNoCase(word, u"DB"))
        {
            // The database output as it is, also when it could not be made
            // (a null entry writes nothing); it stays owned apart.
            m_outputs.push_back(m_pDatabase.get());
            continue;
        }
        for (const OutputWord& kind : kinds)
        {
            if (platform::base::EqualsAsciiNoCase(word, kind.word))
            {
                AddOutput(kind.make());
            }
        }
    }
}

CLogger* CLoggerManager::GetLogger(const WCHAR* tag)
{
    // Ledgerline_GetLogger already holds this lock on the same thread, so the lock has to allow
    // nested entry.
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    const std::u16string name = tag == nullptr ? u"General" : tag;
    if (m_pOwnLogger != nullptr)
    {
        m_pOwnLogger->Debug(u"GetLogger,Tag= %s", name.c_str());
    }
    // "Net" and "NET" share one logger. The spelling of the first request is the one looked up in
    // [Module] and written in the lines.
    const std::u16string key = platform::base::ToLowerAscii(name);
    if (auto found = m_loggers.find(key); found != m_loggers.end())
    {
        found->second->AddRef();
        return found->second;
    }
    const std::int32_t level = m_bEnabled ? LevelFromName(m_settings.Read(u"Module", name.c_str()))
                                          : enumLedgerLogLevel_Off;
    // A new logger starts with one reference, the caller's, so AddRef is needed only for one found
    // in the map.
    auto* logger = new CLogger(this, name, level, m_outputs, m_pDatabase.get());
    m_loggers.emplace(key, logger);
    return logger;
}

void CLoggerManager::Forget(CLogger* logger)
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    std::erase_if(m_loggers, [logger](const auto& entry) { return entry.second == logger; });
    // Without this the next GetLogger would trace through a deleted logger.
    if (logger == m_pOwnLogger)
    {
        m_pOwnLogger = nullptr;
    }
}

void CLoggerManager::Dump(const WCHAR* title)
{
    if (m_pOwnLogger == nullptr)
    {
        return;
    }
    m_pOwnLogger->Debug(u"%s", title);
    m_pOwnLogger->Debug(u"Output count = %d", static_cast<int>(m_outputs.size()));
    // A null entry stands for a database output that could not be made and is listed as "N/A".
    for (const CBaseOutput* output : m_outputs)
    {
        m_pOwnLogger->Debug(u"----Output : %s", output != nullptr ? output->Name() : u"N/A");
    }
    m_pOwnLogger->Debug(u"ILogger count = %d", static_cast<int>(m_loggers.size()));
    for (const auto& [key, logger] : m_loggers)
    {
        m_pOwnLogger->Debug(u"----ILogger : %s", logger->Tag().c_str());
    }
}

CLoggerManager::~CLoggerManager()
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    // Has to run before the loop, while the manager's own logger still has its outputs.
    Dump(u"~CLoggerManager");
    for (auto& [key, logger] : m_loggers)
    {
        // Retire() may still write a last line. That works because the outputs are members and are
        // destroyed only after this body ends.
        logger->Retire();
        // From here the retired list owns the logger, and a later Release() only lowers its count.
        RetiredLoggers().emplace_back(logger);
    }
    m_loggers.clear();
    m_pOwnLogger = nullptr;
}
} // namespace Ledgerline
