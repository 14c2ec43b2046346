/*
 * Scans the table in order for an exact match of both type and name. The returned view points
 * straight at the compiled-in bytes, so nothing is copied or freed.
 */
#include "phonelink/protocols/BuiltInResources.h"

std::optional<std::string_view> FindBuiltInResource(std::string_view type, std::string_view name)
{
    for (std::size_t i = 0; i < kBuiltInResourceCount; ++i)
    {
        const BuiltInResource& resource = kBuiltInResources[i];
        if (type == std::string_view(resource.pszType) &&
            name == std::string_view(resource.pszName))
        {
            return std::string_view(reinterpret_cast<const char*>(resource.pData), resource.nSize);
        }
    }
    return std::nullopt;
}
