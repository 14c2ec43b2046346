#pragma once

// The session bus's frame, shared by the bus and its tests only: a header
// of fixed size and the message's name in UTF-8. One frame is one record of
// a sequenced-packet socket, so a frame never arrives in pieces.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform::msg::detail
{
struct BusFrameHeader
{
    std::uint32_t magic = 0;
    std::uint32_t nameBytes = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
};
static_assert(sizeof(BusFrameHeader) == 24);

constexpr std::uint32_t kBusFrameMagic = 0x31425643; // "CVB1"
// Atom names hold at most 255 UTF-16 units, at most three bytes each.
constexpr std::size_t kMaxBusName = 255 * 3;
constexpr std::size_t kMaxBusFrame = sizeof(BusFrameHeader) + kMaxBusName;

struct BusMessage
{
    std::string name; // UTF-8
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

inline std::string EncodeBusFrame(std::string_view name, WPARAM wParam, LPARAM lParam)
{
    BusFrameHeader header;
    header.magic = kBusFrameMagic;
    header.nameBytes = static_cast<std::uint32_t>(name.size());
    header.wParam = wParam;
    header.lParam = static_cast<std::uint64_t>(lParam);
    std::string frame(sizeof header, '\0');
    std::memcpy(frame.data(), &header, sizeof header);
    frame.append(name);
    return frame;
}

// nullopt for anything but one whole frame with a name.
inline std::optional<BusMessage> DecodeBusFrame(std::string_view frame)
{
    BusFrameHeader header;
    if (frame.size() < sizeof header || frame.size() > kMaxBusFrame)
    {
        return std::nullopt;
    }
    std::memcpy(&header, frame.data(), sizeof header);
    if (header.magic != kBusFrameMagic || header.nameBytes == 0 ||
        header.nameBytes != frame.size() - sizeof header)
    {
        return std::nullopt;
    }
    return BusMessage{std::string(frame.substr(sizeof header)), header.wParam,
                      static_cast<LPARAM>(header.lParam)};
}
} // namespace platform::msg::detail
