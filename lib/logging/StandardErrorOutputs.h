#pragma once

// The console and debugger outputs: on this system both write to standard
// error, the console output the file's line, the debugger output its shorter
// line without time.

#include "lib/logging/BaseOutput.h"
#include "lib/logging/LineFormat.h"

#include <memory>

namespace Ledgerline
{
class CStandardErrorOutput final : public CBaseOutput
{
public:
    using LineMaker = std::u16string (*)(Level level, const WCHAR* tag, const WCHAR* text);

    CStandardErrorOutput(const WCHAR* name, LineMaker makeLine)
        : m_wszName(name), m_pfnMakeLine(makeLine)
    {
    }
    bool Init(const CSettings&, const std::filesystem::path&) override { return true; }
    void Write(Level level, const WCHAR* tag, const WCHAR* text) override
    {
        WriteToStandardError(m_pfnMakeLine(level, tag, text));
    }
    const WCHAR* Name() const override { return m_wszName; }

private:
    const WCHAR* m_wszName;
    LineMaker m_pfnMakeLine;
};

inline std::unique_ptr<CBaseOutput> MakeConsoleOutput()
{
    return std::make_unique<CStandardErrorOutput>(u"Console Output", FileLine);
}

inline std::unique_ptr<CBaseOutput> MakeDebugViewOutput()
{
    return std::make_unique<CStandardErrorOutput>(u"DebugView Output", DebuggerLine);
}
} // namespace Ledgerline
