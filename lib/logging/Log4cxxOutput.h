#pragma once

// The log4cxx output: lines handed to the outside back-end Quillwork
// ("Quillwork.so" in the program folder) by (tag, text) at their level.

#include "lib/logging/BaseOutput.h"
#include "outside/Quillwork/Quillwork.h"
#include "platform/module/library.h"

#include <array>

namespace Ledgerline
{
class CLog4cxxOutput final : public CBaseOutput
{
public:
    ~CLog4cxxOutput() override;
    // Needs all six functions.
    bool Init(const CSettings& settings, const std::filesystem::path& userDataFolder) override;
    void Write(Level level, const WCHAR* tag, const WCHAR* text) override;
    const WCHAR* Name() const override { return u"Log4cxx Output"; }

private:
    HMODULE m_hLibrary = nullptr;
    std::array<PFN_Quillwork_Log, 6> m_functions{}; // by Level, Log last
};
} // namespace Ledgerline
