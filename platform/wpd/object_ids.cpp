#include "platform/wpd/object_ids.h"

#include "platform/base/format.h"

namespace platform::wpd
{
namespace
{
std::optional<std::uint32_t> ParseHex(std::u16string_view id, char16_t prefix)
{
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
    auto storage = ParseHex(std::u16string(u"s") + std::u16string(puid.substr(1, 8)), u's');
    if (!storage)
    {
        return std::nullopt;
    }
    DerivedPath path{*storage, {}};
    std::u16string_view rest = puid.substr(10);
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
} // namespace platform::wpd
