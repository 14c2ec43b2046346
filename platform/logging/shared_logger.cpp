/*
 * Counts users under a lock, so the logger is opened on the step from none to one and released on
 * the step back.
 */
#include "platform/logging/shared_logger.h"

#include "platform/logging/ledgerline_client.h"

namespace Ledgerline
{
void SharedLogger::Bind()
{
    std::lock_guard guard(m_lock);
    if (m_users++ == 0)
    {
        m_logger = OpenLogger(m_tag);
    }
}

void SharedLogger::Unbind()
{
    std::lock_guard guard(m_lock);
    if (m_users > 0 && --m_users == 0)
    {
        // Cleared before the release, so a later Get finds null.
        ReleaseLogger(m_logger.exchange(nullptr));
    }
}

bool SharedLogger::IsDebug() const
{
    ILogger* logger = Get();
    return logger != nullptr && logger->GetLogLevel() == enumLedgerLogLevel_Debug;
}
} // namespace Ledgerline
