/*
 * Decides whether a scanned object is wanted, by its kind and then, for files, by its extension.
 * Folders skip the extension filter, and an object without a content type or original file name
 * never matches.
 */
#include "lib/device/portable/ObjectScan.h"

#include "lib/device/portable/ObjectFormats.h"
#include "platform/base/case.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

CScanMatcher::CScanMatcher(std::int32_t flags, std::u16string_view filter)
    : m_flags(flags), m_filter(platform::base::ToLower(filter))
{
}

bool CScanMatcher::Match(const wpd::ValueSet& values) const
{
    const auto content = values.Guid(wpd::WPD_OBJECT_CONTENT_TYPE);
    const auto name = values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME);
    if (!content || *content == GUID_NULL || !name)
    {
        return false;
    }
    if (*content == wpd::WPD_CONTENT_TYPE_FOLDER)
    {
        return m_flags == kFolders || m_flags == kBoth;
    }
    if (m_flags != kFiles && m_flags != kBoth)
    {
        return false;
    }
    const std::u16string extension = platform::base::ToLower(PathFindExtension(*name));
    // This is a substring search: the filter ".mp3.wma" accepts ".wma". An empty extension is
    // found in any filter, so files without one pass.
    return m_filter.empty() || m_filter.find(extension) != std::u16string::npos;
}
} // namespace Portawrap
