/*
 * Fills a record for one CD track from an XML file in the cache folder. GetMetadata cuts the query
 * out of the URI, takes the drive, track number and file name from it, loads that file, finds the
 * disc by drive and then the track by number. A URI that cannot be split is an error, whereas a
 * file, disc or track that is not found leaves the record as it came in and still returns S_OK.
 */
#include "lib/metadata/CDMetadata.h"

#include "lib/common/TextHelpers.h"
#include "lib/common/UrlHelpers.h"
#include "lib/common/XmlPathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <tinyxml2.h>

namespace
{
// An absent element and one without text both give an empty string; parent must not be null.
std::u16string ElementText(tinyxml2::XMLElement* parent, const char* name)
{
    tinyxml2::XMLElement* element = parent->FirstChildElement(name);
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text == nullptr ? std::u16string() : platform::base::Utf8ToUtf16(text);
}
} // namespace

CCDMetadata::CCDMetadata(const WCHAR* cacheFolder)
    : m_strCacheFolder(cacheFolder == nullptr ? u"" : cacheFolder)
{
}

HRESULT CCDMetadata::GetMetadata(const DeviceFileContext*, const WCHAR* path,
                                 MetadataRecord* record, GeneralStreamInfo*, ImageStreamInfo*,
                                 AudioStreamList*, VideoStreamList*)
{
    if (m_strCacheFolder.empty())
    {
        return E_INVALIDARG;
    }
    std::u16string scheme;
    std::u16string rest;
    std::u16string query;
    std::u16string trailer;
    std::u16string key;
    std::u16string value;
    if (record == nullptr || !SplitAtFirst(u"//", scheme, path, rest) ||
        !SplitAtFirst(u"?|*|", query, rest.c_str(), trailer) || query.empty())
    {
        return E_FAIL;
    }
    SplitAtFirst(u"=", key, trailer.c_str(), value); // the trailer is not used further
    std::u16string drive;
    std::u16string guid;
    INT trackNumber = 0;
    std::size_t start = 0;
    // The last pair ends at the size, which puts start one past it and ends the loop: in "A=1&B=2"
    // start goes 0, 4, 8. Parts without "=" are skipped, and of a repeated name the last one
    // counts.
    while (start <= query.size())
    {
        const std::size_t end = std::min(query.find(u'&', start), query.size());
        const std::u16string pair = query.substr(start, end - start);
        std::u16string name;
        std::u16string text;
        if (SplitAtFirst(u"=", name, pair.c_str(), text))
        {
            if (name == u"Driver")
            {
                drive = text;
            }
            else if (name == u"TrackNumber")
            {
                trackNumber = StringToLong(text.c_str());
            }
            else if (name == u"GUID")
            {
                guid = text;
            }
        }
        start = end + 1;
    }
    // No separator is added, so the cache folder must end with one.
    const std::u16string file = m_strCacheFolder + guid + u".xml";
    if (file.size() >= MAX_PATH)
    {
        return S_OK;
    }
    tinyxml2::XMLDocument document;
    if (document.LoadFile(platform::base::Utf16ToUtf8(file).c_str()) != tinyxml2::XML_SUCCESS)
    {
        return S_OK;
    }
    tinyxml2::XMLElement* disc = FindXmlNodeByPath(&document, "/CDS/CD");
    for (; disc != nullptr; disc = disc->NextSiblingElement("CD"))
    {
        if (!platform::base::EqualsNoCase(ElementText(disc, "DriverName"), drive))
        {
            continue;
        }
        tinyxml2::XMLElement* tracks = disc->FirstChildElement("Tracks");
        if (tracks == nullptr)
        {
            continue;
        }
        for (tinyxml2::XMLElement* track = tracks->FirstChildElement("Track"); track != nullptr;
             track = track->NextSiblingElement("Track"))
        {
            if (StringToLong(ElementText(track, "TrackNumber").c_str()) != trackNumber)
            {
                continue;
            }
            platform::base::CopyToBuffer(record->title, 260, ElementText(track, "Title"));
            platform::base::CopyToBuffer(record->artist, 260, ElementText(track, "Artist"));
            platform::base::CopyToBuffer(record->album, 260, ElementText(track, "Album"));
            platform::base::CopyToBuffer(record->genre, 64, ElementText(track, "Genre"));
            record->canEditing = 0;
            record->mediaType = 2;
            record->isDRM = 0;
            // Track 3 without a title becomes "Track03".
            if (record->title[0] == 0)
            {
                platform::base::FormatToBuffer(record->title, 260, u"Track%02d", trackNumber);
            }
            return S_OK;
        }
        // Only the first disc that matches the drive and has a track list is searched.
        break;
    }
    return S_OK;
}
