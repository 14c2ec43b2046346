/*
 * Composes each log line in one static buffer and writes it out whole when it is closed. Begin
 * takes the lock, clears the buffer and puts in the time, thread, tag and function; the stream
 * operators append through AppendFormat; End adds the line feed, writes the line and unlocks. The
 * thread-local t_bHoldsLine ties these steps together: while it is false, appends and End do
 * nothing. Line and Scope drive the sequence from their constructors and destructors.
 */
#include "lib/helperbase/UtilityLog.h"

#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/LogLevelSetting.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
constexpr DWORD kLockWaitMs = 1000;
// One byte of the buffer is kept for the terminating zero, which leaves 1023 for the text and its
// line feed.
constexpr std::size_t kContent = UtilityLog::kLineSize - 1;

// The line under construction belongs to the thread that holds the lock.
char g_szLine[UtilityLog::kLineSize];
std::size_t g_nLength = 0;

std::atomic<HANDLE> g_hLock{nullptr};
std::atomic<LONG> g_nCreationGuard{0};
std::atomic<DWORD> g_dwMask{0};
std::atomic<const char*> g_pszProgramTag{nullptr};
thread_local bool t_bHoldsLine = false;
// Set once by the update engine before its first line.
std::atomic<bool> g_bEngineOutput{false};
// Replaced at each update session's start while other threads may log.
std::mutex g_engineFileLock;
std::filesystem::path g_engineFile;

// The counter lets one thread at a time past the loop; a thread that raises it above 1 takes its
// step back and sleeps. The handle is tested again afterwards, because another thread may have
// created the mutex during the wait.
void CreateLockOnce()
{
    if (g_hLock.load() != nullptr)
    {
        return;
    }
    while (++g_nCreationGuard > 1)
    {
        --g_nCreationGuard;
        platform::sync::Sleep(1);
    }
    if (g_hLock.load() == nullptr)
    {
        g_hLock = platform::sync::CreateMutex(FALSE);
    }
    --g_nCreationGuard;
}

// Formats into the free part of the line; a piece that does not fit is cut
// and fills the line, so later pieces are dropped and the line still ends
// with its line feed.
void AppendFormat(const char* pszFormat, ...)
{
    if (!t_bHoldsLine || kContent <= g_nLength)
    {
        return;
    }
    va_list args;
    va_start(args, pszFormat);
    // The size passed includes the terminating zero: with 1000 bytes used it is 24, for 23 more
    // characters.
    const int nWritten = platform::base::FormatToBufferV(g_szLine + g_nLength,
                                                         kContent - g_nLength + 1, pszFormat, args);
    va_end(args);
    if (nWritten > 0)
    {
        g_nLength += static_cast<std::size_t>(nWritten);
    }
    else if (nWritten < 0)
    {
        g_nLength = kContent;
    }
}

std::filesystem::path LogFilePath()
{
    if (g_bEngineOutput)
    {
        std::lock_guard guard(g_engineFileLock);
        return g_engineFile;
    }
    return HelperFiles::Log();
}

void WriteToLogFile(std::string_view line)
{
    const std::filesystem::path file = LogFilePath();
    if (file.empty())
    {
        return;
    }
    const int hFile = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (hFile < 0)
    {
        return;
    }
    // One write per line: appends of the other helper programs land
    // between lines, never inside one.
    [[maybe_unused]] const ssize_t written = ::write(hFile, line.data(), line.size());
    ::close(hFile);
}
} // namespace

DWORD UtilityLog::Init()
{
    CreateLockOnce();
    g_dwMask = LevelMaskFromText(ReadLogLevelSetting());
    return g_dwMask;
}

DWORD UtilityLog::GetLevelMask()
{
    // Zero stands for a mask not read yet, so the first test of a level loads the setting even
    // without Init. A setting that yields 0 is read anew on each call.
    if (g_dwMask.load() == 0)
    {
        g_dwMask = LevelMaskFromText(ReadLogLevelSetting());
    }
    return g_dwMask;
}

bool UtilityLog::IsEnabled(int nLevel)
{
    if (g_bEngineOutput)
    {
        return true;
    }
    // With a mask of 5, levels 1 and 4 pass and level 8 does not, as 8 & 5 is 0.
    return (static_cast<DWORD>(nLevel) & GetLevelMask()) != 0;
}

void UtilityLog::SetProgramTag(const char* pszTag)
{
    g_pszProgramTag = pszTag;
}

const char* UtilityLog::GetProgramTag()
{
    return g_pszProgramTag;
}

void UtilityLog::UseEngineOutput(const std::filesystem::path& file)
{
    {
        std::lock_guard guard(g_engineFileLock);
        g_engineFile = file;
    }
    // Set after the path, so a thread that sees the flag finds the path already in place.
    g_bEngineOutput = true;
}

void UtilityLog::Begin(const char* pszTag, const char* pszFunction)
{
    // A second Begin on the same thread before End does not lock again; it starts the line over,
    // and the text gathered so far is gone.
    if (!t_bHoldsLine)
    {
        CreateLockOnce();
        if (platform::sync::WaitForSingleObject(g_hLock, kLockWaitMs) != WAIT_OBJECT_0)
        {
            // The line is dropped: it must not be composed without the lock.
            std::printf("ERROR: wait error(%d)!\n",
                        static_cast<int>(platform::base::GetLastError()));
            return;
        }
        t_bHoldsLine = true;
    }
    const SYSTEMTIME now = platform::base::GetLocalTime();
    g_nLength = 0;
    std::memset(g_szLine, 0, sizeof(g_szLine));
    AppendFormat("%04d-%02d-%02d %02d:%02d:%02d [%#010x] ", now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond, platform::sync::GetCurrentThreadId());
    if (g_nLength > 0)
    {
        AppendFormat(g_bEngineOutput ? "%s:%s: " : "%s:%s:", pszTag ? pszTag : "UNKN",
                     pszFunction ? pszFunction : "UNKN");
    }
}

UtilityLog::LogStream& UtilityLog::Stream()
{
    static LogStream s_stream;
    return s_stream;
}

void UtilityLog::End(int nLevel)
{
    if (!t_bHoldsLine)
    {
        return;
    }
    // At length 1022 the line feed goes to index 1022 and the length becomes 1023. At length 1023
    // there is no room left before the final zero, so the other branch overwrites the last
    // character.
    if (UtilityLog::kLineSize - g_nLength >= 2)
    {
        g_szLine[g_nLength++] = '\n';
    }
    else
    {
        g_szLine[UtilityLog::kLineSize - 2] = '\n';
        g_nLength = UtilityLog::kLineSize - 1;
    }
    g_szLine[UtilityLog::kLineSize - 1] = '\0';

    // Tested again because Begin and End can be called without Line; the lock is released below
    // whatever the outcome.
    if (IsEnabled(nLevel))
    {
        // Standard output is the user's: the lines go there only as the
        // debug output asked for.
        if (std::getenv("CORVANA_DEBUG_OUTPUT") != nullptr)
        {
            std::fputs(g_szLine, stdout);
            std::fflush(stdout);
        }
        WriteToLogFile({g_szLine, g_nLength});
    }
    t_bHoldsLine = false;
    platform::sync::ReleaseMutex(g_hLock);
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(const char* text)
{
    AppendFormat("%s", text);
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(const char16_t* text)
{
    if (text == nullptr)
    {
        AppendFormat("(null)");
        return *this;
    }
    std::string narrow = platform::base::Utf16ToUtf8(text);
    if (narrow.size() > kContent)
    {
        narrow.resize(kContent);
    }
    if (!narrow.empty())
    {
        AppendFormat("%s", narrow.c_str());
    }
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(bool value)
{
    return *this << static_cast<BYTE>(value);
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(BYTE value)
{
    AppendFormat("%u", static_cast<unsigned>(value));
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(USHORT value)
{
    AppendFormat("%u", static_cast<unsigned>(value));
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(INT value)
{
    AppendFormat("%d", value);
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(UINT value)
{
    AppendFormat("%u", value);
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(LONGLONG value)
{
    AppendFormat("%lld", static_cast<long long>(value));
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(ULONGLONG value)
{
    AppendFormat("%llu", static_cast<unsigned long long>(value));
    return *this;
}

UtilityLog::LogStream& UtilityLog::LogStream::operator<<(const void* pointer)
{
    AppendFormat("0x%08p", pointer);
    return *this;
}

// The level is tested once and the answer kept, so the destructor calls End exactly when the
// constructor called Begin, even if the mask changes in between.
UtilityLog::Line::Line(int nLevel, const char* pszTag, const char* pszFunction)
    : m_nLevel(nLevel), m_bActive(IsEnabled(nLevel))
{
    if (m_bActive)
    {
        Begin(pszTag, pszFunction);
    }
}

UtilityLog::Line::~Line()
{
    if (m_bActive)
    {
        End(m_nLevel);
    }
}

UtilityLog::Scope::Scope(BYTE bEnable, const char* pszTag, const char* pszFunction)
    : m_bEnabled(bEnable != 0), m_pszTag(pszTag), m_pszFunction(pszFunction)
{
    if (m_bEnabled)
    {
        m_dwStart = platform::base::GetTickCount();
        // The temporary Line ends with this statement, so the lock is not held while the scope
        // runs and the code inside can log its own lines.
        Line(kLevelScope, m_pszTag, m_pszFunction) << "BEGIN";
    }
}

UtilityLog::Scope::~Scope()
{
    if (m_bEnabled)
    {
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32.
        Line(kLevelScope, m_pszTag, m_pszFunction)
            << "END:" << static_cast<INT>(platform::base::GetTickCount() - m_dwStart);
    }
}
