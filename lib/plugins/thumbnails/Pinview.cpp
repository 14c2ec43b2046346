/*
 * Turns a source file into a cached thumbnail file. The main path, GetThumbFile into
 * MakeThumbFile, builds a key from the source's name, last-write time and size, looks it up in the
 * store, and on a miss has a maker produce a picture stream that SaveStream writes under the same
 * key. SelectThumbnailMaker leaves the source's class in m_nSourceClass for later steps, so calls
 * on one manager must not overlap. Init must succeed before the cache is used, since the store is
 * dereferenced without a test. CD rip URIs and iTunes artwork files take routes of their own.
 */
#include "lib/plugins/thumbnails/Pinview.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/MetadataSchema.h"
#include "lib/metadata/PinnedLibrary.h"
#include "lib/plugins/filestream/BaseStream.h"
#include "lib/plugins/thumbnails/CDThumbnail.h"
#include "lib/plugins/thumbnails/PhotoThumbnail.h"
#include "lib/plugins/thumbnails/PinviewLog.h"
#include "lib/plugins/thumbnails/PluginThumbnail.h"
#include "lib/plugins/thumbnails/WQMThumbnail.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/stream_objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace
{
constexpr INT kBox = 200;
constexpr INT kModePicture = 2;
constexpr INT kModeHead = 6;
constexpr ULONG kArtworkScan = 4096;

enum SourceClass : INT
{
    kClassPicture = 1,
    kClassOther = 2,
    kClassDocument = 3,
};

// Lets a unique_ptr own one COM reference: it is given back through Release, not delete, on every
// way out of a function.
struct StreamRelease
{
    void operator()(IStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

void LogError(const WCHAR* text)
{
    if (PinviewLogger() != nullptr)
    {
        PinviewLogger()->Error(u"%s", text);
    }
}

template <typename... Arguments>
void LogDebug(const WCHAR* format, Arguments... arguments)
{
    // The logger is used below without a null test, so PinviewLogsDebug() must answer false while
    // there is no logger.
    if (PinviewLogsDebug())
    {
        PinviewLogger()->Debug(format, arguments...);
    }
}

// A null source or kind 0 means a file of the PC: the block then carries neither source nor kind,
// only the path.
CardsiftOpenBlock OpenBlockOf(const SourceInfo* source, const WCHAR* path)
{
    const bool device = source != nullptr && source->kind != 0;
    return MakeOpenBlock(path, device ? source : nullptr, device ? source->kind : 0);
}

// A file of one plug-in for the length of one question.
class CPluginInstance
{
public:
    // The destroy function is looked up first and the file opened only if it exists, so whatever
    // is opened can be closed. A missing plug-in or function, or a failed create, leaves File()
    // null, which callers must test.
    CPluginInstance(HMODULE plugin, const CardsiftOpenBlock& block)
        : m_pDestroy(platform::module::GetProc<PFN_NCardsift_Destroy>(plugin, "NCardsift_Destroy"))
    {
        const auto create =
            platform::module::GetProc<PFN_NCardsift_Create>(plugin, "NCardsift_Create");
        if (plugin != nullptr && create != nullptr && m_pDestroy != nullptr)
        {
            m_hFile = create(&block);
        }
    }
    ~CPluginInstance()
    {
        if (m_hFile != nullptr)
        {
            m_pDestroy(m_hFile);
        }
    }
    CPluginInstance(const CPluginInstance&) = delete;
    CPluginInstance& operator=(const CPluginInstance&) = delete;

    NCARDSIFT_HANDLE File() const { return m_hFile; }

private:
    PFN_NCardsift_Destroy m_pDestroy;
    NCARDSIFT_HANDLE m_hFile = nullptr;
};

// The count is compared before the bytes, so a short read never matches on the zeros that fill the
// rest of a buffer.
bool StartsWith(const BYTE* bytes, ULONG count, std::initializer_list<BYTE> signature)
{
    return count >= signature.size() && std::equal(signature.begin(), signature.end(), bytes);
}
} // namespace

const WCHAR* PictureExtensionOf(IStream* stream, UINT64 offset)
{
    BYTE head[8] = {};
    ULONG read = 0;
    // The second seek undoes the read, so that whoever stores the picture next starts at its first
    // byte. A seek that fails either time counts as no picture.
    if (stream == nullptr ||
        stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr) != S_OK ||
        FAILED(stream->Read(head, sizeof(head), &read)) ||
        stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr) != S_OK)
    {
        return nullptr;
    }
    if (StartsWith(head, read, {0xFF, 0xD8, 0xFF}))
    {
        return u".jpg";
    }
    if (StartsWith(head, read, {0x89, 'P', 'N', 'G'}))
    {
        return u".png";
    }
    if (StartsWith(head, read, {'G', 'I', 'F', '8'}))
    {
        return u".gif";
    }
    if (StartsWith(head, read, {'B', 'M'}))
    {
        return u".bmp";
    }
    // TIFF files come in two byte orders, and the number 42 after the order mark is stored
    // accordingly.
    if (StartsWith(head, read, {'I', 'I', 0x2A, 0}) || StartsWith(head, read, {'M', 'M', 0, 0x2A}))
    {
        return u".tif";
    }
    return nullptr;
}

CPinview::CPinview() = default;

CPinview::~CPinview()
{
    Uninit();
}

// Loads only what is not loaded yet and needs both plug-ins. If one is missing, the other stays
// loaded until Uninit frees it.
bool CPinview::LoadPlugin()
{
    if (m_hDevicePlugin == nullptr)
    {
        m_hDevicePlugin = LoadPinnedLibrary(u"Cardsift_wpd.Dll");
    }
    if (m_hPCPlugin == nullptr)
    {
        m_hPCPlugin = LoadPinnedLibrary(u"Cardsift_win.Dll");
    }
    return m_hDevicePlugin != nullptr && m_hPCPlugin != nullptr;
}

// Takes ownership of a fresh maker and hands it back only if its Init succeeds; otherwise the
// maker is destroyed here and the caller's member becomes null. A null maker, from a failed
// nothrow allocation, is treated alike. A null failure text means the failure goes unlogged.
template <typename Maker>
std::unique_ptr<Maker> Started(std::unique_ptr<Maker> maker, const WCHAR* failure)
{
    if (maker != nullptr && maker->Init())
    {
        return maker;
    }
    if (failure != nullptr)
    {
        LogError(failure);
    }
    return nullptr;
}

// Only the base folder, the two plug-ins and the store are required. A maker that does not start
// is left null and the manager runs without it, so each use of a maker has to allow for null.
// After a false return, parts already started stay until Uninit or the destructor.
bool CPinview::Init(const WCHAR* baseFolder)
{
    Uninit();
    if (baseFolder == nullptr || baseFolder[0] == 0)
    {
        return false;
    }
    if (!LoadPlugin())
    {
        LogError(u"[Pinview.dll] LoadPlugin Failed");
        return false;
    }
    m_pWqmThumbnail = Started(std::unique_ptr<CWQMThumbnail>(new (std::nothrow) CWQMThumbnail),
                              u"[Pinview.dll] m_pWqmThumbnail->Init Failed");
    m_pPhotoThumbnail =
        Started(std::unique_ptr<CPhotoThumbnail>(new (std::nothrow) CPhotoThumbnail),
                u"[Pinview.dll] m_pPhotoThumbnail->Init Failed");
    m_pAudioThumbnail =
        Started(std::unique_ptr<CAudioThumbnail>(new (std::nothrow) CAudioThumbnail),
                u"[Pinview.dll] m_pAudioThumbnail->Init Failed");
    m_pThumbnailStorekeep.reset(new (std::nothrow) CThumbnailStorekeep(baseFolder));
    if (m_pThumbnailStorekeep == nullptr || !m_pThumbnailStorekeep->Init())
    {
        m_pThumbnailStorekeep.reset();
        LogError(u"[Pinview.dll] m_pThumbnailStorekeep->Init Failed");
        return false;
    }
    m_pCDThumbnail =
        Started(std::unique_ptr<CCDThumbnail>(new (std::nothrow) CCDThumbnail(baseFolder)),
                u"[Pinview.dll] m_pCDThumbnail->Init Failed");
    m_pMTPThumbnail = Started(std::unique_ptr<CMTPThumbnail>(new (std::nothrow) CMTPThumbnail),
                              u"[Pinview.dll] m_pMTPThumbnail->Init Failed");
    m_pPluginThumbnail =
        Started(std::unique_ptr<CPluginThumbnail>(new (std::nothrow) CPluginThumbnail), nullptr);
    return true;
}

// The makers and the store go first and the plug-in libraries last. Each handle is set to null
// once freed, so the destructor can run this again after an explicit call, and Init can begin with
// it.
void CPinview::Uninit()
{
    m_pWqmThumbnail.reset();
    m_pPhotoThumbnail.reset();
    m_pAudioThumbnail.reset();
    m_pPluginThumbnail.reset();
    m_pMTPThumbnail.reset();
    m_pThumbnailStorekeep.reset();
    m_pCDThumbnail.reset();
    for (HMODULE* plugin : {&m_hDevicePlugin, &m_hPCPlugin})
    {
        if (*plugin != nullptr)
        {
            platform::module::FreeLibrary(*plugin);
            *plugin = nullptr;
        }
    }
}

// The makers' own answers are dropped, and S_OK is returned even when none of the three was
// started.
HRESULT CPinview::SetProperty(INT id, INT value)
{
    for (CBaseThumbnail* maker : std::initializer_list<CBaseThumbnail*>{
             m_pAudioThumbnail.get(), m_pPhotoThumbnail.get(), m_pWqmThumbnail.get()})
    {
        if (maker != nullptr)
        {
            maker->SetProperty(id, value);
        }
    }
    return S_OK;
}

// Gives the name that serves as cache key and whose extension picks the class. For a PC file it is
// the path itself, which must not be null; for a device file it is the resolved path the plug-in
// reports. An empty string means the device gave no name, and callers treat that as a failure.
std::u16string CPinview::GetSourceName(const SourceInfo* source, const WCHAR* path)
{
    if (source == nullptr || source->kind == 0)
    {
        return path;
    }
    const auto attribution = platform::module::GetProc<PFN_NCardsift_GetFileAttribution>(
        m_hDevicePlugin, "NCardsift_GetFileAttribution");
    CPluginInstance file(m_hDevicePlugin, OpenBlockOf(source, path));
    WCHAR name[MAX_PATH] = {};
    if (attribution == nullptr || file.File() == nullptr ||
        attribution(file.File(), path, kCardsiftAttributeResolvedPath, name) != 0)
    {
        return {};
    }
    // A name that fills the whole buffer is cut at its last unit, so the conversion to a string
    // always finds an end.
    name[MAX_PATH - 1] = 0;
    return name;
}

// Gives the time and size halves of the cache key. The caller's values count only as a pair: a
// request with a time but size 0 is read from the source instead. If the source cannot be read,
// both stay zero and the caller carries on with zeros.
void CPinview::GetSourceTimeAndSize(const SourceInfo* source, const ThumbRequest& request,
                                    FILETIME& time, UINT64& size)
{
    time = FILETIME{};
    size = 0;
    if (request.modified != 0.0 && request.size != 0)
    {
        // The caller's time keeps its fraction of a second, as a file's does.
        if (FileTimeOfDate(request.modified, &time))
        {
            size = static_cast<UINT64>(request.size);
        }
        else
        {
            // A date that does not convert clears both values; the source is not asked in its
            // place.
            time = FILETIME{};
        }
        return;
    }
    const bool device = source != nullptr && source->kind != 0;
    HMODULE plugin = device ? m_hDevicePlugin : m_hPCPlugin;
    const auto getStat =
        platform::module::GetProc<PFN_NCardsift_GetStat>(plugin, "NCardsift_GetStat");
    CPluginInstance file(plugin, OpenBlockOf(device ? source : nullptr, request.path));
    CardsiftStat stat{};
    // UTC, as the file system keeps it: the stored form does not move with
    // the time zone.
    if (getStat != nullptr && file.File() != nullptr && getStat(file.File(), &stat, 1) == 0)
    {
        time = platform::base::FileTimeFromUInt64(stat.lastWriteTime);
        size = stat.size;
    }
}

// Returns the same maker for every class; the real result is m_nSourceClass, which MakeThumbFile
// reads afterwards. Pictures are tested before documents, so a name both would accept is a
// picture. A name under four units returns null and leaves the previous class standing, so the
// class may be read only after a non-null answer.
CBaseThumbnail* CPinview::SelectThumbnailMaker(const std::u16string& name)
{
    if (name.size() < 4)
    {
        return nullptr;
    }
    if (m_pPhotoThumbnail != nullptr && m_pPhotoThumbnail->IsSupportFile(0, name.c_str()))
    {
        m_nSourceClass = kClassPicture;
    }
    else if (m_pPluginThumbnail != nullptr && m_pPluginThumbnail->IsSupportFile(0, name.c_str()))
    {
        m_nSourceClass = kClassDocument;
    }
    else
    {
        m_nSourceClass = kClassOther;
    }
    return m_pWqmThumbnail.get();
}

BOOL CPinview::SaveStream(IStream* stream, const std::u16string& name, const FILETIME& time,
                          UINT64 size, INT sourceCode, WCHAR* thumbPath)
{
    const WCHAR* extension = PictureExtensionOf(stream, 0);
    return extension != nullptr &&
           m_pThumbnailStorekeep->SaveThumbnail(stream, name.c_str(), time, size, extension, 0,
                                                sourceCode, thumbPath);
}

// Clears both outputs before any work, then sends a CD rip URI to its own maker, past the cache
// lookup, and everything else to MakeThumbFile. sourceCode may be null, but thumbPath may not.
HRESULT CPinview::GetThumbFile(const SourceInfo* source, const ThumbRequest* request,
                               WCHAR* thumbPath, INT* sourceCode)
{
    if (sourceCode != nullptr)
    {
        *sourceCode = 0;
    }
    if (request == nullptr || thumbPath == nullptr || request->path == nullptr)
    {
        return E_FAIL;
    }
    thumbPath[0] = 0;
    if (IsCDRipUri(request->path))
    {
        return m_pCDThumbnail != nullptr ? m_pCDThumbnail->GetThumbFile(source, request->path, 0, 0,
                                                                        sourceCode, thumbPath)
                                         : E_FAIL;
    }
    LogDebug(u"GetThumbFile Enter...");
    LogDebug(u"----------- File:%s", request->path);
    const HRESULT result = MakeThumbFile(source, *request, thumbPath, sourceCode);
    LogDebug(u"GetThumbFile Leave...");
    return result;
}

HRESULT CPinview::MakeThumbFile(const SourceInfo* source, const ThumbRequest& request,
                                WCHAR* thumbPath, INT* sourceCode)
{
    const std::u16string name = GetSourceName(source, request.path);
    FILETIME time{};
    UINT64 size = 0;
    GetSourceTimeAndSize(source, request, time, size);
    CBaseThumbnail* maker = SelectThumbnailMaker(name);
    // A missing maker ends the call even if the cache holds the source, because this test comes
    // before the lookup.
    if (maker == nullptr || name.empty())
    {
        return -1;
    }
    INT cachedCode = 0;
    if (m_pThumbnailStorekeep->FindThumbnail(name.c_str(), time, size, thumbPath, &cachedCode,
                                             nullptr))
    {
        if (sourceCode != nullptr)
        {
            *sourceCode = cachedCode;
        }
        return S_OK;
    }
    thumbPath[0] = 0;
    // Only kind 1 counts as a device here, while GetSourceName and GetSourceTimeAndSize send any
    // nonzero kind to the device plug-in.
    m_bDeviceSource = source != nullptr && source->kind == 1;
    if (m_bDeviceSource && m_pMTPThumbnail != nullptr &&
        (m_nSourceClass == kClassPicture || CThumbnailStorekeep::IsAudioFileName(name.c_str())))
    {
        IStream* opened = nullptr;
        // For this maker the code argument is an input, the mode its stream is opened in: 2 for a
        // picture, 6 for audio.
        INT mode = m_nSourceClass == kClassPicture ? kModePicture : kModeHead;
        if (m_pMTPThumbnail->LoadThumb(source, request.path, kBox, kBox, false, u"", &mode,
                                       &opened) == S_OK &&
            opened != nullptr)
        {
            // The device's own file is kept only when it is a picture.
            StreamPtr stream(opened);
            if (SaveStream(stream.get(), name, time, size, kThumbFromSource, thumbPath))
            {
                if (sourceCode != nullptr)
                {
                    *sourceCode = kThumbFromSource;
                }
                return S_OK;
            }
            // A device file that could not be stored falls through to the general maker. The
            // stream is released at the end of this block, before that maker opens the source
            // again.
            thumbPath[0] = 0;
        }
    }
    // A document of the PC is rendered by the document plug-in, which no
    // other maker reads; a phone's goes to the framework, which hands the
    // plug-in a copy of it.
    const bool document = m_nSourceClass == kClassDocument && !m_bDeviceSource;
    // The plug-in maker cannot be null when document is true, as SelectThumbnailMaker sets that
    // class only after asking it.
    CBaseThumbnail* const making = document ? m_pPluginThumbnail.get() : maker;
    IStream* made = nullptr;
    INT code = 0;
    const HRESULT hr =
        making->LoadThumb(source, request.path, kBox, kBox, false, u"", &code, &made);
    // Owned before the result is looked at, so a stream that comes with a failure code is released
    // too.
    StreamPtr stream(made);
    if (FAILED(hr) || stream == nullptr)
    {
        // Only audio is recorded as having none; anything else, or a record
        // that cannot be written, is asked of its maker again next time.
        [[maybe_unused]] const BOOL recorded =
            m_pThumbnailStorekeep->RecordNoThumbnail(name.c_str(), time, size);
        return -1;
    }
    // In these cases the picture counts as coming from the source itself, whatever the maker
    // reported. The rest, such as audio on the PC, keep the maker's code.
    if (m_bDeviceSource || m_nSourceClass == kClassPicture || document)
    {
        code = kThumbFromSource;
    }
    if (!SaveStream(stream.get(), name, time, size, code, thumbPath))
    {
        thumbPath[0] = 0;
        return -1; // made, but not kept: the caller has no file to show
    }
    if (sourceCode != nullptr)
    {
        *sourceCode = code;
    }
    return S_OK;
}

// Builds name, time and size by the same steps as MakeThumbFile, so both look under the same key;
// a change to one must be made to the other. The maker is only tested for null and never run.
bool CPinview::CheckCache(const SourceInfo* source, const ThumbRequest* request, WCHAR* thumbPath,
                          INT* sourceCode)
{
    if (sourceCode != nullptr)
    {
        *sourceCode = 0;
    }
    if (request == nullptr || thumbPath == nullptr || request->path == nullptr)
    {
        return false;
    }
    thumbPath[0] = 0;
    const std::u16string name = GetSourceName(source, request->path);
    FILETIME time{};
    UINT64 size = 0;
    GetSourceTimeAndSize(source, *request, time, size);
    return SelectThumbnailMaker(name) != nullptr && !name.empty() &&
           m_pThumbnailStorekeep->FindThumbnail(name.c_str(), time, size, thumbPath, sourceCode,
                                                nullptr);
}

// Goes round the cache: the maker's stream passes straight to the caller, who then owns it, and
// nothing is looked up or stored.
HRESULT CPinview::LoadThumb(const SourceInfo* source, const WCHAR* path, IStream** stream)
{
    if (path == nullptr)
    {
        return E_FAIL;
    }
    const std::u16string name = GetSourceName(source, path);
    CBaseThumbnail* maker = SelectThumbnailMaker(name);
    if (maker == nullptr || name.empty())
    {
        return E_FAIL;
    }
    INT discarded = 0;
    return maker->LoadThumb(source, path, kBox, kBox, false, nullptr, &discarded, stream);
}

// Asks for a box of 0 by 0 instead of 200 by 200, and neither names nor classifies the source.
HRESULT CPinview::GetOriginThumbAsIStream(const SourceInfo* source, const WCHAR* path,
                                          IStream** stream)
{
    if (m_pWqmThumbnail == nullptr)
    {
        return -1;
    }
    INT discarded = 0;
    return m_pWqmThumbnail->LoadThumb(source, path, 0, 0, false, nullptr, &discarded, stream);
}

// Finds the picture embedded in an artwork file and stores it for the source. The key uses
// request->path as given, not the name from GetSourceName, in both the lookup and the save, so the
// two must change together.
HRESULT CPinview::GetThumbnailFileFromItc2(const SourceInfo* source, const ThumbRequest* request,
                                           const WCHAR* artworkPath, WCHAR* thumbPath)
{
    if (request == nullptr || request->path == nullptr || artworkPath == nullptr ||
        thumbPath == nullptr)
    {
        return E_INVALIDARG;
    }
    thumbPath[0] = 0;
    LogDebug(u"GetThumbnailFileFromItc2 Enter...");
    LogDebug(u"----------- File:%s", request->path);
    LogDebug(u"----------- Itc2Path:%s", artworkPath);
    FILETIME time{};
    UINT64 size = 0;
    GetSourceTimeAndSize(source, *request, time, size);
    if (m_pThumbnailStorekeep->FindThumbnail(request->path, time, size, thumbPath, nullptr,
                                             nullptr))
    {
        LogDebug(u"----------- Get From DB");
        LogDebug(u"GetThumbnailFileFromItc2 Leave...");
        return S_OK;
    }
    if (!IsFileExist(artworkPath))
    {
        LogDebug(u"----------- Itc2 not existed");
        LogDebug(u"GetThumbnailFileFromItc2 Leave...");
        return E_FAIL;
    }
    IStream* opened = nullptr;
    if (FAILED(platform::com::CreateStreamOnFile(artworkPath, &opened)))
    {
        return E_FAIL;
    }
    StreamPtr stream(opened);
    STATSTG stat{};
    if (stream->Stat(&stat, STATFLAG_NONAME) != S_OK || stat.cbSize == 0)
    {
        return E_FAIL;
    }
    std::array<BYTE, kArtworkScan> head{};
    ULONG read = 0;
    if (FAILED(stream->Read(head.data(), kArtworkScan, &read)))
    {
        return E_FAIL;
    }
    HRESULT result = E_FAIL;
    // The bound keeps the four-byte comparison within what was read: with 4096 bytes the last
    // start is 4092, and with fewer than four the loop does not run and E_FAIL stands.
    for (ULONG at = 0; at + 4 <= read; ++at)
    {
        const BYTE* bytes = head.data() + at;
        const bool png = StartsWith(bytes, 4, {0x89, 'P', 'N', 'G'});
        // JFIF and EXIF pictures alike.
        const bool jpeg = StartsWith(bytes, 4, {0xFF, 0xD8, 0xFF, 0xE0}) ||
                          StartsWith(bytes, 4, {0xFF, 0xD8, 0xFF, 0xE1});
        if (png || jpeg)
        {
            // The picture begins inside the file, so its offset goes along: a signature found at
            // byte 300 is saved from 300. The first match decides, and the search ends even if
            // saving fails.
            result = m_pThumbnailStorekeep->SaveThumbnail(stream.get(), request->path, time, size,
                                                          png ? u".png" : u".jpg", at,
                                                          kThumbFromSource, thumbPath)
                         ? S_OK
                         : E_FAIL;
            break;
        }
    }
    LogDebug(u"----------- Thumb(%s)", thumbPath);
    LogDebug(u"GetThumbnailFileFromItc2 Leave...");
    return result;
}
