/*
 * Keeps one process-wide tally of contact operations and turns it into an estimate in seconds.
 * AddDone feeds time and count together, and CalculateRemainingTime multiplies what is left of
 * each kind by its average or default time.
 */
#include "app/sync/contacts/PIMRemainingTime.h"

#include "app/settings/SyncMgtLogger.h"

#include <cstdint>

namespace
{
CPIMRemainingTime* g_instance = nullptr;
// Milliseconds an operation of each kind takes before one has been timed.
constexpr DWORD kDefaults[CPIMRemainingTime::kKinds] = {500, 100, 60, 500, 100};
} // namespace

CPIMRemainingTime* CPIMRemainingTime::GetInstance()
{
    if (!g_instance)
    {
        g_instance = new CPIMRemainingTime();
    }
    return g_instance;
}

void CPIMRemainingTime::DeleteInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

void CPIMRemainingTime::AddDone(Kind kind, DWORD elapsed)
{
    m_time[kind] += elapsed;
    ++m_done[kind];
}

double CPIMRemainingTime::CalculateRemainingTime()
{
    double sum = 0.0;
    for (int kind = 0; kind < kKinds; ++kind)
    {
        // The signed cast turns an overrun negative: 2 planned and 3 done give -1, which is
        // skipped.
        const auto remaining = static_cast<std::int32_t>(m_planned[kind] - m_done[kind]);
        if (remaining <= 0)
        {
            continue;
        }
        // Whole milliseconds: 3 done in 1000 ms average 333, so 7 left add 2.331 s. A nonzero time
        // implies a nonzero count, so the division is defined.
        const DWORD average = m_time[kind] != 0 ? m_time[kind] / m_done[kind] : kDefaults[kind];
        sum += static_cast<double>(average) * remaining / 1000.0;
    }
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(u"CPIMRemainingTime::CalculateRemainingTime() = %.2f", sum);
    }
    return sum;
}
