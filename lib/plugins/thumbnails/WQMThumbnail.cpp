/*
 * Gets a source's thumbnail from a COM thumbnail service and hands it back as a stream of the
 * picture type its path names. Init creates the framework, then the service, and loads Snapwright;
 * LoadThumb does the rest. For a .wma or .mp3 it may open an album-art file beside the source
 * instead; otherwise it turns the source into a URI, asks the service and passes the picture
 * through ConvertStream. Without the service LoadThumb fails at once, and without Snapwright each
 * picture from the service fails at the conversion.
 */
#include "lib/plugins/thumbnails/WQMThumbnail.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/PinnedLibrary.h"
#include "lib/plugins/filestream/SourceHandle.h"
#include "lib/plugins/thumbnails/PhotoThumbnail.h"
#include "lib/plugins/thumbnails/Pinview.h"
#include "lib/plugins/thumbnails/PinviewLog.h"
#include "outside/Snapwright/Snapwright.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/stream_objects.h"

#include <optional>
#include <string_view>

namespace
{
// LoadThumb ignores the width and height it is given, so this is the box each picture is asked for
// in.
constexpr LONG kServiceBox = 200;
} // namespace

CWQMThumbnail::~CWQMThumbnail()
{
    // Uninit frees only Snapwright. The two interfaces stay until here, so an Init after an Uninit
    // has just the library to load again.
    Uninit();
    if (m_pService != nullptr)
    {
        m_pService->Release();
    }
    if (m_pFramework != nullptr)
    {
        m_pFramework->Release();
    }
}

bool CWQMThumbnail::Init()
{
    if (m_pFramework == nullptr &&
        SUCCEEDED(platform::com::CoCreateInstance(CLSID_QYFramework, nullptr, CLSCTX_ALL,
                                                  IQYFramework::iid,
                                                  reinterpret_cast<void**>(&m_pFramework))) &&
        m_pService == nullptr)
    {
        platform::com::CoCreateInstance(CLSID_QYThumbnailService, nullptr, CLSCTX_ALL,
                                        IQYThumbnailService::iid,
                                        reinterpret_cast<void**>(&m_pService));
    }
    if (m_hSnapwright == nullptr)
    {
        m_hSnapwright = LoadPinnedLibrary(u"Snapwright.dll");
    }
    return true; // LoadThumb tests the service itself
}

void CWQMThumbnail::Uninit()
{
    if (m_hSnapwright != nullptr)
    {
        platform::module::FreeLibrary(m_hSnapwright);
        m_hSnapwright = nullptr;
    }
}

std::u16string CWQMThumbnail::BuildUri(const SourceInfo* source, const WCHAR* path, DWORD handle)
{
    if (source == nullptr || source->kind == 0 || source->kind == 2)
    {
        return path;
    }
    if (source->kind != 1)
    {
        return {};
    }
    return u"nfile://wpd/" + EncodeNFilePath(path) +
           platform::base::Format(u"?|*|information=%lu", static_cast<unsigned long>(handle));
}

HRESULT CWQMThumbnail::OpenAlbumArtFile(const WCHAR* path, const WCHAR* collectionId,
                                        INT* sourceCode, IStream** stream)
{
    *stream = nullptr;
    WCHAR folder[MAX_PATH] = {};
    if (collectionId == nullptr || collectionId[0] == 0 ||
        !SplitPath(path, nullptr, folder, nullptr))
    {
        return E_FAIL;
    }
    // With the collection id X this is "AlbumArt_X_Large.jpg" in the source's own folder.
    const std::u16string file =
        std::u16string(folder) + u"/AlbumArt_" + collectionId + u"_Large.jpg";
    if (!IsFileExist(file.c_str()) ||
        FAILED(platform::com::CreateStreamOnFile(file.c_str(), stream)))
    {
        *stream = nullptr;
        return E_FAIL;
    }
    if (sourceCode != nullptr)
    {
        *sourceCode = 3;
    }
    return S_OK;
}

HRESULT CWQMThumbnail::ConvertStream(IStream* picture, const WCHAR* path, IStream** converted)
{
    const auto convert = m_hSnapwright == nullptr
                             ? nullptr
                             : platform::module::GetProc<PFN_NSnapwright_CreateStreamByType>(
                                   m_hSnapwright, "NSnapwright_CreateStreamByType");
    if (convert == nullptr)
    {
        return -1;
    }
    // A path that ends in none of the four kept types gets a JPEG: "clip.mp4" gives ".jpg",
    // "scan.tif" gives ".tif".
    const char16_t* type = u".jpg";
    for (const char16_t* kept : {u".gif", u".png", u".bmp", u".tif"})
    {
        if (EndsWithAny(path, {kept}))
        {
            type = kept;
        }
    }
    // The service's picture is already of that type (a JPEG for a photo):
    // decoding and encoding it once more would cost time and quality.
    if (const WCHAR* held = PictureExtensionOf(picture, 0);
        held != nullptr && std::u16string_view(held) == type)
    {
        // LoadThumb releases the picture after this call, so the same stream handed back as the
        // result needs a reference of its own.
        picture->AddRef();
        *converted = picture;
        return S_OK;
    }
    *converted = convert(picture, type);
    return *converted != nullptr ? S_OK : -1;
}

HRESULT CWQMThumbnail::LoadThumb(const SourceInfo* source, const WCHAR* path, INT, INT,
                                 bool useAlbumArtFile, const WCHAR* collectionId, INT* sourceCode,
                                 IStream** stream)
{
    HRESULT result = -1;
    if (m_pService == nullptr || stream == nullptr || path == nullptr)
    {
        return E_FAIL;
    }
    if (useAlbumArtFile)
    {
        if (collectionId == nullptr)
        {
            return E_FAIL;
        }
        if (EndsWithAny(path, {u".wma", u".mp3"}))
        {
            return OpenAlbumArtFile(path, collectionId, sourceCode, stream) == S_OK ? S_OK : E_FAIL;
        }
    }
    *stream = nullptr;
    IStream* picture = nullptr;
    BSTR uri = nullptr;
    try
    {
        // The URI carries this handle's cookie, so the handle has to outlive the service call and
        // the conversion that reads the picture; it ends with the try block.
        std::optional<CSourceHandle> handle;
        if (source != nullptr && source->kind == 1)
        {
            handle.emplace(*source);
        }
        uri = platform::com::AllocBstr(BuildUri(source, path, handle ? handle->Cookie() : 0));
        const LONG flags = EndsWithAny(path, {u".png"}) ? 0x300 : 0x100;
        LONG code = 0;
        result = m_pService->GetThumbnail(uri, 0, kServiceBox, flags, &code, &picture);
        if (SUCCEEDED(result) && picture != nullptr)
        {
            // The code is written before the conversion, so it can be set although no stream comes
            // out.
            if (sourceCode != nullptr)
            {
                *sourceCode = code;
            }
            result = ConvertStream(picture, path, stream);
        }
        else if (SUCCEEDED(result))
        {
            // A success without a picture must not reach the caller as one, since there is no
            // stream to read.
            result = E_FAIL;
        }
    }
    catch (const std::exception&)
    {
        if (PinviewLogger() != nullptr)
        {
            PinviewLogger()->Error(u"CWQMThumbnail::LoadThumb catch exception!");
        }
    }
    if (picture != nullptr)
    {
        picture->Release();
    }
    platform::com::SysFreeString(uri);
    return result;
}
