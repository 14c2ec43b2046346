/*
 * Formats a caller's message and hands the text to the outputs its logger was made with. The level
 * methods go through WriteV, which applies the logger's level, while Log skips that check; both
 * use WriteText for the listed outputs and call the database output directly. The last release and
 * the manager's end both cut the logger off through Retire, and a null m_pManager marks a logger
 * that has been cut off.
 */
#include "lib/logging/Logger.h"

#include "lib/logging/LoggerManager.h"
#include "platform/base/format.h"

namespace Ledgerline
{
CLogger::CLogger(CLoggerManager* manager, std::u16string tag, std::int32_t level,
                 std::vector<CBaseOutput*> outputs, CBaseOutput* database)
    : m_pManager(manager), m_wszTag(std::move(tag)), m_nLevel(level), m_outputs(std::move(outputs)),
      m_pDatabase(database)
{
}

CLogger::~CLogger()
{
    Retire();
}

#define LEDGERLINE_LEVEL_METHOD(Name)                                                              \
    void CLogger::Name(const WCHAR* format, ...)                                                   \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        WriteV(Level::Name, format, args);                                                         \
        va_end(args);                                                                              \
    }
LEDGERLINE_LEVEL_METHOD(Debug)
LEDGERLINE_LEVEL_METHOD(Info)
LEDGERLINE_LEVEL_METHOD(Warn)
LEDGERLINE_LEVEL_METHOD(Error)
LEDGERLINE_LEVEL_METHOD(Fatal)
#undef LEDGERLINE_LEVEL_METHOD

std::int32_t CLogger::GetLogLevel()
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    return m_nLevel;
}

void CLogger::WriteV(Level level, const WCHAR* format, va_list args)
{
    if (format == nullptr)
    {
        return;
    }
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    const bool listed = Admits(m_nLevel, level);
    // Error and Fatal lines go to the database even when the logger's level keeps them from the
    // listed outputs, so formatting is skipped only when neither wants the line.
    const bool toDatabase =
        m_pDatabase != nullptr && (level == Level::Error || level == Level::Fatal);
    if (!listed && !toDatabase)
    {
        return;
    }
    // Formatted once for both uses, because args cannot be read again after FormatV has gone
    // through it.
    const std::u16string text = platform::base::FormatV(format, args);
    if (listed)
    {
        WriteText(level, text.c_str());
    }
    if (toDatabase)
    {
        m_pDatabase->Log(0, m_wszTag.c_str(), text.c_str());
    }
}

void CLogger::WriteText(Level level, const WCHAR* text)
{
    for (CBaseOutput* output : m_outputs)
    {
        // The list holds null where "DB" was named but the database output could not be made.
        if (output != nullptr)
        {
            output->Write(level, m_wszTag.c_str(), text);
        }
    }
}

void CLogger::Log(std::int32_t level, const WCHAR* format, ...)
{
    if (format == nullptr)
    {
        return;
    }
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    va_list args;
    va_start(args, format);
    const std::u16string text = platform::base::FormatV(format, args);
    va_end(args);
    if (m_pDatabase != nullptr)
    {
        m_pDatabase->Log(level, m_wszTag.c_str(), text.c_str());
    }
    // Without a level check the line reaches the outputs even from a logger that is off. After
    // Retire() the list is empty and nothing is written.
    WriteText(Level::Info, text.c_str());
}

void CLogger::AddRef()
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    ++m_lReferences;
}

LONG CLogger::Release()
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    // Surplus releases of a retired logger leave the count at 0 instead of taking it below.
    if (m_lReferences > 0)
    {
        --m_lReferences;
    }
    const LONG remaining = m_lReferences;
    // A retired logger has no manager and belongs to the retired list, so its count may reach 0
    // without a delete.
    if (remaining == 0 && m_pManager != nullptr)
    {
        // Taken out of the manager's map first, so that no lookup can return a logger being
        // deleted. The count was copied above because the members are gone after the delete.
        m_pManager->Forget(this);
        delete this;
    }
    return remaining;
}

void CLogger::Retire()
{
    platform::sync::CCriticalSectionLock guard(ProcessLock());
    if (m_pManager == nullptr)
    {
        return;
    }
    // Has to come before the outputs are dropped below, or the line would go nowhere.
    if (m_nLevel == enumLedgerLogLevel_Debug)
    {
        WriteText(Level::Debug, u"~CLogger()");
    }
    m_pManager = nullptr;
    m_outputs.clear();
    m_pDatabase = nullptr;
    m_nLevel = enumLedgerLogLevel_Off;
}
} // namespace Ledgerline
