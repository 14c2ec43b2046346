/*
 * Formats log lines and offers them in turn to standard error, an observer and a logging library
 * loaded at run time. The lock and the event are thin owners of platform handles, created with the
 * object and closed with it. The functions that split and parse text keep no state between calls,
 * while Log and SetLogObserver share the observer under one mutex.
 */
#include "lib/device/monitor/Support.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Plugwatch
{
namespace
{
using PFN_WriteLog = BOOL (*)(INT code, const WCHAR* line, INT category, INT severity);
constexpr std::size_t kLineLimit = 40959;

struct Backend
{
    HMODULE module = nullptr;
    PFN_WriteLog write = nullptr;
    // Leaves both members set or both null: a library without the entry point is released at once,
    // so a non-null write implies a loaded module.
    Backend()
    {
        module = platform::module::LoadLibrary(std::u16string_view(u"Tallybook.dll"));
        write = module ? platform::module::GetProc<PFN_WriteLog>(module, "WriteLog") : nullptr;
        if (module && !write)
        {
            platform::module::FreeLibrary(module);
            module = nullptr;
        }
    }
    ~Backend()
    {
        if (module)
        {
            platform::module::FreeLibrary(module);
        }
    }
};

std::mutex g_observerLock;
std::function<void(int, const std::u16string&)> g_observer;
} // namespace

void Log(int level, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string line = platform::base::FormatV(format, args);
    va_end(args);
    if (line.size() > kLineLimit)
    {
        line.resize(kLineLimit);
    }
    if (line.empty() || (level != 1 && level != 3))
    {
        return;
    }
    if (std::getenv("CORVANA_DEBUG_OUTPUT"))
    {
        std::fprintf(stderr, "%s\n", platform::base::Utf16ToUtf8(line).c_str());
    }
    {
        // The observer runs with this mutex held, and a std::mutex cannot be taken again by its
        // own thread, so an observer must call neither Log nor SetLogObserver. In return, a
        // replaced observer is no longer running once SetLogObserver returns.
        std::lock_guard guard(g_observerLock);
        if (g_observer)
        {
            g_observer(level, line);
        }
    }
    if (level == 3)
    {
        // Built once, by the first level 3 line to get here; if loading fails then, later lines do
        // not try again.
        static Backend backend;
        if (backend.write)
        {
            try
            {
                backend.write(0, line.c_str(), 0, 3);
            }
            catch (...)
            {
                // The back-end's trouble is not the monitor's.
            }
        }
    }
}

void SetLogObserver(std::function<void(int, const std::u16string&)> observer)
{
    std::lock_guard guard(g_observerLock);
    g_observer = std::move(observer);
}

CLock::CLock() : m_hMutex(platform::sync::CreateMutex(FALSE)) {}

CLock::~CLock()
{
    if (m_hMutex)
    {
        platform::sync::CloseHandle(m_hMutex);
    }
}

int CLock::Lock()
{
    // Any wait result other than WAIT_OBJECT_0 counts as not taken, as does a missing handle.
    return m_hMutex && platform::sync::WaitForSingleObject(m_hMutex, INFINITE) == WAIT_OBJECT_0 ? 1
                                                                                                : 0;
}

void CLock::Unlock()
{
    if (m_hMutex)
    {
        platform::sync::ReleaseMutex(m_hMutex);
    }
}

CEvent::CEvent() : m_hEvent(platform::sync::CreateEvent(FALSE, FALSE)) {}

CEvent::~CEvent()
{
    if (m_hEvent)
    {
        platform::sync::CloseHandle(m_hEvent);
    }
}

void CEvent::Wait()
{
    platform::sync::WaitForSingleObject(m_hEvent, INFINITE);
}

void CEvent::Signal()
{
    platform::sync::SetEvent(m_hEvent);
}

std::u16string NewGuidString()
{
    return platform::base::ToUpper(platform::base::GuidToString(platform::base::CreateGuid()));
}

std::u16string Upper(std::u16string_view text)
{
    return platform::base::ToUpper(text);
}

std::vector<std::u16string> SplitClassList(std::u16string_view list)
{
    std::vector<std::u16string> out;
    for (std::size_t at = 0; at + 38 <= list.size(); at += 38)
    {
        out.emplace_back(list.substr(at, 38));
    }
    return out;
}

std::vector<std::u16string> SplitList(std::u16string_view list)
{
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at <= list.size())
    {
        // Without a further separator find gives npos, which min turns into the list's end; at
        // then becomes size + 1 and ends the loop. "a;;b" yields 0 to 1, the skipped 2 to 2, and 3
        // to 4.
        const std::size_t end = std::min(list.find(u';', at), list.size());
        if (end > at)
        {
            out.emplace_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

std::optional<std::uint16_t> ParseHexId(std::u16string_view text)
{
    if (text.empty())
    {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Reads from the right, so i is the digit's place: "0012D" adds 0xD, 0x20 and 0x100 to
        // make 0x12D. "10000" has a 1 at place 4 and is refused, which keeps value within 16 bits.
        const char16_t c = text[text.size() - 1 - i];
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0 || (i >= 4 && digit != 0))
        {
            return std::nullopt;
        }
        if (i < 4)
        {
            value |= static_cast<unsigned>(digit) << (4 * i);
        }
    }
    return static_cast<std::uint16_t>(value);
}
} // namespace Plugwatch
