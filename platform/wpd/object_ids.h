#pragma once

// The forms of object ids and derived persistent unique ids that both
// backends give: "s%X" for a storage and "o%X" for an object, with the MTP
// handle (or storage id) in upper-case hexadecimal. A derived persistent
// id is "{<storage id, 8 hex digits>}" followed by the object's path from
// the storage, each folder name after a "\" (for example
// "{00010001}\Music\a.mp3"), so it can be resolved again by walking that
// path one folder at a time; it changes when the object is renamed or moved.
// A phone's own persistent id, the 128-bit PersistentUniqueObjectIdentifier,
// is written as Windows shows it: the 16 bytes as they travel (least
// significant first) taken as a GUID in memory, in braces
// ("{0000002A-0000-0000-0000-000000000000}" for the number 42).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN
namespace platform::wpd
{
std::u16string StorageObjectId(std::uint32_t storageId);
std::u16string HandleObjectId(std::uint32_t handle);
// The number after the prefix letter; nullopt for another form.
std::optional<std::uint32_t> ParseStorageObjectId(std::u16string_view id);
std::optional<std::uint32_t> ParseHandleObjectId(std::u16string_view id);

std::u16string DerivedPersistentId(std::uint32_t storageId,
                                   const std::vector<std::u16string>& pathNames);
struct DerivedPath
{
    std::uint32_t storageId = 0;
    std::vector<std::u16string> names;
};
std::optional<DerivedPath> ParseDerivedPersistentId(std::u16string_view puid);

std::u16string OwnPersistentId(const std::array<std::uint8_t, 16>& id);
// The 16 bytes of an id in that form; none for another form.
std::optional<std::array<std::uint8_t, 16>> ParseOwnPersistentId(std::u16string_view puid);
} // namespace platform::wpd
CORVANA_PLATFORM_API_END
