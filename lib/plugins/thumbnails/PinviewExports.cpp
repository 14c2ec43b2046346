// The exports of Pinview.dll over the manager behind each handle.

#include "lib/plugins/thumbnails/NPinview.h"
#include "lib/plugins/thumbnails/Pinview.h"
#include "lib/plugins/thumbnails/PinviewLog.h"

#include <new>

namespace
{
CPinview* ManagerOf(void* handle)
{
    return static_cast<CPinview*>(handle);
}

bool IsPropertyId(INT id)
{
    return id >= 1 && id <= 5;
}
} // namespace

CORVANA_EXPORT void* NPinview_Create(const WCHAR* baseFolder, void*)
{
    BindLogger();
    auto* manager = new (std::nothrow) CPinview();
    if (manager == nullptr || !manager->Init(baseFolder))
    {
        delete manager;
        if (PinviewLogger() != nullptr)
        {
            PinviewLogger()->Error(u"NPinview_Create CPinview::Init failed!");
        }
        UnbindLogger();
        return nullptr;
    }
    if (PinviewLogger() != nullptr)
    {
        PinviewLogger()->Info(u"NPinview_Create successfully");
    }
    return manager;
}

CORVANA_EXPORT INT NPinview_Destroy(void* handle)
{
    if (PinviewLogger() != nullptr)
    {
        PinviewLogger()->Info(u"NPinview_Destroy");
    }
    if (handle != nullptr)
    {
        delete ManagerOf(handle);
        UnbindLogger();
    }
    return 0;
}

CORVANA_EXPORT HRESULT NPinview_SetProperty(void* handle, INT id, INT value)
{
    if (handle == nullptr || !IsPropertyId(id))
    {
        return E_INVALIDARG;
    }
    return ManagerOf(handle)->SetProperty(id, value);
}

CORVANA_EXPORT HRESULT NPinview_GetProperty(void* handle, INT id, INT*)
{
    return handle != nullptr && IsPropertyId(id) ? S_OK : E_INVALIDARG;
}

CORVANA_EXPORT BYTE NPinview_CheckCache(void* handle, const SourceInfo* source,
                                        const ThumbRequest* request, WCHAR* thumbPath,
                                        INT* sourceCode)
{
    return handle != nullptr &&
                   ManagerOf(handle)->CheckCache(source, request, thumbPath, sourceCode)
               ? 1
               : 0;
}

CORVANA_EXPORT HRESULT NPinview_LoadThumb(void* handle, const SourceInfo* source, const WCHAR* path,
                                          IStream** stream)
{
    if (handle == nullptr || stream == nullptr)
    {
        return E_INVALIDARG;
    }
    return ManagerOf(handle)->LoadThumb(source, path, stream);
}

CORVANA_EXPORT HRESULT NPinview_GetThumbFile(void* handle, const SourceInfo* source,
                                             const ThumbRequest* request, WCHAR* thumbPath,
                                             INT* sourceCode, void*, void*)
{
    if (handle == nullptr)
    {
        return E_INVALIDARG;
    }
    return ManagerOf(handle)->GetThumbFile(source, request, thumbPath, sourceCode);
}

CORVANA_EXPORT HRESULT NPinview_GetOriginThumbAsIStream(void* handle, const SourceInfo* source,
                                                        const WCHAR* path, IStream** stream)
{
    if (handle == nullptr)
    {
        return E_INVALIDARG;
    }
    return ManagerOf(handle)->GetOriginThumbAsIStream(source, path, stream);
}

CORVANA_EXPORT HRESULT NPinview_RemoveThumbCache(void* handle, void*, void*)
{
    // Nothing is removed through this call: the cache keeps itself.
    return handle == nullptr ? E_INVALIDARG : -1;
}

CORVANA_EXPORT HRESULT NPinview_GetThumbnailFileFromItc2(void* handle, const SourceInfo* source,
                                                         const ThumbRequest* request,
                                                         const WCHAR* artworkPath, WCHAR* thumbPath)
{
    if (handle == nullptr)
    {
        return E_INVALIDARG;
    }
    return ManagerOf(handle)->GetThumbnailFileFromItc2(source, request, artworkPath, thumbPath);
}
