/*
 * Maps file names to WPD formats and checks those formats against what a device reports.
 * PathFindExtension cuts the extension from a path, FindFormatByExtension turns it into a format
 * GUID, and SupportedFormats::Lookup gives the content type the device pairs with that format.
 * Lookup finds nothing until Build has run for the device.
 */
#include "lib/device/portable/ObjectFormats.h"

#include "lib/device/portable/WpdSupport.h"
#include "platform/base/case.h"
#include "platform/wpd/keys.h"

#include <array>

namespace Portawrap
{
namespace wpd = platform::wpd;

namespace
{
struct ExtensionRow
{
    std::u16string_view extension;
    WORD code; // the MTP object format
};
// The extensions are in lower case because the search compares them with a lowered string; an
// upper-case row would never match. Several may share a code, as .aif, .aiff, .aifc and .afc do.
constexpr std::array<ExtensionRow, 31> kExtensions = {{
    {u".wav", 0x3008},  {u".mp3", 0x3009},  {u".wma", 0xB901},  {u".aac", 0xB903},
    {u".flac", 0xB906}, {u".ogg", 0xB902},  {u".avi", 0x300A},  {u".mpeg", 0x300B},
    {u".mpg", 0x300B},  {u".asf", 0x300C},  {u".wmv", 0xB981},  {u".3gp", 0xB984},
    {u".mp4", 0xB982},  {u".mp2", 0xB983},  {u".bmp", 0x3804},  {u".aif", 0x3007},
    {u".aiff", 0x3007}, {u".aifc", 0x3007}, {u".afc", 0x3007},  {u".gif", 0x3807},
    {u".png", 0x380B},  {u".tif", 0x380D},  {u".tiff", 0x380D}, {u".jpg", 0x3801},
    {u".jpeg", 0x3801}, {u".jpe", 0x3801},  {u".wpl", 0xBA10},  {u".m3u", 0xBA11},
    {u".mpl", 0xBA12},  {u".asx", 0xBA13},  {u".pls", 0xBA14},
}};
} // namespace

// A later dot replaces an earlier one, and a separator or space discards it. "a.b/song.tar.mp3"
// gives ".mp3", while "a.b/song" and "song.my file" give an empty view. The result points into
// path and lives no longer than its text.
std::u16string_view PathFindExtension(std::u16string_view path)
{
    std::size_t dot = std::u16string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        const char16_t c = path[i];
        if (c == u'.')
        {
            dot = i;
        }
        else if (c == u'\\' || c == u'/' || c == u' ')
        {
            dot = std::u16string_view::npos;
        }
    }
    return dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot);
}

// On false, format is left untouched. An empty extension matches no row.
bool FindFormatByExtension(std::u16string_view extension, GUID& format)
{
    if (extension.size() > 15)
    {
        return false;
    }
    const std::u16string lowered = platform::base::ToLowerAscii(extension);
    for (const ExtensionRow& row : kExtensions)
    {
        if (row.extension == lowered)
        {
            format = wpd::MtpFormat(row.code);
            return true;
        }
    }
    return false;
}

void SupportedFormats::Build(wpd::IPortableDevice& device)
{
    // Cleared first, so if the device can't list its content types the dictionary stays empty and
    // each Lookup answers DA_E_FORMAT.
    m_formats.clear();
    std::vector<GUID> types;
    if (FAILED(device.GetSupportedContentTypes(wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE, types)))
    {
        return;
    }
    for (const GUID& type : types)
    {
        std::vector<GUID> formats;
        if (type == GUID_NULL || FAILED(device.GetSupportedFormats(type, formats)))
        {
            continue;
        }
        for (const GUID& format : formats)
        {
            wpd::KeyList keys;
            // The property list is only a test: a format whose properties can't be queried is left
            // out, and the keys are discarded.
            if (format != GUID_NULL && SUCCEEDED(device.GetSupportedFormatProperties(format, keys)))
            {
                m_formats[format] = type;
            }
        }
    }
}

DeviceResult SupportedFormats::Lookup(const GUID& format, GUID& contentType,
                                      GUID& deviceFormat) const
{
    auto it = m_formats.find(format);
    if (it == m_formats.end())
    {
        return DA_E_FORMAT;
    }
    contentType = it->second;
    deviceFormat = it->first;
    return DA_S_OK;
}
} // namespace Portawrap
