#pragma once

// The helper programs' process-wide line logger. A line is opened with the
// program's tag and the writing function, takes streamed text and numbers,
// and is closed with its level; it reaches "CorvaHelper.log" in the user's
// state folder (and the standard output while CORVANA_DEBUG_OUTPUT is set)
// when the level shares a bit with the mask read from "CorvaHelperConfig.ini"
// ([LOGSETTINGS] LogLevel). One lock keeps whole lines apart; the file is
// opened, appended to and closed once per line, so a crash loses nothing and
// the other helper programs can append in between. Logging never reports a
// failure: a line that cannot be written is dropped.
//
// Prefer UtilityLog::Line, which tests the level before anything is
// formatted:
//     UtilityLog::Line(1, tag, "TCPSocket::send") << "ERROR:" << "send failed with error: " << err;

#include "platform/base/wintypes.h"

#include <filesystem>
#include <string_view>

class UtilityLog
{
public:
    static constexpr std::size_t kLineSize = 1024;

    // The appends of one line; it holds no state of its own.
    class LogStream
    {
    public:
        LogStream& operator<<(const char* text);
        LogStream& operator<<(const char16_t* text); // converted to UTF-8, null prints "(null)"
        LogStream& operator<<(bool value);           // 1 or 0
        LogStream& operator<<(BYTE value);
        LogStream& operator<<(USHORT value);
        LogStream& operator<<(INT value); // error codes and HRESULTs print signed
        LogStream& operator<<(UINT value);
        LogStream& operator<<(LONGLONG value);
        LogStream& operator<<(ULONGLONG value);
        LogStream& operator<<(const void* pointer); // "0x" and the address in hexadecimal
    };

    // Reads the level mask again; returns it.
    static DWORD Init();
    static DWORD GetLevelMask();
    static bool IsEnabled(int nLevel);

    // Begin takes the log lock (waiting at most 1000 ms) and starts the line;
    // End writes it if its level is enabled and releases the lock. Every
    // Begin is paired with one End on the same thread.
    static void Begin(const char* pszTag, const char* pszFunction);
    static LogStream& Stream();
    static void End(int nLevel);

    // The tag the common classes write under (the program's own); null
    // prints "UNKN".
    static void SetProgramTag(const char* pszTag);
    static const char* GetProgramTag();

    // The update engine's build of the logger: every line is written
    // whatever its level, the function is followed by ": ", and the lines
    // go to the given file instead of "CorvaHelper.log". Called at the
    // engine's load, before it logs, and again as each session starts.
    static void UseEngineOutput(const std::filesystem::path& file);

    // One line whose level is known first: a masked-off line takes no lock
    // and formats nothing.
    class Line
    {
    public:
        Line(int nLevel, const char* pszTag, const char* pszFunction);
        ~Line();
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

        template <class T>
        Line& operator<<(const T& value)
        {
            if (m_bActive)
            {
                Stream() << value;
            }
            return *this;
        }

    private:
        int m_nLevel;
        bool m_bActive;
    };

    // Writes "BEGIN" when built enabled and "END:" with the elapsed
    // milliseconds when destroyed, both at level 4.
    class Scope
    {
    public:
        Scope(BYTE bEnable, const char* pszTag, const char* pszFunction);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_bEnabled;
        DWORD m_dwStart = 0;
        const char* m_pszTag;
        const char* m_pszFunction;
    };

    static constexpr int kLevelError = 1;
    static constexpr int kLevelScope = 4;
    static constexpr int kLevelInfo = 8;
};
