#pragma once

// The registry store's data: a tree of keys with typed values, and its
// text form on disk.
//
// Key names compare case-insensitively and keep the case they were created
// with; subkeys enumerate in name order, values in the order they were
// first set. A value is its type and raw bytes, exactly as RegSetValueEx
// received them (a REG_SZ holds UTF-16LE with its terminator).
//
// The file is UTF-8 text: a header line, then for every key "[path]"
// (hive names first, components joined by '\') followed by its values as
// "\"name\"=type:hexbytes". '%', quotes, brackets and control characters in
// names are written as %XX.

#include "platform/base/wintypes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::config
{
struct RegistryValue
{
    DWORD type = 0;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

// Values are found through an index by folded name, so setting or finding
// one costs the same in a key of thousands as in a key of ten.
struct CRegistryKey
{
    using ValueList = std::vector<std::pair<std::u16string, RegistryValue>>;

    std::u16string name;
    std::map<std::u16string, std::unique_ptr<CRegistryKey>> subkeys; // by folded name

    CRegistryKey* Find(std::u16string_view child) const;
    CRegistryKey& Add(std::u16string_view child);
    bool Remove(std::u16string_view child);
    // The values in the order they were first set.
    const ValueList& Values() const { return m_values; }
    // The value of a name (case-insensitive); null when missing.
    const RegistryValue* Value(std::u16string_view valueName) const;
    void SetValue(std::u16string_view valueName, RegistryValue value);
    bool RemoveValue(std::u16string_view valueName);
    void ClearValues();

private:
    ValueList m_values;
    std::unordered_map<std::u16string, std::size_t> m_valueIndex; // folded name -> position
};

// The hives' roots, by hive name ("HKEY_LOCAL_MACHINE", ...).
using RegistryRoots = std::map<std::u16string, CRegistryKey>;

std::string SerializeRegistry(const RegistryRoots& roots);
// nullopt when the text is not a registry file of ours.
std::optional<RegistryRoots> ParseRegistry(std::string_view text);
} // namespace platform::config
