#pragma once

// The names of the temporary files and objects that copies write before
// they take their target's name. They are short whatever the target is
// called, so a target name of up to 255 bytes (the longest a file system
// takes) still has its temporary, and the same for the same target name,
// so a later copy of it finds what a killed one left.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace DeviceNames
{
// FNV-1a: stable across builds and processes, unlike std::hash.
inline std::uint64_t NameHash(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes)
    {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

inline std::string HashText(std::uint64_t hash)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
    {
        text[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
    }
    return text;
}

// ".<16 hex digits>.part-", to which the writer adds its number.
inline std::string TemporaryPrefix(const std::filesystem::path& target)
{
    return "." + HashText(NameHash(target.filename().string())) + ".part-";
}

// ".<16 hex digits>.part" for an object on a phone, hashed from the UTF-16 name.
inline std::u16string TemporaryObjectName(std::u16string_view name)
{
    const std::string text = HashText(
        NameHash(std::string_view(reinterpret_cast<const char*>(name.data()), name.size() * 2)));
    return u"." + std::u16string(text.begin(), text.end()) + u".part";
}
} // namespace DeviceNames
