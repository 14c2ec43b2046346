// Audio CD metadata of the metadata manager: the discs of a list of drives
// are read through the CD components into one CD metadata file.

#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "lib/metadata/AutoClasses.h"
#include "lib/metadata/RecordFields.h"
#include "lib/metadata/Tagwell.h"
#include "lib/metadata/TagwellLog.h"
#include "outside/Discwise/Discwise.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <tinyxml2.h>

namespace
{
using HalMetaData::CPropertyContainerImpl;

// Releases a COM pointer at the end of the scope.
template <class T>
struct Held
{
    // Takes over the reference that a creating call returns and adds none of its own. Calls that
    // want a void** get Out(), typed ones get &p. Fill it only once, since a second interface
    // would overwrite the first without releasing it.
    T* p = nullptr;
    ~Held()
    {
        if (p != nullptr)
        {
            p->Release();
        }
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// The text goes in as an argument of a fixed format, so a percent sign in a drive name or a title
// is not read as a format directive. Without a logger the call does nothing.
void Log(bool error, const std::u16string& text)
{
    if (Ledgerline::ILogger* logger = TagwellLogger())
    {
        if (error)
        {
            logger->Error(u"%s", text.c_str());
        }
        else
        {
            logger->Info(u"%s", text.c_str());
        }
    }
}

// The result of GetString is not passed on. ReadDiscInfo takes an empty text to mean that the
// value is absent, as it does for a track's artist.
std::u16string TextOf(CPropertyContainerImpl* container, const WCHAR* key)
{
    CStringReceiver text;
    container->GetString(key, &text);
    return text.Text();
}

// Values of the disc as a whole. Album, genre and year go to every track, while the artist only
// stands in for a track that names none.
struct DiscText
{
    std::u16string album;
    std::u16string artist;
    std::u16string genre;
    INT year = 0;
};

// The lookup's keys ("QYDS.MetaData.", the artist as "Creator") or the
// disc's own CD text ("QYCdRip.MetaData.", the artist as "Artist").
struct TextKeys
{
    // A full key is the prefix followed by a name: the artist is "QYDS.MetaData.Creator" in one
    // set and "QYCdRip.MetaData.Artist" in the other.
    const WCHAR* prefix;
    const WCHAR* artist;
};
constexpr TextKeys kLookupKeys{u"QYDS.MetaData.", u"Creator"};
constexpr TextKeys kCdTextKeys{u"QYCdRip.MetaData.", u"Artist"};

// The keys must be those of the source that filled the container. The year is returned as found;
// ReadDiscInfo checks its range when it fills the tracks.
DiscText ReadDiscText(CPropertyContainerImpl* container, const TextKeys& keys)
{
    const auto key = [&keys](const char16_t* name) { return std::u16string(keys.prefix) + name; };
    DiscText text;
    text.album = TextOf(container, key(u"Album").c_str());
    text.artist = TextOf(container, key(keys.artist).c_str());
    text.genre = TextOf(container, key(u"Genre").c_str());
    text.year = container->GetInt(key(u"ProductionYear").c_str());
    return text;
}

void AddText(tinyxml2::XMLElement* parent, const char* name, const std::u16string& text)
{
    // tinyxml2 copies the text into the document, so the temporary UTF-8 string may end with this
    // statement, and it escapes markup characters when printing.
    parent->InsertNewChildElement(name)->SetText(platform::base::Utf16ToUtf8(text).c_str());
}

void AddNumber(tinyxml2::XMLElement* parent, const char* name, INT value)
{
    parent->InsertNewChildElement(name)->SetText(value);
}

// Adds one disc to the document: its own values first, then a list with one element per track.
// albumArt is the GUID of the cached image, not a path. Each element is written even when its
// value is empty, so all discs have the same layout.
void WriteCDElement(tinyxml2::XMLElement* root, const std::u16string& drive,
                    const std::u16string& toc, const std::u16string& album,
                    const std::u16string& albumArt, const std::vector<CDTrackInfo>& tracks)
{
    tinyxml2::XMLElement* disc = root->InsertNewChildElement("CD");
    AddText(disc, "TOC", toc);
    AddText(disc, "DriverName", drive);
    AddText(disc, "Album", album);
    AddText(disc, "AlbumArt", albumArt);
    tinyxml2::XMLElement* list = disc->InsertNewChildElement("Tracks");
    for (const CDTrackInfo& track : tracks)
    {
        tinyxml2::XMLElement* element = list->InsertNewChildElement("Track");
        AddNumber(element, "TrackNumber", track.trackNumber);
        AddText(element, "Title", track.title);
        AddText(element, "Artist", track.artist);
        AddText(element, "Album", track.album);
        AddText(element, "Genre", track.genre);
        AddNumber(element, "Year", track.year);
        AddNumber(element, "BlockStart", track.blockStart);
        AddNumber(element, "BlockCount", track.blockCount);
        AddNumber(element, "BlockSize", track.blockSize);
    }
}
} // namespace

// Opens the drive, picks the source of the texts and then fills one entry per track. A track that
// cannot be opened or measured only ends the list: the call still returns TRUE with the tracks
// before it. A cancel ends the list in the same way, so the caller has to test the flag itself.
// The outputs are filled step by step and count only when TRUE is returned.
BOOL CTagwell::ReadDiscInfo(const std::u16string& drive, std::u16string& toc, std::u16string& album,
                            std::u16string& albumArtGuid, std::vector<CDTrackInfo>& tracks)
{
    using platform::com::CoCreateInstance;
    Held<ICdRipDiscAccessFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_QYCdRipDiscAccessFactory, nullptr, CLSCTX_ALL,
                                ICdRipDiscAccessFactory::iid, factory.Out())))
    {
        Log(true, u"pDiscAccessFactory.CoCreateInstance(__uuidof(QYCdRipDiscAccessFactory) Failed");
        return FALSE;
    }
    Held<IDiscwiseCdId> lookup;
    if (FAILED(CoCreateInstance(CLSID_DiscwiseCdId, nullptr, CLSCTX_ALL, IDiscwiseCdId::iid,
                                lookup.Out())))
    {
        Log(true, u"pLookUp.CoCreateInstance(__uuidof(DiscwiseCdId)) Failed");
        return FALSE;
    }
    // No companion component exists on this system.
    if (FAILED(lookup.p->Init(-1, nullptr, nullptr)))
    {
        Log(true, u"pLookUp->Init(VARIANT_TRUE, NULL, NULL) Failed ");
        return FALSE;
    }
    // A drive is named by its device or by the cue sheet of a disc image.
    platform::com::Bstr driveName(drive);
    Held<ICdRipDiscAccess> access;
    // A success code without an object is refused as well, since the pointer is used right below.
    if (FAILED(factory.p->CreateDiscAccessFromDrive(driveName.Get(), 2, 0, &access.p)) ||
        access.p == nullptr)
    {
        Log(true, platform::base::Format(
                      u"pDiscAccessFactory->CreateDiscAccessFromDrive(%s) Failed", drive.c_str()));
        return FALSE;
    }
    Held<ICdRipDiscInfo> info;
    if (FAILED(access.p->GetDiscInfo(&info.p)) || info.p == nullptr)
    {
        Log(true, u"pDiscAccess->GetDiscInfo(&pDiscInfo) Failed");
        return FALSE;
    }
    LONG trackCount = 0;
    if (FAILED(info.p->GetTrackCount(&trackCount)))
    {
        Log(true, u"pDiscInfo->GetTrackCount(&lTrackCount) Failed");
        return FALSE;
    }
    platform::com::Bstr discId;
    // Neither this call nor the lookup has to succeed. If no result object comes back, the texts
    // are read from the disc itself. The ID is also what the caller writes as the TOC.
    lookup.p->GetDiscId(driveName.Get(), discId.Receive());
    toc = discId.View();
    Held<IDiscwiseResult> result;
    lookup.p->Lookup(discId.Get(), &result.p);
    CContainerRef<CPropertyContainerImpl> discText(CPropertyContainerImpl::Create());
    if (discText.Get() == nullptr)
    {
        return FALSE;
    }
    DiscText disc;
    if (result.p != nullptr)
    {
        // The cover is optional: without an extractor, a picture or a cached file the GUID stays
        // empty and the texts are read all the same. That is why hr is not looked at afterwards.
        if (ICoverArtExtractor* extractor = CoverArtExtractor())
        {
            Held<IStream> picture;
            HRESULT hr = S_OK;
            if (extractor->GetResultPictureStream(result.p, &picture.p) == S_OK &&
                picture.p != nullptr)
            {
                albumArtGuid = CacheImage(picture.p, &hr);
            }
        }
        result.p->GetDiscMetaData(discText.Get());
        disc = ReadDiscText(discText.Get(), kLookupKeys);
    }
    else
    {
        if (FAILED(info.p->GetMetaData(discText.Get())))
        {
            Log(false, u"the disc has no CD-Text");
        }
        // The disc's own text is the fallback. A disc without any is not an error: it is logged as
        // information and the tracks are still listed.
        disc = ReadDiscText(discText.Get(), kCdTextKeys);
    }
    album = disc.album;
    for (LONG i = 0; i < trackCount && !m_bCancelled; ++i)
    {
        // The entry is added first and filled in place; both failure branches below take it off
        // again, so no half-filled track stays in the list. The reference holds only for this
        // pass, because the next emplace_back may move the entries.
        CDTrackInfo& track = tracks.emplace_back(CDTrackInfo{});
        Held<ICdRipTrackInfo> trackInfo;
        if (FAILED(info.p->GetTrackInfo(i, &trackInfo.p)) || trackInfo.p == nullptr)
        {
            tracks.pop_back();
            break;
        }
        LONG start = 0;
        LONG count = 0;
        LONG size = 0;
        if (FAILED(trackInfo.p->GetBlockStart(&start)) ||
            FAILED(trackInfo.p->GetBlockCount(&count)) || FAILED(trackInfo.p->GetBlockSize(&size)))
        {
            tracks.pop_back();
            break;
        }
        track.blockStart = start;
        track.blockCount = count;
        track.blockSize = size;
        // Years from 1601 to 4000 are kept and others become 1901: 1999 stays, while a disc
        // without a year, read as 0, gets 1901.
        track.year = disc.year >= 1601 && disc.year <= 4000 ? disc.year : 1901;
        CContainerRef<CPropertyContainerImpl> trackText(CPropertyContainerImpl::Create());
        if (trackText.Get() == nullptr)
        {
            return FALSE;
        }
        // The choice follows result.p, as for the disc, so keys and container come from the same
        // source.
        const TextKeys& keys = result.p != nullptr ? kLookupKeys : kCdTextKeys;
        if (result.p != nullptr)
        {
            result.p->GetTrackMetaData(i, trackText.Get());
        }
        else
        {
            if (FAILED(trackInfo.p->GetMetaData(trackText.Get())))
            {
                Log(false, u"a track has no CD-Text");
            }
            // This loop only logs the pairs the track carries. Nothing below depends on it, so a
            // pair that cannot be read is skipped.
            for (INT k = 0; k < trackText->GetCount(); ++k)
            {
                CStringReceiver name;
                CStringReceiver text;
                if (FAILED(trackText->GetKeyAt(k, &name)) ||
                    FAILED(trackText->GetValueTextAt(k, &text)))
                {
                    continue;
                }
                Log(false, name.Text());
                Log(false, text.Text());
            }
        }
        const std::u16string key = keys.prefix;
        const std::u16string artistKey = key + keys.artist;
        Put(track.title, TextOf(trackText.Get(), (key + u"Title").c_str()));
        const std::u16string artist = TextOf(trackText.Get(), artistKey.c_str());
        // On a compilation each track can name its own artist; the disc's artist is used only
        // where the track's is empty.
        Put(track.artist, artist.empty() ? disc.artist : artist);
        Put(track.album, disc.album);
        Put(track.genre, disc.genre);
        const std::u16string numberKey = key + u"TrackNumber";
        // A number the source supplies wins. Otherwise the position is used, counted from 1, so
        // index 0 becomes track 1.
        track.trackNumber = trackText->HasProperty(numberKey.c_str())
                                ? trackText->GetInt(numberKey.c_str())
                                : static_cast<INT>(i) + 1;
    }
    return TRUE;
}

// Reads the listed drives one after another into a single document and writes it once at the end.
// One readable drive is enough for success; drives that fail are left out. A disc without tracks
// counts as read but adds no element, so the file can hold an empty list. xmlPath needs room for
// MAX_PATH characters.
HRESULT CTagwell::GetCDMetadata(const WCHAR* driveNames, WCHAR* xmlPath)
{
    if (driveNames == nullptr || driveNames[0] == 0 || xmlPath == nullptr)
    {
        return E_INVALIDARG;
    }
    Log(false, platform::base::Format(u"GetCDMetadata, DriverName(%s)", driveNames));
    const std::u16string file = m_strCacheFolder + NewGuidText() + u".xml";
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
    tinyxml2::XMLElement* root = document.NewElement("CDS");
    document.InsertEndChild(root);
    const std::u16string list(driveNames,
                              std::min<std::size_t>(platform::base::WideLength(driveNames), 259));
    int succeeded = 0;
    std::size_t start = 0;
    while (start < list.size() && !m_bCancelled)
    {
        // Names are separated by spaces or semicolons. For "D: ;E:" the first pass takes "D:" and
        // moves to 3, the second finds an empty name there and skips it, and the third starts at
        // 4, finds no separator and takes "E:" up to the end.
        const std::size_t end = std::min(list.find_first_of(u" ;", start), list.size());
        const std::u16string drive = list.substr(start, end - start);
        start = end + 1;
        if (drive.empty())
        {
            continue;
        }
        // Declared inside the loop because ReadDiscInfo appends to the tracks and may leave the
        // album art untouched; otherwise one disc's values would show up in the next.
        std::u16string toc;
        std::u16string album;
        std::u16string albumArt;
        std::vector<CDTrackInfo> tracks;
        if (ReadDiscInfo(drive, toc, album, albumArt, tracks))
        {
            ++succeeded;
            if (!tracks.empty())
            {
                WriteCDElement(root, drive, toc, album, albumArt, tracks);
            }
        }
    }
    // After a cancel nothing is written, even if some discs were already read.
    if (succeeded > 0 && !m_bCancelled)
    {
        tinyxml2::XMLPrinter printer;
        document.Print(&printer);
        // The folder must be there before the write. The result is not tested, as a missing folder
        // makes the write itself fail.
        CreateFolderTree(m_strCacheFolder.c_str());
        // CStrSize counts the closing zero, and the 1 taken off keeps it out of the file.
        if (!platform::fs::WriteFileAtomically(
                platform::fs::PathFromWide(file),
                std::string_view(printer.CStr(), printer.CStrSize() - 1)))
        {
            // Setting the count back to 0 turns the failed write into E_FAIL at the return.
            succeeded = 0;
        }
        else if (!platform::base::CopyWhole(xmlPath, MAX_PATH, file))
        {
            succeeded = 0; // a path the caller's buffer cannot hold whole
        }
    }
    Log(false, platform::base::Format(u"GetCDMetadata, XMLPath(%s)", xmlPath));
    // The flag is tested again, so a cancel that arrives during the write is still reported as a
    // failure.
    return succeeded > 0 && !m_bCancelled ? S_OK : E_FAIL;
}
