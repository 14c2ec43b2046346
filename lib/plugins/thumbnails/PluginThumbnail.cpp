/*
 * Passes thumbnail requests on to functions the plug-in library exports, each looked up by name at
 * the time of the call. Init loads the library and creates one plug-in instance, whose nonzero
 * number the other calls hand back; without it they ask the plug-in nothing. Uninit undoes both
 * steps.
 */
#include "lib/plugins/thumbnails/PluginThumbnail.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/PinnedLibrary.h"
#include "outside/Pagelatch/Pagelatch.h"

bool CPluginThumbnail::Init()
{
    if (m_hPagelatch == nullptr)
    {
        WCHAR folder[MAX_PATH] = {};
        if (!GetModuleFolder(folder))
        {
            return false;
        }
        m_hPagelatch = LoadPinnedLibrary((std::u16string(folder) + u"Pagelatch.dll").c_str());
        if (m_hPagelatch == nullptr)
        {
            return false;
        }
    }
    // Tested apart from the library: if create gave 0 before, the library is still loaded and a
    // repeated Init retries only this step.
    if (m_nInstance == 0)
    {
        if (const auto create = Bound<PFN_NThumbnailPlugin_Create>("NThumbnailPlugin_Create"))
        {
            m_nInstance = create(u"");
        }
    }
    return m_nInstance != 0;
}

void CPluginThumbnail::Uninit()
{
    // The instance goes first, since destroy is code inside the library freed below.
    const auto destroy = Bound<PFN_NThumbnailPlugin_Destroy>("NThumbnailPlugin_Destroy");
    if (destroy != nullptr && m_nInstance != 0)
    {
        destroy(m_nInstance);
    }
    // Cleared even when destroy was not found, so the destructor's Uninit after an explicit one
    // does nothing.
    m_nInstance = 0;
    if (m_hPagelatch != nullptr)
    {
        platform::module::FreeLibrary(m_hPagelatch);
        m_hPagelatch = nullptr;
    }
}

bool CPluginThumbnail::IsSupportFile(INT, const WCHAR* name)
{
    const auto supports =
        Bound<PFN_NThumbnailPlugin_IsSupportFile>("NThumbnailPlugin_IsSupportFile");
    return supports != nullptr && m_nInstance != 0 && supports(m_nInstance, 0, name) != FALSE;
}

HRESULT CPluginThumbnail::LoadThumb(const SourceInfo*, const WCHAR* path, INT width, INT height,
                                    bool, const WCHAR*, INT*, IStream** stream)
{
    if (stream == nullptr)
    {
        return E_FAIL;
    }
    *stream = nullptr;
    const auto thumbStream =
        Bound<PFN_NThumbnailPlugin_GetThumbStream>("NThumbnailPlugin_GetThumbStream");
    if (thumbStream != nullptr && m_nInstance != 0)
    {
        *stream = thumbStream(m_nInstance, 0, path, width, height);
    }
    // Also S_OK when no picture came: *stream is then null, which callers must test.
    return S_OK;
}

HRESULT CPluginThumbnail::GetThumbFile(const SourceInfo*, const WCHAR* path, INT reserved1,
                                       INT reserved2, INT*, WCHAR* thumbPath)
{
    const auto thumbFile =
        Bound<PFN_NThumbnailPlugin_GetThumbFile>("NThumbnailPlugin_GetThumbFile");
    if (thumbFile != nullptr && m_nInstance != 0)
    {
        thumbFile(m_nInstance, 0, path, reserved1, reserved2, thumbPath);
    }
    // S_OK whatever thumbFile did; with no instance thumbPath is left untouched.
    return S_OK;
}
