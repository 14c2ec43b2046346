#pragma once

// The small pieces Plugwatch is built from: its line logger, lock and event,
// and the string helpers of its class lists, ";"-lists and USB ids.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Plugwatch
{
// Level 1 lines go to the debugger output; level 3 lines also to the log
// back-end Tallybook ("Tallybook.so" beside the program) when it is there.
// Every line begins "Plugwatch." and the class or function name.
void Log(int level, const WCHAR* format, ...);
// Tests watch the lines (null stops); on Linux the debugger output is
// standard error when CORVANA_DEBUG_OUTPUT is set.
void SetLogObserver(std::function<void(int level, const std::u16string& line)> observer);

// A lock the thread that holds it may take again: a callback may set the
// callback or pass options from inside the delivery that holds the lock.
class CLock
{
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    int Lock();
    void Unlock();
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    HANDLE m_hMutex;
};

// An automatic-reset event, not signalled at first.
class CEvent
{
public:
    CEvent();
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    void Wait();
    void Signal();

private:
    HANDLE m_hEvent;
};

std::u16string NewGuidString();
std::u16string Upper(std::u16string_view text);
// Concatenated 38-character class GUID strings; a rest shorter than 38 is ignored.
std::vector<std::u16string> SplitClassList(std::u16string_view list);
// NUL-terminated strings one after the other, up to the first empty one.
std::vector<std::u16string> SplitMultiString(std::u16string_view list);
// Split at ";", empty parts skipped.
std::vector<std::u16string> SplitList(std::u16string_view list);
// A USB id of 1 to 4 significant hexadecimal digits (further digits to the
// left must be 0); nothing for any other text.
std::optional<std::uint16_t> ParseHexId(std::u16string_view text);
} // namespace Plugwatch
