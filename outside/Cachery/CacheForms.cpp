/*
 * Converts paths and record fields between the forms callers hold and the forms the database
 * stores. FolderKey and RangeEnd together bound a folder's subtree for range queries, while the
 * other functions pack fixed record fields into integers, views and byte strings.
 */
#include "outside/Cachery/CacheForms.h"

#include <algorithm>
#include <cstring>

namespace Cachery
{
std::u16string FolderKey(std::u16string_view path)
{
    std::u16string key(path);
    if (key.empty() || key.back() != kPathSeparator)
    {
        key += kPathSeparator;
    }
    return key;
}

std::u16string RangeEnd(std::u16string_view folderKey)
{
    // The key must end in the separator, which is swapped for the next character: "a/b/" gives
    // "a/b0".
    std::u16string end(folderKey.substr(0, folderKey.size() - 1));
    end += static_cast<char16_t>(kPathSeparator + 1);
    return end;
}

std::u16string_view FixedView(const WCHAR (&field)[kCacheItemTextLength])
{
    const WCHAR* end = std::find(field, field + kCacheItemTextLength, WCHAR{0});
    return std::u16string_view(field, static_cast<std::size_t>(end - field));
}

INT64 JoinHalves(DWORD high, DWORD low)
{
    // Widened before shifting, since a 32-bit value cannot be shifted by 32.
    return static_cast<INT64>((static_cast<UINT64>(high) << 32) | low);
}

std::string IntegersOf(const CacheItemRecord& record)
{
    // Properties not set (most of a new tree's) take no room at all.
    if (std::all_of(std::begin(record.anIntegers), std::end(record.anIntegers),
                    [](INT32 value) { return value == -1; }))
    {
        return {};
    }
    std::string bytes(sizeof record.anIntegers, '\0');
    std::memcpy(bytes.data(), record.anIntegers, sizeof record.anIntegers);
    return bytes;
}

std::string TextsOf(const CacheItemRecord& record)
{
    if (std::all_of(std::begin(record.awszTexts), std::end(record.awszTexts),
                    [](const auto& text) { return text[0] == 0; }))
    {
        return {};
    }
    std::u16string joined;
    for (const auto& text : record.awszTexts)
    {
        // The 0 after every text, even an empty one, keeps positions: "ab" and "" take 8 bytes.
        joined += FixedView(text);
        joined += u'\0';
    }
    return std::string(reinterpret_cast<const char*>(joined.data()), joined.size() * 2);
}
} // namespace Cachery
