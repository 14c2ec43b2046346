/*
 * Reads the tags of an ASF or MP3 file into a flat list of WmAttribute values, then works through
 * that list. ReadAttributes chooses the format, and both formats deliver the same Windows Media
 * names, so the code behind it need not know which one was read. ReadWmAttributes applies the list
 * to a record in order, which lets a later attribute replace an earlier one of the same name.
 * ReadCollectionIDFromFile searches the same list for a single GUID and touches no record.
 */
#include "lib/metadata/AudioMetadata.h"

#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <cstring>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <vector>

namespace
{
// The true asks TagLib for UTF-8; without it to8Bit gives Latin-1, and characters beyond that set
// would be lost before the conversion.
std::u16string Utf16(const TagLib::String& text)
{
    return platform::base::Utf8ToUtf16(text.to8Bit(true));
}

// N is deduced from the array itself, so the limit is the size of the field being filled; a plain
// pointer does not compile here.
template <std::size_t N>
void OneLine(WCHAR (&field)[N], const std::u16string& text)
{
    CopyAsOneLine(text.c_str(), static_cast<int>(N), field);
}

// The attributes of an ASF file: its content description and every
// extended attribute, as the format stores them.
std::vector<WmAttribute> AsfAttributes(TagLib::ASF::File& file)
{
    std::vector<WmAttribute> attributes;
    TagLib::ASF::Tag* tag = file.tag();
    // TagLib keeps the title and author of the content description apart from the attribute map,
    // so they are added by hand. Empty ones are left out, which keeps them from blanking a field
    // of the record.
    const auto text = [&attributes](const char16_t* name, const TagLib::String& value)
    {
        if (!value.isEmpty())
        {
            attributes.push_back({name, WmAttribute::String, Utf16(value), 0, {}});
        }
    };
    text(u"Title", tag->title());
    text(u"Author", tag->artist());
    for (const auto& [name, list] : tag->attributeListMap())
    {
        // One name may carry several values. Each becomes an entry of its own, in file order.
        for (const TagLib::ASF::Attribute& value : list)
        {
            WmAttribute attribute{Utf16(name), WmAttribute::String, {}, 0, {}};
            switch (value.type())
            {
            case TagLib::ASF::Attribute::UnicodeType:
                attribute.text = Utf16(value.toString());
                break;
            case TagLib::ASF::Attribute::DWordType:
                attribute.type = WmAttribute::Dword;
                attribute.number = value.toUInt();
                break;
            case TagLib::ASF::Attribute::QWordType:
                attribute.type = WmAttribute::Qword;
                attribute.number = value.toULongLong();
                break;
            case TagLib::ASF::Attribute::GuidType:
            {
                attribute.type = WmAttribute::Guid;
                const TagLib::ByteVector bytes = value.toByteVector();
                // The copy below takes exactly 16 bytes. For another length, continue leaves the
                // switch and moves on to the next value, so nothing is pushed.
                if (bytes.size() != 16)
                {
                    continue;
                }
                std::memcpy(attribute.guid, bytes.data(), 16);
                break;
            }
            // Kinds that WmAttribute cannot hold, such as Bool, Word and Bytes, are dropped.
            default:
                continue;
            }
            attributes.push_back(attribute);
        }
    }
    // Appended after the file's own attributes, so this duration is applied last and prevails over
    // a stored attribute of that name.
    if (const TagLib::ASF::Properties* properties = file.audioProperties())
    {
        // Milliseconds become units of 100 ns: 215500 ms gives 2155000000. The cast comes before
        // the multiplication because that product no longer fits a 32-bit int.
        attributes.push_back({u"Duration",
                              WmAttribute::Qword,
                              {},
                              static_cast<UINT64>(properties->lengthInMilliseconds()) * 10000,
                              {}});
    }
    return attributes;
}

// The same names for an MP3 file's ID3 tags.
std::vector<WmAttribute> MpegAttributes(TagLib::MPEG::File& file)
{
    // Pairs TagLib's property names with the Windows Media names that ApplyWmAttribute knows. A
    // new row has an effect on the record only if its name is handled there.
    static const struct
    {
        const char* property;
        const char16_t* name;
    } kNames[] = {{"TITLE", u"Title"},
                  {"ARTIST", u"Author"},
                  {"ALBUM", u"WM/AlbumTitle"},
                  {"ALBUMARTIST", u"WM/AlbumArtist"},
                  {"GENRE", u"WM/Genre"},
                  {"SUBTITLE", u"WM/SubTitle"},
                  {"ORIGINALDATE", u"WM/OriginalReleaseTime"},
                  {"DATE", u"WM/Year"},
                  {"TRACKNUMBER", u"WM/TrackNumber"}};
    std::vector<WmAttribute> attributes;
    const TagLib::PropertyMap properties = file.properties();
    for (const auto& known : kNames)
    {
        const auto found = properties.find(known.property);
        if (found != properties.end() && !found->second.isEmpty())
        {
            // Only the first value of a property is taken, whereas AsfAttributes passes on each
            // one.
            attributes.push_back(
                {known.name, WmAttribute::String, Utf16(found->second.front()), 0, {}});
        }
    }
    if (const TagLib::MPEG::Properties* audio = file.audioProperties())
    {
        attributes.push_back({u"Duration",
                              WmAttribute::Qword,
                              {},
                              static_cast<UINT64>(audio->lengthInMilliseconds()) * 10000,
                              {}});
    }
    return attributes;
}

// False when the file is no Windows Media or MP3 file that can be read.
bool ReadAttributes(const WCHAR* path, std::vector<WmAttribute>& attributes)
{
    if (path == nullptr || path[0] == 0)
    {
        return false;
    }
    // Held in a named variable because c_str() points into it while both file objects are opened.
    const std::string file = platform::fs::PathFromWide(path).string();
    TagLib::ASF::File asf(file.c_str());
    if (asf.isValid() && asf.tag() != nullptr)
    {
        attributes = AsfAttributes(asf);
        return true;
    }
    TagLib::MPEG::File mpeg(file.c_str());
    // Being able to open a file does not show that it holds MPEG audio, so a sample rate above
    // zero is required as well.
    if (mpeg.isValid() && mpeg.audioProperties() != nullptr &&
        mpeg.audioProperties()->sampleRate() > 0)
    {
        attributes = MpegAttributes(mpeg);
        return true;
    }
    return false;
}

// The bytes are copied into a GUID rather than cast, since a BYTE array need not have the
// alignment a GUID needs.
std::u16string GuidText(const BYTE (&bytes)[16])
{
    GUID guid{};
    std::memcpy(&guid, bytes, sizeof(guid)); // stored little-endian, as GUID is laid out here
    return platform::base::GuidToString(guid);
}
} // namespace

void ApplyWmAttribute(const WmAttribute& attribute, MetadataRecord* record)
{
    record->version = MEDIA_RECORD_VERSION;
    record->mediaType = 2;
    const auto is = [&attribute](const char16_t* name)
    { return platform::base::EqualsAsciiNoCase(attribute.name, name); };
    if (is(u"Title"))
    {
        OneLine(record->title, attribute.text);
    }
    else if (is(u"Author"))
    {
        OneLine(record->artist, attribute.text);
    }
    else if (is(u"WM/AlbumTitle"))
    {
        OneLine(record->album, attribute.text);
    }
    else if (is(u"WM/AlbumArtist"))
    {
        OneLine(record->albumArtist, attribute.text);
    }
    else if (is(u"WM/Genre"))
    {
        OneLine(record->genre, attribute.text);
    }
    else if (is(u"WM/SubTitle"))
    {
        OneLine(record->description, attribute.text);
    }
    else if (is(u"WM/OriginalReleaseTime"))
    {
        OneLine(record->releaseDate, attribute.text);
    }
    else if (is(u"WM/Year"))
    {
        WCHAR scratch[64] = {};
        platform::base::CopyToBuffer(scratch, 64, attribute.text);
        record->productYear = StringToLong(scratch);
    }
    else if (is(u"WM/TrackNumber"))
    {
        // The number comes as a Dword or as text, the latter being what MpegAttributes delivers.
        // With another type the record keeps its track number.
        if (attribute.type == WmAttribute::Dword)
        {
            record->trackNumber = static_cast<INT>(attribute.number);
        }
        else if (attribute.type == WmAttribute::String)
        {
            record->trackNumber = StringToLong(attribute.text.c_str());
        }
    }
    else if (is(u"WM/WMCollectionID") && attribute.type == WmAttribute::Guid)
    {
        platform::base::CopyToBuffer(record->collectionID, 64, GuidText(attribute.guid));
    }
    else if (is(u"Duration") && attribute.type == WmAttribute::Qword)
    {
        // The integer division drops the fraction: 2155000000 gives 215 seconds here and 215.5 in
        // durationPrecise.
        record->duration = static_cast<INT>(attribute.number / 10000000);
        record->durationPrecise = static_cast<double>(attribute.number) / 10000000.0;
    }
}

BOOL ReadWmAttributes(const WCHAR* path, MetadataRecord* record)
{
    std::vector<WmAttribute> attributes;
    // The record is checked first, so a null one fails without opening the file. On failure the
    // record is left as it was.
    if (record == nullptr || !ReadAttributes(path, attributes))
    {
        return FALSE;
    }
    for (const WmAttribute& attribute : attributes)
    {
        ApplyWmAttribute(attribute, record);
    }
    return TRUE;
}

// Only ASF files can succeed, because MpegAttributes produces no Guid entries. If several IDs fit,
// the last one stands.
BOOL ReadCollectionIDFromFile(const WCHAR* path, WCHAR* text, int size)
{
    std::vector<WmAttribute> attributes;
    if (text == nullptr || size <= 0 || !ReadAttributes(path, attributes))
    {
        return FALSE;
    }
    BOOL found = FALSE;
    for (const WmAttribute& attribute : attributes)
    {
        if (attribute.type == WmAttribute::Guid &&
            platform::base::EqualsAsciiNoCase(attribute.name, u"WM/WMCollectionID"))
        {
            // A GUID cut to the buffer would name another collection: one
            // that does not fit is passed over.
            const std::u16string id = GuidText(attribute.guid);
            // Strictly less, to leave room for the terminating zero: braced text of 38 characters
            // needs a size of at least 39.
            if (id.size() < static_cast<std::size_t>(size) &&
                platform::base::CopyWhole(text, static_cast<std::size_t>(size), id))
            {
                found = TRUE;
            }
        }
    }
    return found;
}

// Only the path and the record are used; the stream structures and lists stay as the caller passed
// them.
HRESULT CAudioMetadata::GetMetadata(const DeviceFileContext*, const WCHAR* path,
                                    MetadataRecord* record, GeneralStreamInfo*, ImageStreamInfo*,
                                    AudioStreamList*, VideoStreamList*)
{
    return ReadWmAttributes(path, record) ? S_OK : E_FAIL;
}
