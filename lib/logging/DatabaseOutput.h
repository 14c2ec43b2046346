#pragma once

// The database output: lines handed to the outside log-database library
// Tallybook ("Tallybook.so" in the program folder), which keeps them in
// "Log/Log.db" below the user-data folder. The account it opens the
// database with comes from [DB] User and Password ("username" and
// "marigold" unless set). Texts above 2024 characters are not stored.
// Tallybook queues each line and writes it on a thread of its own, so a line
// costs the caller, who holds the library's lock, no wait for the disk
// (2-3 microseconds); only past its queue's bound (16 MiB, some 55,000
// lines of 100 characters) does a caller wait, at the pace that thread
// stores lines (2-4 microseconds a line). The lines still queued are
// written when the output is deleted.

#include "lib/logging/BaseOutput.h"
#include "outside/Tallybook/Tallybook.h"
#include "platform/module/library.h"

namespace Ledgerline
{
class CDatabaseOutput final : public CBaseOutput
{
public:
    static constexpr std::size_t kMaxText = 2024;

    ~CDatabaseOutput() override;
    bool Init(const CSettings& settings, const std::filesystem::path& userDataFolder) override;
    void Write(Level level, const WCHAR* tag, const WCHAR* text) override;
    void Log(std::int32_t level, const WCHAR* tag, const WCHAR* text) override;
    const WCHAR* Name() const override { return u"Database Output"; }

private:
    void Store(INT code, const std::u16string& line, INT category, INT severity,
               const WCHAR* text) const;

    HMODULE m_hLibrary = nullptr;
    PFN_Tallybook_WriteLog m_pfnWriteLog = nullptr;
    PFN_Tallybook_UninitLog m_pfnUninitLog = nullptr;
};
} // namespace Ledgerline
