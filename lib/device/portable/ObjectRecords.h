#pragma once

// An object's properties as the library's records carry them: the file
// record of scans, searches and lookups (DeviceFileInfo), and the object
// record of scans and playlists (WpdObjectRecord).

#include "lib/device/DeviceTypes.h"
#include "platform/wpd/values.h"

#include <cstdint>
#include <string>

namespace Portawrap
{
struct WpdObjectRecord
{
    std::u16string objectId;
    std::u16string puid;
    std::u16string parentId;
    std::u16string fileName;
    std::u16string name;
    std::uint64_t size = 0;
    GUID content{};
    GUID format{};
};

WpdObjectRecord RecordOf(const platform::wpd::ValueSet& values);
void FillFileInfo(const platform::wpd::ValueSet& values, DeviceFileInfo& info);
} // namespace Portawrap
