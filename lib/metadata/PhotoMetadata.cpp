/*
 * Answers metadata calls for pictures through a library whose functions are found by name at run
 * time. Init must load it before GetStreamInfo can succeed, and Uninit, also run by the
 * destructor, gives it back. GetMetadata needs neither the library nor the file. GetStreamInfo
 * opens the picture for one call and destroys its handle before returning.
 */
#include "lib/metadata/PhotoMetadata.h"

#include "lib/metadata/PinnedLibrary.h"
#include "outside/Snapwright/Snapwright.h"

BOOL CPhotoMetadata::Init()
{
    // Drops a library held from an earlier Init, so a repeated call does not leak a reference.
    Uninit();
    m_hLibrary = LoadPinnedLibrary(u"Snapwright.dll");
    return m_hLibrary != nullptr ? TRUE : FALSE;
}

void CPhotoMetadata::Uninit()
{
    if (m_hLibrary != nullptr)
    {
        platform::module::FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

HRESULT CPhotoMetadata::GetMetadata(const DeviceFileContext*, const WCHAR*, MetadataRecord* record,
                                    GeneralStreamInfo*, ImageStreamInfo*, AudioStreamList*,
                                    VideoStreamList*)
{
    if (record != nullptr)
    {
        record->mediaType = 1;
        record->isDRM = 0;
    }
    return S_OK;
}

HRESULT CPhotoMetadata::GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                      MetadataRecord* record, GeneralStreamInfo*,
                                      ImageStreamInfo* image, AudioStreamList*, VideoStreamList*)
{
    using platform::module::GetProc;
    const auto create = GetProc<PFN_NSnapwright_Create>(m_hLibrary, "NSnapwright_Create");
    const auto setFile = GetProc<PFN_NSnapwright_SetFile>(m_hLibrary, "NSnapwright_SetFile");
    const auto resolution =
        GetProc<PFN_NSnapwright_GetResolution>(m_hLibrary, "NSnapwright_GetResolution");
    const auto type = GetProc<PFN_NSnapwright_GetImageType>(m_hLibrary, "NSnapwright_GetImageType");
    const auto depth =
        GetProc<PFN_NSnapwright_GetColorDepth>(m_hLibrary, "NSnapwright_GetColorDepth");
    const auto destroy = GetProc<PFN_NSnapwright_Destroy>(m_hLibrary, "NSnapwright_Destroy");
    // All six functions are required before the first call: without destroy, a created handle
    // could not be given back.
    if (m_hLibrary == nullptr || create == nullptr || setFile == nullptr || resolution == nullptr ||
        type == nullptr || depth == nullptr || destroy == nullptr || image == nullptr)
    {
        return E_FAIL;
    }
    const INT64 handle = create(0, 0, 0, 0);
    if (handle == 0)
    {
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    // Acceptance of the file alone decides success; the three queries below do not change the
    // result.
    if (setFile(handle, context, path, 0) == 0)
    {
        if (record != nullptr)
        {
            record->mediaType = 1;
        }
        resolution(handle, &image->resolutionWidth, &image->resolutionHeight, 0);
        depth(handle, &image->colorDepth, 0);
        type(handle, image->streamFormat, 0);
        hr = S_OK;
    }
    // Reached whether or not the file was accepted, so the handle does not outlive the call.
    destroy(handle);
    return hr;
}
