/*
 * Makes a scaled picture stream by driving the Snapwright library through entry points looked up
 * by name. Init loads the library and must succeed before LoadThumb can work; each LoadThumb then
 * creates an editor, gives it the file, asks for the thumbnail and destroys the editor.
 * EndsWithAny is the extension test behind IsSupportFile.
 */
#include "lib/plugins/thumbnails/PhotoThumbnail.h"

#include "lib/metadata/PinnedLibrary.h"
#include "outside/Snapwright/Snapwright.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

bool EndsWithAny(const WCHAR* name, std::initializer_list<const char16_t*> extensions)
{
    if (name == nullptr)
    {
        return false;
    }
    const std::u16string_view text(name);
    for (const char16_t* extension : extensions)
    {
        const std::u16string_view ending(extension);
        // The length is compared first, as the subtraction would wrap round for a name shorter
        // than the extension.
        if (text.size() >= ending.size() &&
            platform::base::EqualsNoCase(text.substr(text.size() - ending.size()), ending))
        {
            return true;
        }
    }
    return false;
}

bool CPhotoThumbnail::Init()
{
    // Frees a library loaded by an earlier Init, whose handle would otherwise be overwritten and
    // lost.
    Uninit();
    m_hSnapwright = LoadPinnedLibrary(u"Snapwright.dll");
    return m_hSnapwright != nullptr;
}

void CPhotoThumbnail::Uninit()
{
    if (m_hSnapwright != nullptr)
    {
        platform::module::FreeLibrary(m_hSnapwright);
        m_hSnapwright = nullptr;
    }
}

bool CPhotoThumbnail::IsSupportFile(INT, const WCHAR* name)
{
    return EndsWithAny(name, {u".jpg", u".jpeg", u".bmp", u".gif", u".png", u".tif", u".tiff"});
}

HRESULT CPhotoThumbnail::LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                   INT height, bool, const WCHAR*, INT* sourceCode,
                                   IStream** stream)
{
    using platform::module::GetProc;
    if (m_hSnapwright == nullptr || stream == nullptr)
    {
        return E_FAIL;
    }
    *stream = nullptr;
    if (sourceCode != nullptr)
    {
        *sourceCode = 0;
    }
    const auto create = GetProc<PFN_NSnapwright_Create>(m_hSnapwright, "NSnapwright_Create");
    const auto setFile = GetProc<PFN_NSnapwright_SetFile>(m_hSnapwright, "NSnapwright_SetFile");
    const auto resolution =
        GetProc<PFN_NSnapwright_GetResolution>(m_hSnapwright, "NSnapwright_GetResolution");
    const auto thumbnail =
        GetProc<PFN_NSnapwright_GetThumbnail>(m_hSnapwright, "NSnapwright_GetThumbnail");
    const auto destroy = GetProc<PFN_NSnapwright_Destroy>(m_hSnapwright, "NSnapwright_Destroy");
    // Checked before create runs, so no editor is made that could not be destroyed again.
    if (create == nullptr || setFile == nullptr || resolution == nullptr || thumbnail == nullptr ||
        destroy == nullptr)
    {
        return E_FAIL;
    }
    const INT64 editor = create(0, 0, 0, 0);
    if (editor == 0)
    {
        return E_FAIL;
    }
    INT pictureWidth = 0;
    INT pictureHeight = 0;
    // Each side is limited on its own: in a box of 200 by 200, a 120 by 90 picture is asked for at
    // 120 by 90, and a 1000 by 150 one at 200 by 150.
    if (setFile(editor, source, path, 0) == 0 &&
        resolution(editor, &pictureWidth, &pictureHeight, 0) == 0)
    {
        *stream =
            thumbnail(editor, std::min(pictureWidth, width), std::min(pictureHeight, height), 0);
    }
    // Reached whether or not the steps above worked; a failure shows only as a stream that is
    // still null.
    destroy(editor);
    if (*stream == nullptr)
    {
        return E_FAIL;
    }
    if (sourceCode != nullptr)
    {
        *sourceCode = 1;
    }
    return S_OK;
}
