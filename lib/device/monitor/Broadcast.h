#pragma once

// The notification headers handlers receive, in the layout of Windows'
// DEV_BROADCAST records: a device interface (type 5: class GUID and
// interface path), a volume (type 2: the drive letters' unit mask) or a
// device handle (type 6: the event's GUID).

#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Plugwatch
{
constexpr std::int32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr std::int32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr std::int32_t DBT_CUSTOMEVENT = 0x8006;
constexpr std::int32_t DBT_DEVTYP_VOLUME = 2;
constexpr std::int32_t DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr std::int32_t DBT_DEVTYP_HANDLE = 6;
constexpr std::size_t kMaxHeader = 4096;

#pragma pack(push, 1)
struct BroadcastHeader
{
    std::int32_t size;
    std::int32_t deviceType;
    std::int32_t reserved;
};
struct BroadcastInterface
{
    BroadcastHeader head;
    GUID classGuid;
    WCHAR name[1];
};
struct BroadcastVolume
{
    BroadcastHeader head;
    std::uint32_t unitMask;
    std::uint16_t flags;
};
struct BroadcastHandle
{
    BroadcastHeader head;
    std::int64_t handle;
    std::int64_t notification;
    GUID eventGuid;
    std::int32_t nameOffset;
};
#pragma pack(pop)

// The bytes of a header; empty when a name does not fit in 4096 bytes.
std::vector<std::uint8_t> MakeInterfaceHeader(const std::u16string& classGuid,
                                              const std::u16string& name);
std::vector<std::uint8_t> MakeVolumeHeader(std::uint32_t unitMask);
std::vector<std::uint8_t> MakeHandleHeader(std::int64_t notification,
                                           const std::u16string& eventGuid);

// The parts of a received header, each checked against its size.
struct InterfaceParts
{
    std::u16string classGuid; // upper-cased, braces
    std::u16string name;
};
std::optional<InterfaceParts> ReadInterfaceHeader(const BroadcastHeader* header);
std::optional<std::uint32_t> ReadVolumeHeader(const BroadcastHeader* header);
std::optional<std::u16string> ReadHandleEvent(const BroadcastHeader* header,
                                              std::int64_t* notification);
} // namespace Plugwatch
