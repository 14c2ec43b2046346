#pragma once

// A tag's logger shared by every user a library has in the process (its
// monitors, its managers): opened by the first Bind and released by the last
// Unbind, under a lock, as users come and go on several threads. Without the
// logging library nothing is logged and the users work the same.
//
//     constinit Ledgerline::SharedLogger g_log(u"Deskward");
//     g_log.Bind();  ...  g_log.Info(u"%s watched", path);  ...  g_log.Unbind();

#include "platform/base/export.h"
#include "platform/logging/ledgerline.h"

#include <atomic>
#include <mutex>

CORVANA_PLATFORM_API_BEGIN

namespace Ledgerline
{
class SharedLogger
{
public:
    // `tag` outlives the object (a literal). Constant-initialised, so a
    // library's logger is there before any of its code runs.
    explicit constexpr SharedLogger(const WCHAR* tag) : m_tag(tag) {}
    SharedLogger(const SharedLogger&) = delete;
    SharedLogger& operator=(const SharedLogger&) = delete;

    // One more or one less user; an Unbind without its Bind does nothing.
    void Bind();
    void Unbind();

    // Null while no user holds the logger, or without the logging library.
    ILogger* Get() const { return m_logger.load(); }
    // Whether lines of detail are worth making: the logger is at the debug level.
    bool IsDebug() const;

    template <class... Args>
    void Debug(const WCHAR* format, Args... args) const
    {
        if (ILogger* logger = Get())
        {
            logger->Debug(format, args...);
        }
    }

    template <class... Args>
    void Info(const WCHAR* format, Args... args) const
    {
        if (ILogger* logger = Get())
        {
            logger->Info(format, args...);
        }
    }

    template <class... Args>
    void Error(const WCHAR* format, Args... args) const
    {
        if (ILogger* logger = Get())
        {
            logger->Error(format, args...);
        }
    }

private:
    const WCHAR* m_tag;
    std::mutex m_lock;
    int m_users = 0;                         // under m_lock
    std::atomic<ILogger*> m_logger{nullptr}; // written under m_lock
};
} // namespace Ledgerline
CORVANA_PLATFORM_API_END
