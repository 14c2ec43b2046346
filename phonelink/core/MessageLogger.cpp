#include "phonelink/core/MessageLogger.h"

#include "phonelink/core/CoreIni.h"
#include "phonelink/core/Messages.h"
#include "platform/fs/user_files.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"
#include "platform/sync/thread.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Guards the logger, its creation and its file: lines never interleave.
std::recursive_mutex g_logLock;
CVYXMessageLogger* g_logger = nullptr;
// Serialises deliveries to the log window from threads other than its
// own, so that the window receives them one at a time and in order.
std::mutex g_deliveryLock;
constexpr UINT kDeliveryWaitMs = 2000;

const char* LevelLetter(int level)
{
    switch (level)
    {
    case VYX_LOG_NORMAL:
        return "N";
    case VYX_LOG_WARNING:
        return "W";
    case VYX_LOG_ERROR:
        return "E";
    case VYX_LOG_VERBOSE:
        return "V";
    default:
        return "?";
    }
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// One record on its way to the log window, with the text it points to.
struct Delivery
{
    std::string text;
    VYXLogRecord record{};
    VYXLogRecord* address = nullptr;
};
// Deliveries the window did not answer in time: it may still read them
// later, so they are kept while the process lives (rare, and small).
std::mutex g_lateLock;
std::vector<std::unique_ptr<Delivery>> g_late;

void Deliver(HWND window, WORD deviceId, int level, int category, const std::string& text)
{
    auto delivery = std::make_unique<Delivery>();
    delivery->text = text;
    delivery->record = {deviceId, level, category, delivery->text.c_str()};
    delivery->address = &delivery->record;
    const WPARAM wParam = reinterpret_cast<WPARAM>(&delivery->address);
    // The window's own thread is answered at once: it may be in the
    // middle of a call into the library while another thread's line waits
    // for it.
    if (platform::msg::GetWindowThreadId(window) == platform::sync::GetCurrentThreadId())
    {
        platform::msg::SendMessageW(window, WM_VYX_LOG_CORE_MESSAGE, wParam, 0);
        return;
    }
    // A window that does not answer in time (its thread may be waiting for
    // this one, as at uninitialisation) does not hold the library's thread.
    std::lock_guard hold(g_deliveryLock);
    LRESULT answer = 0;
    if (!platform::msg::SendMessageTimeoutW(window, WM_VYX_LOG_CORE_MESSAGE, wParam, 0,
                                            platform::msg::SMTO_NORMAL, kDeliveryWaitMs, &answer))
    {
        std::lock_guard late(g_lateLock);
        g_late.push_back(std::move(delivery));
    }
}
// A setting as ReadSettings takes it, the logger's default when missing.
unsigned StoredSetting(const char* key, const char* format, unsigned fallback)
{
    CString item;
    unsigned value = 0;
    if (ReadIniListItem("CORE_LOGGING", key, 0, &item) != VYX_OK ||
        std::sscanf(item, format, &value) != 1)
    {
        return fallback;
    }
    return value;
}
} // namespace

CVYXMessageLogger::~CVYXMessageLogger()
{
    // Only a changed setting goes back: a run that changed nothing writes
    // nothing, and so makes no user's file beside the installed one.
    char value[32];
    const auto flush = static_cast<unsigned>(m_nFlush.load());
    if (flush != StoredSetting("Flush", "%u", 1))
    {
        std::snprintf(value, sizeof value, "%d", m_nFlush.load());
        WriteIniRaw("CORE_LOGGING", "Flush", value);
    }
    const auto level = static_cast<unsigned>(m_nLevel.load());
    if (level != StoredSetting("Level", "%x", 0))
    {
        std::snprintf(value, sizeof value, "0x%08x", level);
        WriteIniRaw("CORE_LOGGING", "Level", value);
    }
}

CVYXMessageLogger* CVYXMessageLogger::GetInstance()
{
    std::lock_guard hold(g_logLock);
    if (!g_logger)
    {
        CreateInstance(nullptr);
    }
    return g_logger;
}

bool CVYXMessageLogger::CreateInstance(HWND logWnd)
{
    std::lock_guard hold(g_logLock);
    if (!g_logger)
    {
        g_logger = new CVYXMessageLogger();
    }
    g_logger->m_hLogWnd = logWnd;
    g_logger->ReadSettings();
    return true;
}

void CVYXMessageLogger::DeleteInstance()
{
    std::lock_guard hold(g_logLock);
    delete g_logger;
    g_logger = nullptr;
}

void CVYXMessageLogger::ReadSettings()
{
    CString item;
    unsigned level = 0;
    if (ReadIniListItem("CORE_LOGGING", "Level", 0, &item) == VYX_OK &&
        std::sscanf(item, "%x", &level) == 1)
    {
        m_nLevel = static_cast<int>(level);
    }
    int flush = 0;
    if (ReadIniListItem("CORE_LOGGING", "Flush", 0, &item) == VYX_OK &&
        std::sscanf(item, "%d", &flush) == 1)
    {
        m_nFlush = flush;
    }
}

void CVYXMessageLogger::SetLoggerHandle(HWND window)
{
    std::lock_guard hold(g_logLock);
    m_hLogWnd = window;
}

void CVYXMessageLogger::SetCoreLogging(const VYXCoreLoggingSettings* settings)
{
    if (settings)
    {
        m_nLevel = settings->level;
        m_nFlush = settings->flush;
    }
}

bool CVYXMessageLogger::IsLevelLogged(int level)
{
    return GetInstance()->Keeps(level);
}

void CVYXMessageLogger::LogLine(WORD deviceId, int level, int category, const std::string& text)
{
    HWND window = nullptr;
    {
        std::lock_guard hold(g_logLock);
        CVYXMessageLogger* logger = GetInstance();
        if (!logger->Keeps(level))
        {
            return;
        }
        window = logger->m_hLogWnd;
        if (!window)
        {
            logger->WriteToFile(deviceId, level, category, text);
            return;
        }
    }
    Deliver(window, deviceId, level, category, text);
}

std::string CVYXMessageLogger::FormatLine(const char* clock, DWORD threadId, WORD deviceId,
                                          int level, int category, const std::string& text)
{
    char head[96];
    char device[16];
    if (deviceId == 0xFFFF)
    {
        std::snprintf(device, sizeof device, "[----] ");
    }
    else
    {
        std::snprintf(device, sizeof device, "[%04d] ", deviceId);
    }
    std::snprintf(head, sizeof head, "%s[%#010x] %s(%02d) %s", clock, threadId, LevelLetter(level),
                  category, device);
    return head + text + "\n";
}

void CVYXMessageLogger::WriteToFile(WORD deviceId, int level, int category, const std::string& text)
{
    if (!m_pFile || !m_pFile->IsOpen())
    {
        const std::tm opened = LocalNow();
        char name[32];
        std::strftime(name, sizeof name, "%m_%d_%H_%M_", &opened);
        // The library's folder is read-only once installed: the log is
        // the user's, in the user's state folder.
        const auto folder = platform::fs::GetUserFolder(platform::fs::UserFolder::State);
        m_pFile = std::make_unique<CVYXFileUtil>();
        if (!folder ||
            !m_pFile->Open((*folder / (std::string(name) + "VYX_Core.log")).string().c_str(),
                           CVYXFileUtil::modeReadWrite | CVYXFileUtil::shareDenyNone |
                               CVYXFileUtil::modeCreate | CVYXFileUtil::modeNoTruncate))
        {
            m_pFile.reset();
            return;
        }
    }
    const std::tm now = LocalNow();
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S ", &now);
    m_pFile->WriteString(
        FormatLine(clock, platform::sync::GetCurrentThreadId(), deviceId, level, category, text));
    if (m_nFlush)
    {
        m_pFile->Flush();
    }
}
