#pragma once

// The maker's phones of a device tree, as Plugmate lists them.

#include "outside/Dialbridge/PhoneRecord.h"
#include "platform/device/device_tree.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

namespace Plugmate
{
// The caller's four id lists, in the facade's order.
struct Filters
{
    const WCHAR* inclusiveVid = nullptr;
    const WCHAR* exclusiveVid = nullptr;
    const WCHAR* inclusivePid = nullptr;
    const WCHAR* exclusivePid = nullptr;
};

// The ids of a list ("1a2b;3c4d;"); the last one counts with or without its ";".
std::set<std::uint16_t> ParseIds(std::u16string_view list);
// The maker's vendors: [VYX_VIDS] VID_0, VID_1, ... ("vid_1a2b") of the INI file.
std::set<std::uint16_t> MakerVendors(const std::filesystem::path& iniFile);

std::vector<PhoneRecord> ListPhones(const platform::device::DeviceTree& tree,
                                    const std::set<std::uint16_t>& makerVendors,
                                    const Filters& filters);
} // namespace Plugmate
