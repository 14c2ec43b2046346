// The framework's COM components and the server's exports.

#include "outside/HalMetaData/HalComponents.h"

#include "outside/HalMetaData/CdRip.h"
#include "outside/HalMetaData/HalMediaObjects.h"
#include "outside/HalMetaData/HalTags.h"
#include "outside/HalMetaData/HalThumbnails.h"
#include "outside/HalMetaData/MemoryStream.h"
#include "outside/Timeline/Timeline.h"
#include "platform/base/text.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/com/server_exports.h"
#include "platform/fs/paths.h"

#include <cdio/cdtext.h>
#include <cdio/track.h>
#include <cmath>
#include <optional>
#include <taglib/fileref.h>

using platform::com::InterfaceMap;
using platform::com::ObjectRoot;

namespace HalMetaData
{
namespace
{
constexpr GUID APPID_HalMetadata = MakeGuid(0x6f1c2a00, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);
constexpr GUID LIBID_HalMetadata = MakeGuid(0x6f1c2a01, 0x41d3, 0x4b0e, 0x9a57, 0x1c2d3e4f5a61);

std::string Utf8(BSTR text)
{
    return platform::base::Utf16ToUtf8(platform::com::BstrView(text));
}

// Creates an object, passes the arguments to its Set and then asks it for the interface, so a
// caller receives an object that already has its disc. When creation fails, its code is returned
// and `out` is not written.
template <class Object, class Interface, class... Arguments>
HRESULT Make(Interface** out, Arguments&&... arguments)
{
    platform::com::ComObject<Object>* object = nullptr;
    HRESULT hr = platform::com::ComObject<Object>::Create(&object);
    if (SUCCEEDED(hr))
    {
        object->Set(std::forward<Arguments>(arguments)...);
        hr = object->QueryInterface(Interface::iid, reinterpret_cast<void**>(out));
    }
    return hr;
}

// Reads embedded pictures of files through TagLib.
class CCoverArtExtractor : public ObjectRoot, public ICoverArtExtractor
{
public:
    using ComInterfaces = InterfaceMap<ICoverArtExtractor>;

    // Init and SetMode accept any value and store nothing, so GetPictureStream gives the same
    // result with or without them.
    HRESULT Init(SHORT) override { return S_OK; }
    HRESULT SetMode(LONG) override { return S_OK; }
    // A file without a picture gives S_FALSE and a null stream. That is a success code too, so
    // callers have to look at the stream and not just at SUCCEEDED. A file TagLib cannot open
    // gives E_FAIL.
    HRESULT GetPictureStream(BSTR path, IStream** stream) override
    {
        if (stream == nullptr)
        {
            return E_POINTER;
        }
        *stream = nullptr;
        // No C++ exception may cross a COM method, so the standard ones become E_FAIL here.
        try
        {
            const std::string file =
                platform::fs::PathFromWide(platform::com::BstrView(path)).string();
            // The false skips reading the audio properties, which the picture does not need.
            TagLib::FileRef tags(file.c_str(), false);
            if (tags.isNull())
            {
                return E_FAIL;
            }
            // The file object belongs to `tags`, so the picture is taken out as bytes of its own
            // while `tags` is alive.
            std::vector<unsigned char> picture = FirstPictureOf(tags.file());
            if (picture.empty())
            {
                return S_FALSE;
            }
            *stream = NewMemoryStream(std::move(picture));
            return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
        }
        catch (const std::exception&)
        {
            return E_FAIL;
        }
    }
    HRESULT GetResultPictureStream(IUnknown*, IStream** stream) override
    {
        if (stream != nullptr)
        {
            *stream = nullptr;
        }
        return S_FALSE; // lookup results carry no pictures on this system
    }
};

// A missing or empty text sets no property, so the container keeps whatever it held under that
// key.
void PutText(IPropertyContainer* into, const std::u16string& key, const char* text)
{
    if (text != nullptr && text[0] != 0)
    {
        into->SetString(key.c_str(), platform::base::Utf8ToUtf16(text).c_str());
    }
}

// Prefix of the property names: a title is stored as "QYCdRip.MetaData.Title".
const std::u16string kCdText = u"QYCdRip.MetaData.";

// One track of an open disc. It shares the disc handle, so it keeps working after the client has
// released the disc objects it came from.
class CCdRipTrackInfo : public ObjectRoot, public ICdRipTrackInfo
{
public:
    using ComInterfaces = InterfaceMap<ICdRipTrackInfo>;
    void Set(CdDisc disc, track_t track)
    {
        m_disc = std::move(disc);
        m_track = track;
    }
    HRESULT GetBlockStart(LONG* start) override
    {
        // Blocks are counted from the start of the program area, 150 less than the absolute disc
        // address, so a first track commonly starts at 0.
        return Put(start, cdio_get_track_lsn(m_disc.get(), m_track));
    }
    HRESULT GetBlockCount(LONG* count) override
    {
        // An audio disc plays 75 blocks a second: 22500 blocks last five minutes.
        return Put(count, static_cast<LONG>(cdio_get_track_sec_count(m_disc.get(), m_track)));
    }
    // The raw size of an audio block, 2352 bytes; 75 of them make the 176400 bytes of one second
    // of CD sound.
    HRESULT GetBlockSize(LONG* size) override { return Put(size, CDIO_CD_FRAMESIZE_RAW); }
    HRESULT GetMetaData(IPropertyContainer* into) override
    {
        if (into == nullptr)
        {
            return E_POINTER;
        }
        // Many discs carry no CD-Text; that is no error, and the track number is still set below.
        // The text object belongs to the disc handle and is not freed here.
        if (const cdtext_t* text = cdio_get_cdtext(m_disc.get()))
        {
            PutText(into, kCdText + u"Title", cdtext_get_const(text, CDTEXT_FIELD_TITLE, m_track));
            PutText(into, kCdText + u"Artist",
                    cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, m_track));
        }
        into->SetInt((kCdText + u"TrackNumber").c_str(), m_track);
        return S_OK;
    }

private:
    // Checks the output pointer for the three getters above. The value is an argument, so it has
    // been read from the disc before the check.
    static HRESULT Put(LONG* out, LONG value)
    {
        if (out == nullptr)
        {
            return E_POINTER;
        }
        *out = value;
        return S_OK;
    }
    CdDisc m_disc;
    track_t m_track = 0;
};

// Describes the disc as a whole and hands out its tracks, each of which gets a share of the same
// handle.
class CCdRipDiscInfo : public ObjectRoot, public ICdRipDiscInfo
{
public:
    using ComInterfaces = InterfaceMap<ICdRipDiscInfo>;
    void Set(CdDisc disc) { m_disc = std::move(disc); }
    HRESULT GetTrackCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        // libcdio's marker for an unreadable count becomes 0, which also makes GetTrackInfo refuse
        // every index.
        const track_t tracks = cdio_get_num_tracks(m_disc.get());
        *count = tracks == CDIO_INVALID_TRACK ? 0 : tracks;
        return S_OK;
    }
    // The index counts from 0, while tracks carry the disc's own numbers. On a disc whose first
    // track is 5, index 2 is track 7.
    HRESULT GetTrackInfo(LONG index, ICdRipTrackInfo** track) override
    {
        LONG count = 0;
        GetTrackCount(&count);
        // A null output is reported as E_INVALIDARG here, together with an index outside the disc.
        if (track == nullptr || index < 0 || index >= count)
        {
            return E_INVALIDARG;
        }
        return Make<CCdRipTrackInfo>(
            track, m_disc, static_cast<track_t>(cdio_get_first_track_num(m_disc.get()) + index));
    }
    HRESULT GetMetaData(IPropertyContainer* into) override
    {
        if (into == nullptr)
        {
            return E_POINTER;
        }
        if (const cdtext_t* text = cdio_get_cdtext(m_disc.get()))
        {
            // Track 0 stands for the whole disc in CD-Text, so its title is the album's name and
            // its performer the album's artist.
            PutText(into, kCdText + u"Album", cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0));
            PutText(into, kCdText + u"Artist", cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, 0));
            PutText(into, kCdText + u"Genre", cdtext_get_const(text, CDTEXT_FIELD_GENRE, 0));
        }
        return S_OK;
    }

private:
    CdDisc m_disc;
};

// The first object a client gets for a disc. It leads to the disc information and to the table of
// contents, both read from the one shared handle.
class CCdRipDiscAccess : public ObjectRoot, public ICdRipDiscAccess
{
public:
    using ComInterfaces = InterfaceMap<ICdRipDiscAccess>;
    void Set(CdDisc disc) { m_disc = std::move(disc); }
    HRESULT GetDiscInfo(ICdRipDiscInfo** info) override
    {
        return info == nullptr ? E_POINTER : Make<CCdRipDiscInfo>(info, m_disc);
    }
    // The text is empty, with S_OK, when the table of contents cannot be read. The string passes
    // to the caller, who frees it as a BSTR.
    HRESULT GetTocText(BSTR* toc) override
    {
        if (toc == nullptr)
        {
            return E_POINTER;
        }
        *toc = platform::com::AllocBstr(platform::base::Utf8ToUtf16(TocText(m_disc.get())));
        return S_OK;
    }

private:
    CdDisc m_disc;
};

class CCdRipDiscAccessFactory : public ObjectRoot, public ICdRipDiscAccessFactory
{
public:
    using ComInterfaces = InterfaceMap<ICdRipDiscAccessFactory>;
    // The two numbers are ignored; the drive text alone decides what is opened, a device or a cue
    // sheet.
    HRESULT CreateDiscAccessFromDrive(BSTR drive, LONG, LONG, ICdRipDiscAccess** access) override
    {
        if (access == nullptr)
        {
            return E_POINTER;
        }
        *access = nullptr;
        CdDisc disc = OpenDisc(Utf8(drive));
        // A drive may open although no track count can be read from it. Refusing it here means the
        // objects made afterwards start from a disc that had a count.
        if (disc == nullptr || cdio_get_num_tracks(disc.get()) == CDIO_INVALID_TRACK)
        {
            return E_FAIL;
        }
        return Make<CCdRipDiscAccess>(access, std::move(disc));
    }
};

// A timeline lasts as long as its entries together, as the transcoder
// engine renders it.
class CTimelineDuration : public ObjectRoot, public ITimelineDuration
{
public:
    using ComInterfaces = InterfaceMap<ITimelineDuration>;
    // The duration is rounded to the nearest millisecond: 12.3456 seconds give 12346. The output
    // is 0 on each failure after the pointer check. An empty path is E_INVALIDARG, and a file that
    // yields no timeline is ERROR_INVALID_DATA as an HRESULT.
    HRESULT GetDuration(BSTR path, LONGLONG* milliseconds) override
    {
        if (milliseconds == nullptr)
        {
            return E_POINTER;
        }
        *milliseconds = 0;
        if (path == nullptr || *path == 0)
        {
            return E_INVALIDARG;
        }
        const std::optional<timeline::Timeline> parsed =
            timeline::ReadFile(platform::fs::PathFromWide(platform::com::BstrView(path)));
        if (!parsed)
        {
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        *milliseconds = std::llround(parsed->Duration() * 1000.0);
        return S_OK;
    }
};

class CFileItem : public ObjectRoot, public IFileItem
{
public:
    using ComInterfaces = InterfaceMap<IFileItem>;
    // Accepts any path and keeps none, since Evaluate does not look at the item.
    HRESULT SetPath(BSTR) override { return S_OK; }
};

// The file-identification service is not reachable from this system.
class CFileLookUp : public ObjectRoot, public IFileLookUp
{
public:
    using ComInterfaces = InterfaceMap<IFileLookUp>;
    HRESULT Init(BSTR, SHORT) override { return S_OK; }
    // Clears the result before failing, so a caller that overlooks the code finds null and not a
    // stale pointer. Neither argument has to be valid; a null result pointer is tolerated.
    HRESULT Evaluate(IFileItem*, IFileLookUpResult** result) override
    {
        if (result != nullptr)
        {
            *result = nullptr;
        }
        return HAL_E_NOT_AVAILABLE;
    }
};

// The classes a client can create by class id, each with its id, program id, description and
// threading model. "Both" lets an object live in either kind of apartment, so its methods may be
// called from several threads. The disc access, disc and track objects are absent because they
// need an open disc and are made through Make.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CCoverArtExtractor>(CLSID_QYCoverArtExtractor, u"HalMetadata.CoverArt",
                                               u"Cover-art extractor", u"Both"),
    platform::com::ClassOf<CCdRipDiscAccessFactory>(CLSID_QYCdRipDiscAccessFactory,
                                                    u"HalMetadata.QYCdRipDiscAccessFactory",
                                                    u"CD access factory", u"Both"),
    platform::com::ClassOf<CTimelineDuration>(CLSID_QYTimelineDuration, u"HalMetadata.Timeline",
                                              u"Timeline duration", u"Both"),
    platform::com::ClassOf<CFileLookUp>(CLSID_QYFileLookUp, u"HalMetadata.FileLookUp",
                                        u"File identification lookup", u"Both"),
    platform::com::ClassOf<CFileItem>(CLSID_QYFileItem, u"HalMetadata.FileItem",
                                      u"File identification item", u"Both"),
    platform::com::ClassOf<CQYFramework>(CLSID_QYFramework, u"HalMetadata.Framework",
                                         u"Metadata framework", u"Both"),
    platform::com::ClassOf<CQYThumbnailService>(
        CLSID_QYThumbnailService, u"HalMetadata.ThumbnailService", u"Thumbnail service", u"Both"),
    platform::com::ClassOf<CQYProviderRegistry>(CLSID_QYProviderRegistry,
                                                u"HalMetadata.ProviderRegistry",
                                                u"URI provider registry", u"Both"),
    platform::com::ClassOf<CQYCFMediaObjectMetaDataFactory>(
        CLSID_QYCFMediaObjectMetaDataFactory, u"HalMetadata.MediaObjectMetaDataFactory",
        u"Media-object metadata factory", u"Both"),
    platform::com::ClassOf<CQYCFPropertyValueTypeRegistrySource>(
        CLSID_QYCFPropertyValueTypeRegistrySource, u"HalMetadata.PropertyValueTypeRegistrySource",
        u"Property-value type registry source", u"Both"),
};

// The interfaces by id and name. Unlike the class table, it also covers interfaces whose objects
// clients receive from other objects, such as ICdRipTrackInfo.
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {ICoverArtExtractor::iid, u"ICoverArtExtractor"},
    {ICdRipDiscAccessFactory::iid, u"ICdRipDiscAccessFactory"},
    {ICdRipDiscAccess::iid, u"ICdRipDiscAccess"},
    {ICdRipDiscInfo::iid, u"ICdRipDiscInfo"},
    {ICdRipTrackInfo::iid, u"ICdRipTrackInfo"},
    {ITimelineDuration::iid, u"ITimelineDuration"},
    {IFileLookUp::iid, u"IFileLookUp"},
    {IFileLookUpResult::iid, u"IFileLookUpResult"},
    {IFileItem::iid, u"IFileItem"},
    {IQYFramework::iid, u"IQYFramework"},
    {IQYThumbnailService::iid, u"IQYThumbnailService"},
    {IQYUriAccess::iid, u"IQYUriAccess"},
    {IQYProviderRegistry::iid, u"IQYProviderRegistry"},
    {IQYProviderRegistration::iid, u"IQYProviderRegistration"},
    {IQYCFMediaObjectMetaDataFactory::iid, u"IQYCFMediaObjectMetaDataFactory"},
    {IQYCFPropertyValueTypeRegistrySource::iid, u"IQYCFPropertyValueTypeRegistrySource"},
    {IQYCFMediaObjectMetaData::iid, u"IQYCFMediaObjectMetaData"},
    {IQYCFConstPropertyContainer::iid, u"IQYCFConstPropertyContainer"},
    {IQYCFPropertyContainer::iid, u"IQYCFPropertyContainer"},
    {IQYCFPropertyValue::iid, u"IQYCFPropertyValue"},
    {IQYCFStringPropertyValue::iid, u"IQYCFStringPropertyValue"},
    {IQYCFPropertyValueTypeInfo::iid, u"IQYCFPropertyValueTypeInfo"},
    {IQYCFPropertyValueTypeRegistry::iid, u"IQYCFPropertyValueTypeRegistry"},
    {IQYCFConstStringList::iid, u"IQYCFConstStringList"},
    {IQYCFStringList::iid, u"IQYCFStringList"},
};

// Gathers the ids, the type library's version 1.0 as two numbers, and both tables. The tables are
// constants of static lifetime, so a reference to them stays valid after the return. A version
// change has to touch the numbers and the title together.
platform::com::ServerRegistration Registration()
{
    return {
        u"HalMetadata", APPID_HalMetadata, LIBID_HalMetadata, 1, 0, u"HalMetadata 1.0 Type Library",
        kInterfaces,    kClasses};
}
} // namespace
} // namespace HalMetaData

// Stands outside the namespaces and so names Registration in full. That function has internal
// linkage, which ties this line to the same source file.
CORVANA_COM_SERVER_EXPORTS(HalMetaData::Registration())
