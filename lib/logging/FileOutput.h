#pragma once

// The file output: UTF-16 lines (little endian, no byte-order mark) appended
// to the log file, which is opened and closed for every line so that it is
// complete after each one and can be read or moved at any time. Every line
// is written under an advisory lock on the file, so lines of several
// processes never mix; a line waits for another process's line instead of
// being lost. A file above MaxFileSize (kilobytes) is moved to the name with
// ".1" at start, replacing the older one, so a file grows past the limit
// while the program runs. A line that cannot be written is lost.

#include "lib/logging/BaseOutput.h"

#include <cstdint>
#include <filesystem>

namespace Ledgerline
{
class CFileOutput final : public CBaseOutput
{
public:
    explicit CFileOutput(bool serviceMode) : m_bServiceMode(serviceMode) {}

    bool Init(const CSettings& settings, const std::filesystem::path& userDataFolder) override;
    void Write(Level level, const WCHAR* tag, const WCHAR* text) override;
    const WCHAR* Name() const override { return u"File Output"; }

    const std::filesystem::path& Path() const { return m_path; }
    std::uint64_t MaxFileSize() const { return m_ulMaxFileSize; }

    // MaxFileSize's value: its leading decimal digits as kilobytes, 0 (no
    // limit) when it has none; a unit letter after them is ignored.
    static std::uint64_t ParseMaxFileSize(std::u16string_view value);

private:
    void RotateWhenFull() const;

    bool m_bServiceMode;
    std::filesystem::path m_path;      // empty: no file (service mode without a path)
    std::uint64_t m_ulMaxFileSize = 0; // bytes; 0 = no limit
};
} // namespace Ledgerline
