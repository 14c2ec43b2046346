#pragma once

// "Ledgerline.ini" in the program folder, read value by value: later changes
// to the file reach whatever is read after them.

#include "platform/base/wintypes.h"

#include <filesystem>
#include <string>

namespace Ledgerline
{
class CSettings
{
public:
    static constexpr const WCHAR* kFileName = u"Ledgerline.ini";

    // The INI file beside the program.
    CSettings();
    explicit CSettings(std::filesystem::path file) : m_file(std::move(file)) {}

    // The value, or the default when the section or key is missing.
    std::u16string Read(const WCHAR* section, const WCHAR* key,
                        const WCHAR* defaultValue = u"") const;
    const std::filesystem::path& File() const { return m_file; }

private:
    std::filesystem::path m_file;
};
} // namespace Ledgerline
