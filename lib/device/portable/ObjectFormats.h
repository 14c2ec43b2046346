#pragma once

// File formats: the library's table from a file's extension to its WPD
// object format, and the formats a device accepts with their content
// types (the supported-format dictionary), which decide what may be sent
// to the device. The table is constant; a dictionary is filled once when
// its device opens and read-only afterwards.

#include "lib/device/DeviceTypes.h"
#include "platform/wpd/device.h"

#include <map>
#include <string_view>

namespace Portawrap
{
// The extension of the last path component, dot included, as
// PathFindExtensionW finds it; empty when it has none.
std::u16string_view PathFindExtension(std::u16string_view path);
// The format of an extension (dot included, ASCII case ignored); false for
// one not in the table or of more than 15 characters.
bool FindFormatByExtension(std::u16string_view extension, GUID& format);

class SupportedFormats
{
public:
    // Every format of every storage content type whose properties the
    // device can name; a format under several types keeps the last.
    void Build(platform::wpd::IPortableDevice& device);
    void Clear() { m_formats.clear(); }
    // 0, or 0x7018 for a format the device did not report.
    [[nodiscard]] DeviceResult Lookup(const GUID& format, GUID& contentType,
                                      GUID& deviceFormat) const;

private:
    std::map<GUID, GUID> m_formats; // format -> content type
};
} // namespace Portawrap
