#pragma once

// The frame of the socket endpoints, the same in both directions: an
// endpoint byte (0 control transfer, 1 bulk transfer, 255 connection
// message), a control byte (1 for a control transfer, 0 for bulk; in a
// connection message 1 means soft disconnect, anything else connect), the
// payload length big-endian in two bytes, then the payload.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace SocketFrame
{
constexpr BYTE kControlEndpoint = 0;
constexpr BYTE kBulkEndpoint = 1;
constexpr BYTE kConnectionEndpoint = 255;
constexpr BYTE kSoftDisconnect = 1;
constexpr std::size_t kHeaderSize = 4;

struct Header
{
    BYTE endpoint = 0;
    BYTE control = 0;
    WORD length = 0;
};

inline std::vector<BYTE> Build(BYTE endpoint, BYTE control, const BYTE* payload, WORD length)
{
    std::vector<BYTE> frame{endpoint, control, static_cast<BYTE>(length >> 8),
                            static_cast<BYTE>(length & 0xFF)};
    if (payload)
    {
        frame.insert(frame.end(), payload, payload + length);
    }
    return frame;
}

inline Header Parse(const BYTE header[kHeaderSize])
{
    return {header[0], header[1], static_cast<WORD>(header[2] << 8 | header[3])};
}

// The bytes of a frame for the log: " %02lx" each, "\r\n" before every
// 64th (and before the first, when asked).
inline std::string HexDump(const BYTE* data, std::size_t length, bool breakFirst)
{
    std::string text;
    char digits[8];
    for (std::size_t i = 0; i < length; ++i)
    {
        if (i % 64 == 0 && (i != 0 || breakFirst))
        {
            text += "\r\n";
        }
        std::snprintf(digits, sizeof digits, " %02lx", static_cast<unsigned long>(data[i]));
        text += digits;
    }
    return text;
}
} // namespace SocketFrame
