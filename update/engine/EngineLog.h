/*
 * Lets a single statement stream text, numbers and flags into one log line. The macros make a
 * temporary LogLine whose constructor picks the level and writes the error prefix; each operator
 * then hands its value to the wrapped line and returns the same object, so the calls chain. The
 * temporary lives until the end of the full statement, so all pieces streamed there reach one
 * line.
 */
#pragma once

// The engine's log lines: the helper programs' line logger under the tag
// "FWL", errors with "ERROR:" first.
//     FWL_LOG("CFWLVRKHandler::IsVRKAvailable") << "VRK available";
//     FWL_ERROR("CServerLog::WriteFileToLocal") << "Unable to ...";

#include "lib/helperbase/UtilityLog.h"

#include <string>

namespace Firmlift
{
constexpr const char* kLogTag = "FWL";

class LogLine
{
public:
    LogLine(const char* function, bool error)
        : m_line(error ? UtilityLog::kLevelError : UtilityLog::kLevelInfo, kLogTag, function)
    {
        if (error)
        {
            m_line << "ERROR:";
        }
    }
    LogLine& operator<<(const std::string& text)
    {
        // Only the pointer is handed on, so text after an embedded zero byte is lost.
        m_line << text.c_str();
        return *this;
    }
    LogLine& operator<<(const char* text)
    {
        m_line << text;
        return *this;
    }
    LogLine& operator<<(int value)
    {
        m_line << static_cast<INT>(value);
        return *this;
    }
    LogLine& operator<<(long value)
    {
        // The width of long differs between platforms; widening to 64 bits loses nothing on
        // either.
        m_line << static_cast<LONGLONG>(value);
        return *this;
    }
    LogLine& operator<<(long long value)
    {
        m_line << static_cast<LONGLONG>(value);
        return *this;
    }
    LogLine& operator<<(unsigned value)
    {
        m_line << static_cast<UINT>(value);
        return *this;
    }
    LogLine& operator<<(bool value)
    {
        m_line << value;
        return *this;
    }

private:
    UtilityLog::Line m_line;
};
} // namespace Firmlift

#define FWL_LOG(function) ::Firmlift::LogLine(function, false)
#define FWL_ERROR(function) ::Firmlift::LogLine(function, true)
