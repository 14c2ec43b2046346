// Album art and tag editing of the metadata manager.

#include "lib/common/CachePath.h"
#include "lib/common/PathHelpers.h"
#include "lib/metadata/Tagwell.h"
#include "lib/metadata/TagwellLog.h"
#include "outside/Snapwright/Snapwright.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <string>

namespace
{
// Size of the buffer through which CacheImage reads a picture stream. With full blocks, a
// 40000-byte picture takes two reads of 16384 bytes, one of 7232, and a last one of 0 that ends
// the loop.
constexpr ULONG kBlockBytes = 16384;

// One Snapwright picture, destroyed at the end of the scope; empty when the
// library or one of its calls is missing.
class CSnapwrightPicture
{
public:
    // Creates nothing unless the create, set-file and destroy functions are all found, so there is
    // never a picture that the destructor could not free. A picture whose file fails to load keeps
    // its handle for the destructor while Loaded() stays false, so callers must test Loaded()
    // before they use Handle().
    CSnapwrightPicture(HMODULE library, const WCHAR* path) : m_hLibrary(library)
    {
        const auto create = Bind<PFN_NSnapwright_Create>("NSnapwright_Create");
        const auto setFile = Bind<PFN_NSnapwright_SetFile>("NSnapwright_SetFile");
        if (create == nullptr || setFile == nullptr ||
            Bind<PFN_NSnapwright_Destroy>("NSnapwright_Destroy") == nullptr)
        {
            return;
        }
        m_hPicture = create(0, 0, 0, 0);
        // A zero handle means that create failed, and setFile is then not called. setFile itself
        // reports success as 0.
        m_bLoaded = m_hPicture != 0 && setFile(m_hPicture, nullptr, path, 0) == 0;
    }
    ~CSnapwrightPicture()
    {
        if (m_hPicture != 0)
        {
            // A non-zero handle means that the constructor found this function, so the pointer is
            // called without another null test.
            Bind<PFN_NSnapwright_Destroy>("NSnapwright_Destroy")(m_hPicture);
        }
    }
    // A copy would hold the same picture handle and destroy it a second time.
    CSnapwrightPicture(const CSnapwrightPicture&) = delete;
    CSnapwrightPicture& operator=(const CSnapwrightPicture&) = delete;

    // The function type comes only from the template argument, so it must be the one that belongs
    // to the name. Callers test the result for null before they call it.
    template <typename Function>
    Function Bind(const char* name) const
    {
        return platform::module::GetProc<Function>(m_hLibrary, name);
    }
    bool Loaded() const { return m_bLoaded; }
    INT64 Handle() const { return m_hPicture; }

private:
    // Borrowed: the destructor frees the picture but not the library, which must stay loaded as
    // long as this object lives.
    HMODULE m_hLibrary;
    INT64 m_hPicture = 0;
    bool m_bLoaded = false;
};
} // namespace

// Creates the extractor on first use and keeps it in m_pCoverArt for later calls. The conditions
// run in order: creation only when none is held, Init only after a successful creation. When Init
// fails, the extractor is released and the member cleared, so this call returns null and the next
// one tries again. The manager keeps the reference, so callers must not release the pointer.
ICoverArtExtractor* CTagwell::CoverArtExtractor()
{
    if (m_pCoverArt == nullptr &&
        SUCCEEDED(platform::com::CoCreateInstance(CLSID_QYCoverArtExtractor, nullptr, CLSCTX_ALL,
                                                  ICoverArtExtractor::iid,
                                                  reinterpret_cast<void**>(&m_pCoverArt))) &&
        FAILED(m_pCoverArt->Init(-1)))
    {
        m_pCoverArt->Release();
        m_pCoverArt = nullptr;
    }
    return m_pCoverArt;
}

// Collects the whole stream in memory, writes it to the cache folder under a new GUID and returns
// that GUID, not the file's path. Each early return sets *hr to a failure and gives an empty text.
// The stream is not released here; that stays with the caller.
std::u16string CTagwell::CacheImage(IStream* picture, HRESULT* hr)
{
    std::string content;
    std::string block;
    try
    {
        block.resize(kBlockBytes);
    }
    catch (const std::bad_alloc&)
    {
        *hr = E_OUTOFMEMORY;
        return {};
    }
    for (;;)
    {
        ULONG read = 0;
        // The cancel flag is tested before each read, so a cancel waits for one block at most, not
        // for the whole picture.
        if (m_bCancelled || FAILED(picture->Read(block.data(), kBlockBytes, &read)) || read == 0)
        {
            break;
        }
        // A stream may deliver less than a full block, so only the bytes counted in read are kept.
        content.append(block.data(), read);
    }
    // The loop also ends on a cancel, and a picture cut short that way must not reach the cache. A
    // stream without data fails too, so no GUID is given out for an empty image.
    if (m_bCancelled || content.empty())
    {
        *hr = E_FAIL;
        return {};
    }
    const std::u16string guid = NewGuidText();
    // The path follows from folder, GUID and depth together, so code that knows only the GUID
    // needs the same folder and depth to find the image.
    const std::u16string file =
        BuildCachePath(m_strCacheFolder.c_str(), guid.c_str(), m_nCacheDepth);
    if (!platform::fs::WriteFileAtomically(platform::fs::PathFromWide(file), content))
    {
        *hr = E_FAIL;
        return {};
    }
    *hr = S_OK;
    return guid;
}

// Caches the picture of one media file and records it in the database under the file's path, time
// and size. The caller gets only a result code; the GUID is kept in the database row. SaveAlbumArt
// comes last, after the image file was written, so a failed extraction or write leaves no row that
// points to a missing image.
HRESULT CTagwell::GetAlbumArt(const WCHAR* path)
{
    if (m_pDatabase == nullptr || path == nullptr || path[0] == 0)
    {
        return E_FAIL;
    }
    FILETIME time{};
    UINT64 size = 0;
    // A file that cannot be measured cannot have its picture recorded.
    if (!GetFileStat(nullptr, path, &time, &size))
    {
        return E_FAIL;
    }
    // An image this manager or the thumbnail library already cached for the
    // unchanged file is reused.
    const INT cached = m_pDatabase->FindAlbumArt(path, time, size, nullptr, 0);
    // Either answer ends the call before an extractor has to be created; other answers go on to
    // read the picture from the file.
    if (cached == 2 || cached == 3)
    {
        return S_OK;
    }
    ICoverArtExtractor* extractor = CoverArtExtractor();
    if (extractor == nullptr)
    {
        return E_FAIL;
    }
    if (FAILED(extractor->SetMode(2)))
    {
        return E_FAIL;
    }
    platform::com::Bstr name(path);
    IStream* picture = nullptr;
    // Success codes other than S_OK also count as no picture. A stream that was handed out all the
    // same is released before leaving.
    if (extractor->GetPictureStream(name.Get(), &picture) != S_OK || picture == nullptr)
    {
        if (picture != nullptr)
        {
            picture->Release();
        }
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    const std::u16string guid = CacheImage(picture, &hr);
    // Released before hr is tested, so the stream is given back whether or not caching worked.
    picture->Release();
    if (FAILED(hr))
    {
        return hr;
    }
    // The album and artist go with the picture when the file's tags are known.
    MetadataRecord metadata{};
    if (!m_pDatabase->LoadMetadata(&metadata, path, time, size))
    {
        // Clears whatever a failed load left behind; the picture is then saved without tags
        // instead of being dropped.
        metadata = MetadataRecord{};
    }
    return m_pDatabase->SaveAlbumArt(path, time, size, guid.c_str(), &metadata) ? S_OK : E_FAIL;
}

// Tells EditMetadata whether an image can go into the tags unchanged: it must load, have a width
// and height, and be reported as JPEG by the library. The extension of the file name plays no
// part. A PNG image gives FALSE, which leads to a scaled copy.
BOOL CTagwell::IsUsableCoverImage(const WCHAR* imagePath)
{
    CSnapwrightPicture picture(m_hPhotoEditor, imagePath);
    const auto resolution =
        picture.Bind<PFN_NSnapwright_GetResolution>("NSnapwright_GetResolution");
    const auto type = picture.Bind<PFN_NSnapwright_GetImageType>("NSnapwright_GetImageType");
    if (!picture.Loaded() || resolution == nullptr || type == nullptr)
    {
        return FALSE;
    }
    // The sizes start at zero because the result of the resolution call is not looked at: sizes it
    // leaves unset are caught by the zero test.
    INT width = 0;
    INT height = 0;
    WCHAR mime[64] = {};
    resolution(picture.Handle(), &width, &height, 0);
    if (width == 0 || height == 0 || type(picture.Handle(), mime, 0) == 0)
    {
        return FALSE;
    }
    // Ends the text within the array before it is compared, even if the library filled all 64
    // characters.
    mime[63] = 0;
    return platform::base::EqualsAsciiNoCase(mime, u"image/jpg") ||
                   platform::base::EqualsAsciiNoCase(mime, u"image/jpeg")
               ? TRUE
               : FALSE;
}

// Loads the image again and has the library write a copy to outputPath, resized with 200 and 200
// as the target size. The library reports success as 0. The file written belongs to the caller,
// which has to delete it.
BOOL CTagwell::MakeCoverImage(const WCHAR* imagePath, const WCHAR* outputPath)
{
    CSnapwrightPicture picture(m_hPhotoEditor, imagePath);
    const auto resize = picture.Bind<PFN_NSnapwright_ResizeImage>("NSnapwright_ResizeImage");
    return picture.Loaded() && resize != nullptr &&
                   resize(picture.Handle(), 200, 200, outputPath, 0) == 0
               ? TRUE
               : FALSE;
}

// Deletes the two folder images named after a collection. For the folder "/music/a" and the ID "X"
// these are "/music/a/AlbumArt_X_Large.jpg" and "/music/a/AlbumArt_X_Small.jpg". The ID must not
// be empty; EditMetadata tests that before the call.
void CTagwell::DeleteFolderAlbumArt(const WCHAR* mediaPath, const WCHAR* collectionId)
{
    WCHAR folder[MAX_PATH];
    SplitPath(mediaPath, nullptr, folder, nullptr);
    std::u16string base = folder;
    if (base.empty() || base.back() != u'/')
    {
        base += u'/';
    }
    for (const char16_t* size : {u"_Large.jpg", u"_Small.jpg"})
    {
        DeletePathItem((base + u"AlbumArt_" + collectionId + size).c_str());
    }
}

// Settles which cover is written, lets the in-house reader do the edit, then removes the temporary
// copy and outdated folder art. The file's time, size and collection ID are read before the edit
// because writing tags can change them, and the database lookups need the old values.
HRESULT CTagwell::EditMetadata(const DeviceFileContext* context, const WCHAR* path,
                               MetadataRecord* record, EditOptions* options)
{
    if (path == nullptr || path[0] == 0 || record == nullptr)
    {
        return E_INVALIDARG;
    }
    const std::u16string resolved = ResolvePath(context, path);
    FILETIME time{};
    UINT64 size = 0;
    // A file that cannot be measured has no cached cover to compare with.
    const bool measured = GetFileStat(context, path, &time, &size) != FALSE;
    // The tags written: the caller's, with a scaled copy of its cover image
    // when that one cannot go in as it is. The caller's record is not
    // changed: the copy is deleted after the edit.
    MetadataRecord written = *record;
    // Ends the path within its array before it is used as text.
    written.albumArtPath[MAX_PATH - 1] = 0;
    std::u16string scaledImage;
    if (written.albumArtPath[0] != 0 && m_pDatabase != nullptr)
    {
        WCHAR guid[64] = {};
        // albumArtPath may hold the GUID of a cached image instead of a path. When it equals the
        // GUID recorded for this file, the cover has not changed and keepAlbumArt tells the reader
        // so.
        if (measured && m_pDatabase->FindAlbumArt(resolved.c_str(), time, size, guid, 64) == 2 &&
            platform::base::EqualsNoCase(guid, written.albumArtPath))
        {
            if (options != nullptr)
            {
                // This changes the caller's options, and it also switches off the removal of
                // folder art further down.
                options->keepAlbumArt = 1;
            }
        }
        else if (!IsUsableCoverImage(written.albumArtPath))
        {
            const std::u16string name = NewGuidText();
            const std::u16string output =
                BuildCachePath(m_strCacheFolder.c_str(), name.c_str(), m_nCacheDepth);
            if (MakeCoverImage(written.albumArtPath, output.c_str()))
            {
                // Noted before the path is fitted into the record, so the copy is deleted later
                // even when its path turns out too long to be used.
                scaledImage = output;
                // A scaled copy whose path does not fit is not written: the
                // caller's image goes in as it is.
                WCHAR scaled[MAX_PATH] = {};
                if (platform::base::CopyWhole(scaled, std::u16string_view(scaledImage)))
                {
                    std::copy(std::begin(scaled), std::end(scaled), written.albumArtPath);
                }
            }
        }
    }
    WCHAR oldCollection[256] = {};
    if (options != nullptr && options->keepAlbumArt == 0 &&
        !ReadCollectionIDFromFile(path, oldCollection, 256))
    {
        oldCollection[0] = 0; // none: no folder art to remove
    }
    const HRESULT hr = m_pInHouseReader->EditMetadata(context, path, &written, options);
    // The delete has to wait for the edit, which is given this path as its cover, and it happens
    // whether or not the edit succeeded.
    if (!scaledImage.empty())
    {
        DeletePathItem(scaledImage.c_str());
    }
    if (SUCCEEDED(hr) && measured && options != nullptr && options->keepAlbumArt == 0 &&
        m_pDatabase != nullptr)
    {
        // Asks with the time and size from before the edit, since the row was recorded under
        // those. The outcome of the cleanup does not alter the result, which is that of the edit
        // alone.
        const INT from = m_pDatabase->FindAlbumArt(resolved.c_str(), time, size, nullptr, 0);
        if ((from == 2 || from == 3) && oldCollection[0] != 0)
        {
            DeleteFolderAlbumArt(path, oldCollection);
        }
    }
    return hr;
}

// Copies the first value whose name matches, ignoring case; a null or empty name matches the first
// pair. With the pairs ALBUM and ARTIST and the name "artist", index 0 is passed over and the
// value at index 1 is copied. A pair that cannot be read ends the search, and no match gives
// E_FAIL.
HRESULT PickLookupValue(IFileLookUpResult* result, const WCHAR* name, WCHAR* buffer, int size)
{
    LONG count = 0;
    if (result == nullptr || FAILED(result->GetCount(&count)))
    {
        return E_FAIL;
    }
    for (LONG i = 0; i < count; ++i)
    {
        platform::com::Bstr itemName;
        platform::com::Bstr value;
        if (FAILED(result->GetName(i, itemName.Receive())) ||
            FAILED(result->GetValue(i, value.Receive())))
        {
            return E_OUTOFMEMORY;
        }
        if (name == nullptr || name[0] == 0 || platform::base::EqualsNoCase(itemName.View(), name))
        {
            // A value that does not fit is not handed out cut.
            return platform::base::CopyWhole(buffer, static_cast<std::size_t>(size), value.View())
                       ? S_OK
                       : E_FAIL;
        }
    }
    return E_FAIL;
}

// Evaluates a fixed pattern on the file and lets PickLookupValue choose one of the values. Each
// stage runs only while hr is still a success, so control always reaches the single release loop
// at the end, whichever stage failed.
HRESULT CTagwell::GetFileMetadata(const WCHAR* path, const WCHAR* name, WCHAR* buffer, int size)
{
    if (path == nullptr || path[0] == 0)
    {
        return E_INVALIDARG;
    }
    if (buffer == nullptr || size <= 0)
    {
        return E_INVALIDARG;
    }
    // Cleared before any component is created, so a failure before the value is copied leaves the
    // caller an empty text.
    std::fill(buffer, buffer + size, u'\0');
    Ledgerline::ILogger* logger = TagwellLogger();
    if (logger != nullptr)
    {
        logger->Info(u"GetFileMetadata Enter");
    }
    IFileLookUp* lookup = nullptr;
    IFileItem* file = nullptr;
    HRESULT hr =
        platform::com::CoCreateInstance(CLSID_QYFileLookUp, nullptr, CLSCTX_ALL, IFileLookUp::iid,
                                        reinterpret_cast<void**>(&lookup));
    if (SUCCEEDED(hr))
    {
        platform::com::Bstr pattern(u"ALBUM% ARTIST% TITLE% NUMBER%");
        hr = lookup->Init(pattern.Get(), -1);
        if (FAILED(hr) && logger != nullptr)
        {
            logger->Error(u"pFileLookUp->Init Failed ");
        }
    }
    if (SUCCEEDED(hr))
    {
        hr = platform::com::CoCreateInstance(CLSID_QYFileItem, nullptr, CLSCTX_ALL, IFileItem::iid,
                                             reinterpret_cast<void**>(&file));
    }
    IFileLookUpResult* result = nullptr;
    if (SUCCEEDED(hr))
    {
        platform::com::Bstr filePath(path);
        hr = file->SetPath(filePath.Get());
        if (SUCCEEDED(hr))
        {
            hr = lookup->Evaluate(file, &result);
        }
        // A failed SetPath or Evaluate, or a missing result, becomes E_FAIL here; failures of the
        // earlier stages keep their own codes.
        hr = SUCCEEDED(hr) && result != nullptr ? PickLookupValue(result, name, buffer, size)
                                                : E_FAIL;
    }
    // Releases in the reverse order of creation. The pointers start as null, so objects that were
    // never reached are skipped.
    for (IUnknown* object : {static_cast<IUnknown*>(result), static_cast<IUnknown*>(file),
                             static_cast<IUnknown*>(lookup)})
    {
        if (object != nullptr)
        {
            object->Release();
        }
    }
    if (SUCCEEDED(hr) && logger != nullptr)
    {
        logger->Info(u"GetFileMetadata Leave");
    }
    return hr;
}
