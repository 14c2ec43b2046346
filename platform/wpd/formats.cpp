/*
 * Translates between MTP format codes, WPD format GUIDs, content types and file extensions. One
 * table feeds the extension lookup, the content type lookup and the default format lists, so a new
 * row reaches all three. Folders have no row and are handled separately in code.
 */
#include "platform/wpd/formats.h"

#include "platform/base/case.h"
#include "platform/wpd/keys.h"

namespace platform::wpd
{
namespace
{
// The content pointer refers to the inline constants of keys.h, which have static storage, so rows
// stay valid for the whole program.
struct FormatRow
{
    const char16_t* extension;
    WORD code;
    const GUID* content;
};

// The usual media formats by extension; the last row catches the rest.
constexpr FormatRow kFormats[] = {
    {u".mp3", 0x3009, &WPD_CONTENT_TYPE_AUDIO},    {u".wav", 0x3008, &WPD_CONTENT_TYPE_AUDIO},
    {u".wma", 0xB901, &WPD_CONTENT_TYPE_AUDIO},    {u".aac", 0xB903, &WPD_CONTENT_TYPE_AUDIO},
    {u".ogg", 0xB902, &WPD_CONTENT_TYPE_AUDIO},    {u".flac", 0xB906, &WPD_CONTENT_TYPE_AUDIO},
    {u".mp4", 0xB982, &WPD_CONTENT_TYPE_VIDEO},    {u".3gp", 0xB984, &WPD_CONTENT_TYPE_VIDEO},
    {u".avi", 0x300A, &WPD_CONTENT_TYPE_VIDEO},    {u".wmv", 0xB981, &WPD_CONTENT_TYPE_VIDEO},
    {u".jpg", 0x3801, &WPD_CONTENT_TYPE_IMAGE},    {u".png", 0x380B, &WPD_CONTENT_TYPE_IMAGE},
    {u".bmp", 0x3804, &WPD_CONTENT_TYPE_IMAGE},    {u".gif", 0x3807, &WPD_CONTENT_TYPE_IMAGE},
    {u".m3u", 0xBA11, &WPD_CONTENT_TYPE_PLAYLIST}, {u".pls", 0xBA14, &WPD_CONTENT_TYPE_PLAYLIST},
    {u".pla", 0xBA05, &WPD_CONTENT_TYPE_PLAYLIST}, {u".alb", 0xBA03, &WPD_CONTENT_TYPE_AUDIO_ALBUM},
    {u".txt", 0x3004, &WPD_CONTENT_TYPE_DOCUMENT}, {u"", 0x3000, &WPD_CONTENT_TYPE_GENERIC_FILE},
};

} // namespace

GUID ContentTypeOfFormat(const GUID& format)
{
    // The folder format 0x3001 has no row in the table; without this test a folder would come out
    // as a generic file.
    if (format == WPD_OBJECT_FORMAT_PROPERTIES_ONLY)
    {
        return WPD_CONTENT_TYPE_FOLDER;
    }
    for (const FormatRow& row : kFormats)
    {
        if (MtpFormat(row.code) == format)
        {
            return *row.content;
        }
    }
    return WPD_CONTENT_TYPE_GENERIC_FILE;
}

GUID FormatOfExtension(std::u16string_view fileName)
{
    // Only the part from the last dot counts: "a.b.MP3" gives ".mp3". A name without a dot ends at
    // 0x3000, as does an unknown extension.
    const std::size_t dot = fileName.rfind(u'.');
    const std::u16string extension =
        dot == std::u16string_view::npos ? u"" : base::ToLowerAscii(fileName.substr(dot));
    for (const FormatRow& row : kFormats)
    {
        if (extension == row.extension)
        {
            return MtpFormat(row.code);
        }
    }
    return WPD_OBJECT_FORMAT_UNSPECIFIED;
}

std::map<GUID, std::vector<GUID>> DefaultFormats()
{
    std::map<GUID, std::vector<GUID>> formats;
    formats[WPD_CONTENT_TYPE_FOLDER].push_back(WPD_OBJECT_FORMAT_PROPERTIES_ONLY);
    for (const FormatRow& row : kFormats)
    {
        // Formats keep their table order within each content type, so audio starts with 0x3009 and
        // then 0x3008.
        formats[*row.content].push_back(MtpFormat(row.code));
    }
    return formats;
}

WORD MtpFormatCode(const GUID& format)
{
    // With Data1 cleared, the comparison checks only the base GUID's remaining fields. The low
    // half of Data1 must be zero too: 0x30090000 gives 0x3009, while 0x30090001 gives 0.
    GUID probe = format;
    probe.Data1 = 0;
    return probe == MtpFormat(0) && (format.Data1 & 0xFFFF) == 0
               ? static_cast<WORD>(format.Data1 >> 16)
               : 0;
}
} // namespace platform::wpd
