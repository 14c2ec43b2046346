/*
 * Passes log lines from callers with UTF-16 text on to log4cxx, one exported function per level.
 * Each of them ends in Write, which sets log4cxx up on the first line that has a text, picks the
 * logger named by the tag and converts the text to UTF-8. The setup is shared by the whole process
 * and runs before any logger is asked for.
 */
#include "outside/Quillwork/Quillwork.h"

#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <log4cxx/defaultconfigurator.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <mutex>
#include <string>

namespace
{
// The root logger is not enough to look at, because a configuration may attach its appenders to
// named loggers only.
bool HasAppenders(const log4cxx::spi::LoggerRepositoryPtr& repository)
{
    if (!repository->getRootLogger()->getAllAppenders().empty())
    {
        return true;
    }
    for (const log4cxx::LoggerPtr& logger : repository->getCurrentLoggers())
    {
        if (!logger->getAllAppenders().empty())
        {
            return true;
        }
    }
    return false;
}

void Configure()
{
    log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::LogManager::getLoggerRepository();
    const auto [status, file] = log4cxx::DefaultConfigurator::configureFromFile(
        {platform::fs::ProgramFolder().string()}, {"Quillwork.xml", "Quillwork.properties"});
    // Without a usable file of its own in the program folder, the library falls back to log4cxx's
    // default configuration.
    if (status != log4cxx::spi::ConfigurationStatus::Configured)
    {
        log4cxx::DefaultConfigurator::configure(repository);
    }
    if (!HasAppenders(repository))
    {
        // Without anywhere to write, log4cxx would complain on standard
        // error at the first line; stay silent instead.
        repository->setThreshold(log4cxx::Level::getOff());
    }
}

// Threads that log at the same moment wait here until the setup is done. If Configure throws, the
// flag stays unset and the next line tries again.
void ConfigureOnce()
{
    static std::once_flag once;
    std::call_once(once, Configure);
}

// Debian's log4cxx keeps its strings in UTF-8 (LogString), so texts go in as
// LogString; the std::string overloads would read them in the locale's charset.
static_assert(LOG4CXX_LOGCHAR_IS_UTF8, "log4cxx is expected to keep UTF-8 strings");

void Write(const log4cxx::LevelPtr& level, const WCHAR* tag, const WCHAR* text)
{
    if (text == nullptr)
    {
        return;
    }
    ConfigureOnce();
    const std::string name =
        tag == nullptr || *tag == 0 ? std::string("General") : platform::base::Utf16ToUtf8(tag);
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLoggerLS(name);
    // forcedLogLS does not check the level itself, so this test is what applies it. It also spares
    // converting a text that would not be written.
    if (logger->isEnabledFor(level))
    {
        logger->forcedLogLS(level, platform::base::Utf16ToUtf8(text),
                            log4cxx::spi::LocationInfo::getLocationUnavailable());
    }
}

} // namespace

namespace Levels
{
log4cxx::LevelPtr Debug()
{
    return log4cxx::Level::getDebug();
}
log4cxx::LevelPtr Info()
{
    return log4cxx::Level::getInfo();
}
log4cxx::LevelPtr Warn()
{
    return log4cxx::Level::getWarn();
}
log4cxx::LevelPtr Error()
{
    return log4cxx::Level::getError();
}
log4cxx::LevelPtr Fatal()
{
    return log4cxx::Level::getFatal();
}
// The plain log call has no level of its own.
log4cxx::LevelPtr Log()
{
    return log4cxx::Level::getInfo();
}
} // namespace Levels

// Name is used twice, for the export and for its level: Debug defines Quillwork_Debug, which calls
// Levels::Debug(). A name added to QUILLWORK_LEVELS therefore needs a function in Levels, or this
// does not compile.
#define QUILLWORK_DEFINE(Name)                                                                     \
    CORVANA_EXPORT void Quillwork_##Name(const WCHAR* tag, const WCHAR* text)                      \
    {                                                                                              \
        Write(Levels::Name(), tag, text);                                                          \
    }
QUILLWORK_LEVELS(QUILLWORK_DEFINE)
#undef QUILLWORK_DEFINE
