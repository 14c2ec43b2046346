/*
 * Writes storage numbers, object handles and persistent ids as text and reads them back. Each form
 * has a writer and a parser that undoes it, and the parsers answer nullopt for text of another
 * form, so callers can try one form after the other. The short ids and the storage part of a
 * derived id share one hexadecimal parser.
 */
#include "platform/wpd/object_ids.h"

#include "platform/base/format.h"
#include "platform/base/guid.h"

namespace platform::wpd
{
namespace
{
std::optional<std::uint32_t> ParseHex(std::u16string_view id, char16_t prefix)
{
    // One prefix letter and one to eight digits, so the value fits 32 bits and cannot overflow.
    // Lower-case digits and leading zeros pass too, so "o2a" and "o02A" both give 42; compare the
    // numbers, not the texts.
    if (id.size() < 2 || id.size() > 9 || id[0] != prefix)
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char16_t c : id.substr(1))
    {
        int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                             : -1;
        if (digit < 0)
        {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}
} // namespace

std::u16string StorageObjectId(std::uint32_t storageId)
{
    return base::Format(u"s%X", storageId);
}

std::u16string HandleObjectId(std::uint32_t handle)
{
    return base::Format(u"o%X", handle);
}

std::optional<std::uint32_t> ParseStorageObjectId(std::u16string_view id)
{
    return ParseHex(id, u's');
}

std::optional<std::uint32_t> ParseHandleObjectId(std::u16string_view id)
{
    return ParseHex(id, u'o');
}

// The names are joined as they are, so they must not be empty or contain a backslash, at which the
// parser splits.
std::u16string DerivedPersistentId(std::uint32_t storageId,
                                   const std::vector<std::u16string>& pathNames)
{
    std::u16string puid = base::Format(u"{%08X}", storageId);
    for (const std::u16string& name : pathNames)
    {
        puid += u'\\';
        puid += name;
    }
    return puid;
}

std::optional<DerivedPath> ParseDerivedPersistentId(std::u16string_view puid)
{
    if (puid.size() < 10 || puid[0] != u'{' || puid[9] != u'}')
    {
        return std::nullopt;
    }
    // The eight digits get an "s" in front so that ParseHex can check and convert them.
    auto storage = ParseHex(std::u16string(u"s") + std::u16string(puid.substr(1, 8)), u's');
    if (!storage)
    {
        return std::nullopt;
    }
    DerivedPath path{*storage, {}};
    std::u16string_view rest = puid.substr(10);
    // Takes one name a turn: "\Music\a.mp3" gives "Music" and leaves "\a.mp3", which gives "a.mp3"
    // and leaves nothing. Nothing after the brace means the storage itself; a doubled or trailing
    // backslash makes an empty name and fails.
    while (!rest.empty())
    {
        if (rest[0] != u'\\')
        {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        const std::size_t end = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, end);
        if (name.empty())
        {
            return std::nullopt;
        }
        path.names.emplace_back(name);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end);
    }
    return path;
}

std::u16string OwnPersistentId(const std::array<std::uint8_t, 16>& id)
{
    GUID guid{};
    // The top byte is cast before its shift, because 0x80 or more shifted by 24 would not fit a
    // signed int. Bytes 01 02 03 04 give 0x04030201.
    guid.Data1 = static_cast<std::uint32_t>(id[0] | id[1] << 8 | id[2] << 16) |
                 static_cast<std::uint32_t>(id[3]) << 24;
    guid.Data2 = static_cast<std::uint16_t>(id[4] | id[5] << 8);
    guid.Data3 = static_cast<std::uint16_t>(id[6] | id[7] << 8);
    for (std::size_t i = 0; i < 8; ++i)
    {
        guid.Data4[i] = id[8 + i];
    }
    return base::GuidToString(guid);
}

std::optional<std::array<std::uint8_t, 16>> ParseOwnPersistentId(std::u16string_view puid)
{
    const std::optional<GUID> guid = base::ParseGuid(puid);
    if (!guid)
    {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> id{};
    for (int i = 0; i < 4; ++i)
    {
        // Takes the lowest byte first, the reverse of OwnPersistentId: 0x04030201 gives 01 02 03
        // 04.
        id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(guid->Data1 >> (8 * i));
    }
    id[4] = static_cast<std::uint8_t>(guid->Data2);
    id[5] = static_cast<std::uint8_t>(guid->Data2 >> 8);
    id[6] = static_cast<std::uint8_t>(guid->Data3);
    id[7] = static_cast<std::uint8_t>(guid->Data3 >> 8);
    for (std::size_t i = 0; i < 8; ++i)
    {
        id[8 + i] = guid->Data4[i];
    }
    return id;
}
} // namespace platform::wpd
