#pragma once

// The object formats both backends know: MTP format codes with the WPD
// content type of each, and the usual extension of each.

#include "platform/base/guid.h"

#include <map>
#include <string_view>
#include <vector>

namespace platform::wpd
{
GUID ContentTypeOfFormat(const GUID& format);
// WPD_OBJECT_FORMAT_UNSPECIFIED for an extension not in the table.
GUID FormatOfExtension(std::u16string_view fileName);
// Every format the table knows, by content type (folders included).
std::map<GUID, std::vector<GUID>> DefaultFormats();
} // namespace platform::wpd
