#pragma once

// The core's log: every line of the library (and of the command protocols
// that share it) comes through LogCoreMessage, is kept only when all bits
// of its level are in the mask, and goes either to a client's log window
// (sent synchronously, one record at a time, never while the logging lock
// is held) or to the dated file "VYX_Core.log" in the user's state folder.
// The level is tested before a line is formatted, so lines below the mask
// cost next to nothing. Nothing is logged until [CORE_LOGGING] Level (or
// VYXSetCoreLogging) sets a mask; changed settings go back to "VYX.ini"
// (the user's own, see CoreIni.h) when the logger is deleted. A file that cannot be opened loses
// the line and is tried again with the next one.

#include "phonelink/core/FileUtil.h"
#include "phonelink/core/VYX.h"

#include <atomic>
#include <memory>
#include <string>

class CVYXMessageLogger
{
public:
    virtual ~CVYXMessageLogger();

    static CVYXMessageLogger* GetInstance();
    // Creates the logger when there is none, sets its window (none clears
    // it) and reads the settings again.
    static bool CreateInstance(HWND logWnd);
    static void DeleteInstance();
    // Whether a line of that level would be kept (creating the logger).
    static bool IsLevelLogged(int level);
    // Keeps or drops the line and delivers it.
    static void LogLine(WORD deviceId, int level, int category, const std::string& text);

    void SetLoggerHandle(HWND window);
    void SetCoreLogging(const VYXCoreLoggingSettings* settings);

    // The file line without its time, for tests of the layout.
    static std::string FormatLine(const char* clock, DWORD threadId, WORD deviceId, int level,
                                  int category, const std::string& text);

private:
    CVYXMessageLogger() = default;
    void ReadSettings();
    bool Keeps(int level) const { return (level & m_nLevel) == level; }
    void WriteToFile(WORD deviceId, int level, int category, const std::string& text);

    std::atomic<HWND> m_hLogWnd{nullptr};
    std::atomic<int> m_nFlush{1};
    std::atomic<int> m_nLevel{0};
    std::unique_ptr<CVYXFileUtil> m_pFile;
};
