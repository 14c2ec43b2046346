/*
 * Opens the logger on first demand and hands the same process-wide pointer to later callers, under
 * one lock.
 */
#include "app/ui/support/DeviceMgtLogger.h"

#include "platform/logging/ledgerline_client.h"

#include <mutex>

namespace
{
std::mutex g_lock;
Ledgerline::ILogger* g_logger = nullptr;
int g_users = 0;
} // namespace

bool InitDeviceMgtLogger()
{
    std::lock_guard guard(g_lock);
    ++g_users;
    if (!g_logger)
    {
        g_logger = Ledgerline::OpenLogger(u"DeviceMgt");
    }
    return g_logger != nullptr;
}

Ledgerline::ILogger* GetDeviceMgtLogger()
{
    {
        // The inner block releases the lock before InitDeviceMgtLogger takes it again; the mutex
        // is not recursive.
        std::lock_guard guard(g_lock);
        if (g_logger)
        {
            return g_logger;
        }
    }
    if (!InitDeviceMgtLogger())
    {
        return nullptr; // the logging library or the logger cannot be had
    }
    std::lock_guard guard(g_lock);
    return g_logger;
}
