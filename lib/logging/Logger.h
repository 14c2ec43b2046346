#pragma once

// A logger of one tag: its level, its copy of the manager's outputs and the
// manager's database output, fixed when it is made. All of it is used under
// the library's lock. A logger retired by Ledgerline_Uninit stays in memory
// until the process ends and writes nothing, so callers that still hold it
// are safe.

#include "lib/logging/BaseOutput.h"
#include "platform/logging/ledgerline.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace Ledgerline
{
class CLoggerManager;

class CLogger final : public ILogger
{
public:
    CLogger(CLoggerManager* manager, std::u16string tag, std::int32_t level,
            std::vector<CBaseOutput*> outputs, CBaseOutput* database);
    ~CLogger() override;

    void Debug(const WCHAR* format, ...) override;
    void Info(const WCHAR* format, ...) override;
    void Warn(const WCHAR* format, ...) override;
    void Error(const WCHAR* format, ...) override;
    void Fatal(const WCHAR* format, ...) override;
    std::int32_t GetLogLevel() override;
    void Log(std::int32_t level, const WCHAR* format, ...) override;
    LONG Release() override;

    void AddRef();
    // Cuts the logger off its manager and outputs; it writes nothing after.
    void Retire();
    const std::u16string& Tag() const { return m_wszTag; }

private:
    void WriteV(Level level, const WCHAR* format, va_list args);
    void WriteText(Level level, const WCHAR* text);

    CLoggerManager* m_pManager;
    std::u16string m_wszTag;
    LONG m_lReferences = 1;
    std::int32_t m_nLevel;
    std::vector<CBaseOutput*> m_outputs;
    CBaseOutput* m_pDatabase;
};
} // namespace Ledgerline
