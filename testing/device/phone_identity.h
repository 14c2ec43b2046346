#pragma once

// Test support: what the simulated phone tells about itself on its
// test-command interface, in the legacy platform's packets: VERSION (the
// software version, the AP flex version or the boot version, by the
// selector in its support data) and RDELEM (the IMEI block and the flex
// version element). A responder for TestCommandPhone; other requests get
// no reply.

#include "testing/device/test_command_phone.h"

#include <optional>
#include <string>
#include <vector>

namespace corvana::testing
{
struct PhoneIdentity
{
    // IMEI 490154203237518: the digits 4,9,0,1,5,4,2,0,3,2,3,7,5,1 and
    // their check digit.
    std::vector<BYTE> imeiBlock = {0x08, 0x4A, 0x09, 0x51, 0x24, 0x30, 0x32, 0x57, 0x01};
    std::string flexVersion = "FLX_PRI_US_01";
    std::string softwareVersion = "R4.2";
    std::string apFlex = "AP7";
    std::vector<BYTE> bootVersion = {0x12, 0x34};
};

inline std::optional<std::vector<BYTE>> IdentityReply(const std::vector<BYTE>& request,
                                                      const PhoneIdentity& identity = {})
{
    constexpr int kVersion = 0x018;
    constexpr int kReadElement = 0x020;
    if (request.size() < 8)
    {
        return std::nullopt;
    }
    const int opcode = (request[2] & 0x0F) << 8 | request[3];
    const std::vector<BYTE> support(request.begin() + 8, request.end());
    // Every answer starts with the command's own status byte (0: done).
    std::vector<BYTE> data{0};
    if (opcode == kVersion && !support.empty())
    {
        if (support[0] == 0x12)
        {
            data = identity.bootVersion;
        }
        else
        {
            const std::string& text =
                support[0] == 0xFF ? identity.softwareVersion : identity.apFlex;
            data.insert(data.end(), text.begin(), text.end());
        }
    }
    else if (opcode == kReadElement && support.size() >= 8)
    {
        const int element = support[0] << 8 | support[1];
        const std::size_t length = static_cast<std::size_t>(support[6] << 8 | support[7]);
        if (element == 4)
        {
            data.insert(data.end(), identity.imeiBlock.begin(), identity.imeiBlock.end());
        }
        else if (element == 383)
        {
            data.insert(data.end(), identity.flexVersion.begin(), identity.flexVersion.end());
            data.resize(1 + length);
        }
        else
        {
            return std::nullopt;
        }
    }
    else
    {
        return std::nullopt;
    }
    return LegacyReply(request, data);
}
} // namespace corvana::testing
