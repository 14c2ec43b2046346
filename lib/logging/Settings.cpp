#include "lib/logging/Settings.h"

#include "platform/config/profile.h"
#include "platform/fs/paths.h"

#include <vector>

namespace Ledgerline
{
CSettings::CSettings()
    : m_file(platform::fs::ProgramFolder() / platform::fs::PathFromWide(kFileName))
{
}

std::u16string CSettings::Read(const WCHAR* section, const WCHAR* key,
                               const WCHAR* defaultValue) const
{
    const std::u16string file = platform::fs::WideFromPath(m_file);
    // The profile call cuts a value to the buffer; a value that filled it is
    // read again with more room.
    for (DWORD size = 256;; size *= 2)
    {
        std::vector<char16_t> buffer(size);
        const DWORD length = platform::config::GetPrivateProfileString(
            section, key, defaultValue, buffer.data(), size, file.c_str());
        if (length + 1 < size || size >= (1u << 20))
        {
            return std::u16string(buffer.data(), length);
        }
    }
}
} // namespace Ledgerline
