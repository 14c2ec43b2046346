/*
 * Finds the album-art picture of an audio-CD URI in two steps through the cache folder: the URI's
 * GUID names an XML document, and the entry for the URI's drive in that document names the
 * picture. S_OK alone does not mean a picture was found; when the GUID or document is unusable,
 * both outputs stay as the caller set them.
 */
#include "lib/plugins/thumbnails/CDThumbnail.h"

#include "lib/common/PathHelpers.h"
#include "lib/common/UrlHelpers.h"
#include "lib/common/XmlPathHelpers.h"
#include "lib/plugins/thumbnails/PinviewLog.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <tinyxml2.h>

namespace
{
constexpr std::u16string_view kCDRipScheme = u"CDRipPlaylist://";

// Applied to the GUID from the URI and the picture name from the document, as both are joined to
// the cache folder: "../x" is refused for its slash.
bool IsPlainName(const std::u16string& name)
{
    return !name.empty() && name.find(u'/') == std::u16string::npos && name != u"." &&
           name != u"..";
}

// A missing element and one without text both give an empty string; the parent must not be null.
std::u16string ChildText(tinyxml2::XMLElement* parent, const char* name)
{
    tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text == nullptr ? std::u16string() : platform::base::Utf8ToUtf16(text);
}
} // namespace

bool IsCDRipUri(const WCHAR* path)
{
    // The scheme may stand anywhere in the path, not just at its start, and its case must match.
    return path != nullptr && std::u16string_view(path).find(kCDRipScheme) != std::u16string::npos;
}

CCDThumbnail::CCDThumbnail(const WCHAR* baseFolder)
{
    // "/data" and "/data/" both give "/data/ThumbCache/". A null or empty base leaves the folder
    // empty, which GetThumbFile refuses.
    if (baseFolder != nullptr && baseFolder[0] != 0)
    {
        m_strCacheFolder = baseFolder;
        if (m_strCacheFolder.back() != u'/')
        {
            m_strCacheFolder += u'/';
        }
        m_strCacheFolder += u"ThumbCache/";
    }
}

HRESULT CCDThumbnail::GetThumbFile(const SourceInfo*, const WCHAR* path, INT, INT, INT* sourceCode,
                                   WCHAR* thumbPath)
{
    if (path == nullptr || sourceCode == nullptr || thumbPath == nullptr ||
        m_strCacheFolder.empty())
    {
        return E_INVALIDARG;
    }
    std::u16string scheme;
    std::u16string rest;
    std::u16string parameters;
    std::u16string tail;
    if (!SplitAtFirst(u"//", scheme, path, rest))
    {
        return E_FAIL;
    }
    // Anything after the separator is dropped: "Driver=E:&GUID=ab?|*|x" leaves
    // "Driver=E:&GUID=ab". Without a separator the whole rest is parameters.
    if (!SplitAtFirst(u"?|*|", parameters, rest.c_str(), tail))
    {
        parameters = rest;
    }
    if (parameters.empty())
    {
        return E_FAIL;
    }
    std::u16string drive;
    std::u16string guid;
    for (std::size_t start = 0; start <= parameters.size();)
    {
        // The last piece has no "&" after it, so the end is capped at the length. For the 17
        // characters of "Driver=E:&GUID=ab" the ends are 9 and 17, and start then becomes 18,
        // which stops the loop.
        const std::size_t end = std::min(parameters.find(u'&', start), parameters.size());
        std::u16string name;
        std::u16string value;
        if (SplitAtFirst(u"=", name, parameters.substr(start, end - start).c_str(), value))
        {
            if (name == u"Driver")
            {
                drive = value;
            }
            else if (name == u"GUID")
            {
                guid = value;
            }
        }
        start = end + 1;
    }
    if (!IsPlainName(guid))
    {
        return S_OK;
    }
    tinyxml2::XMLDocument document;
    const std::string file = platform::base::Utf16ToUtf8(m_strCacheFolder + guid + u".xml");
    if (document.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS)
    {
        return S_OK;
    }
    std::u16string albumArt;
    for (tinyxml2::XMLElement* disc = FindXmlNodeByPath(&document, "/CDS/CD"); disc != nullptr;
         disc = disc->NextSiblingElement("CD"))
    {
        // An entry for the drive without an AlbumArt element is passed over, so it does not wipe a
        // name found earlier.
        if (platform::base::EqualsNoCase(ChildText(disc, "DriverName"), drive) &&
            disc->FirstChildElement("AlbumArt") != nullptr)
        {
            albumArt = ChildText(disc, "AlbumArt"); // a later entry overrides an earlier one
        }
    }
    const std::u16string picture = m_strCacheFolder + albumArt + u".jpg";
    // With no matching entry the name is empty, and the first test stops before the disk is
    // touched. The source code is set only once the path has been copied.
    if (IsPlainName(albumArt) && IsFileExist(picture.c_str()) &&
        platform::base::CopyWhole(thumbPath, MAX_PATH, picture))
    {
        *sourceCode = 3;
        if (PinviewLogsDebug())
        {
            PinviewLogger()->Debug(u"CDID(%s)", path);
            PinviewLogger()->Debug(u"CDThumbnail(%s)", picture.c_str());
        }
    }
    return S_OK;
}
