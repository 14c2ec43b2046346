/*
 * Builds device broadcast records as byte buffers and reads them back. Each builder writes the
 * length of its buffer into the head, and each reader checks type and size against that head
 * before touching other fields, answering nullopt when they do not fit. GUIDs go in as text and
 * come out as upper-case text, so a round trip may change their case.
 */
#include "lib/device/monitor/Broadcast.h"

#include "platform/base/case.h"

#include <cstring>

namespace Plugwatch
{
namespace
{
// Copies no more than the record holds; bytes of a longer buffer beyond it stay zero.
template <typename T>
std::vector<std::uint8_t> Bytes(const T& record, std::size_t size)
{
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), &record, std::min(size, sizeof record));
    return out;
}

// Text that does not parse gives an all-zero GUID and no error.
GUID GuidOf(const std::u16string& text)
{
    return platform::base::ParseGuid(std::u16string_view(text)).value_or(GUID{});
}
} // namespace

std::vector<std::uint8_t> MakeInterfaceHeader(const std::u16string& classGuid,
                                              const std::u16string& name)
{
    // Two bytes per character plus 30 for the fixed part and the terminating zero, so a name of 10
    // characters gives 50. A result above kMaxHeader gives an empty buffer, which callers must
    // check for.
    const std::size_t size = 2 * name.size() + 30;
    if (size > kMaxHeader)
    {
        return {};
    }
    BroadcastInterface record{};
    record.head = {static_cast<std::int32_t>(size), DBT_DEVTYP_DEVICEINTERFACE, 0};
    record.classGuid = GuidOf(classGuid);
    std::vector<std::uint8_t> out = Bytes(record, size);
    // The name is written straight into the buffer, as it may be longer than the record's own
    // field. The extra character is the terminating zero.
    std::memcpy(out.data() + offsetof(BroadcastInterface, name), name.c_str(),
                2 * (name.size() + 1));
    return out;
}

std::vector<std::uint8_t> MakeVolumeHeader(std::uint32_t unitMask)
{
    BroadcastVolume record{};
    record.head = {static_cast<std::int32_t>(sizeof record), DBT_DEVTYP_VOLUME, 0};
    record.unitMask = unitMask;
    return Bytes(record, sizeof record);
}

std::vector<std::uint8_t> MakeHandleHeader(std::int64_t notification,
                                           const std::u16string& eventGuid)
{
    BroadcastHandle record{};
    record.head = {static_cast<std::int32_t>(sizeof record), DBT_DEVTYP_HANDLE, 0};
    record.notification = notification;
    record.eventGuid = GuidOf(eventGuid);
    record.nameOffset = -1;
    return Bytes(record, sizeof record);
}

// The header must be followed by as many readable bytes as its size field says.
std::optional<InterfaceParts> ReadInterfaceHeader(const BroadcastHeader* header)
{
    const std::size_t fixed = offsetof(BroadcastInterface, name);
    if (!header || header->deviceType != DBT_DEVTYP_DEVICEINTERFACE ||
        header->size < static_cast<int>(fixed) ||
        static_cast<std::size_t>(header->size) > kMaxHeader)
    {
        return std::nullopt;
    }
    const auto* record = reinterpret_cast<const BroadcastInterface*>(header);
    // Whole characters that fit after the fixed part; an odd last byte is dropped. The loop ends
    // at this bound even if the name has no terminating zero.
    const std::size_t room = (static_cast<std::size_t>(header->size) - fixed) / 2;
    std::u16string name;
    for (std::size_t i = 0; i < room; ++i)
    {
        WCHAR c;
        std::memcpy(&c, reinterpret_cast<const std::uint8_t*>(record) + fixed + 2 * i, 2);
        if (c == 0)
        {
            break;
        }
        name += c;
    }
    GUID guid;
    std::memcpy(&guid, &record->classGuid, sizeof guid);
    return InterfaceParts{platform::base::ToUpper(platform::base::GuidToString(guid)), name};
}

std::optional<std::uint32_t> ReadVolumeHeader(const BroadcastHeader* header)
{
    // A record may end right after the unit mask, as the flags are not read.
    if (!header || header->deviceType != DBT_DEVTYP_VOLUME ||
        header->size < static_cast<int>(offsetof(BroadcastVolume, flags)))
    {
        return std::nullopt;
    }
    std::uint32_t mask;
    std::memcpy(&mask,
                reinterpret_cast<const std::uint8_t*>(header) + offsetof(BroadcastVolume, unitMask),
                4);
    return mask;
}

std::optional<std::u16string> ReadHandleEvent(const BroadcastHeader* header,
                                              std::int64_t* notification)
{
    if (!header || header->deviceType != DBT_DEVTYP_HANDLE ||
        header->size < static_cast<int>(offsetof(BroadcastHandle, nameOffset)))
    {
        return std::nullopt;
    }
    // Just the part before nameOffset is required and copied. The rest of this local record stays
    // unset and must not be read.
    BroadcastHandle record;
    std::memcpy(&record, header, offsetof(BroadcastHandle, nameOffset));
    if (notification)
    {
        *notification = record.notification;
    }
    return platform::base::ToUpper(platform::base::GuidToString(record.eventGuid));
}
} // namespace Plugwatch
