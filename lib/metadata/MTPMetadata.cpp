/*
 * Passes metadata requests for device files on to a plug-in module. Init must succeed first, since
 * both readers fail without a module. Each of them looks up its function, opens the file for the
 * length of the call and hands back the plug-in's own result when that is an error.
 */
#include "lib/metadata/MTPMetadata.h"

#include "lib/metadata/PinnedLibrary.h"
#include "lib/metadata/PluginFile.h"

BOOL CMTPMetadata::Init()
{
    // Releases a module loaded by an earlier Init, so that calling Init twice does not leak it.
    Uninit();
    m_hLibrary = m_hGiven != nullptr ? m_hGiven : LoadPinnedLibrary(u"Cardsift_WPD.dll");
    return m_hLibrary != nullptr ? TRUE : FALSE;
}

void CMTPMetadata::Uninit()
{
    // A given module belongs to the caller and is not freed here.
    if (m_hLibrary != nullptr && m_hLibrary != m_hGiven)
    {
        platform::module::FreeLibrary(m_hLibrary);
    }
    m_hLibrary = nullptr;
}

HRESULT CMTPMetadata::GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                  MetadataRecord* record, GeneralStreamInfo*, ImageStreamInfo*,
                                  AudioStreamList*, VideoStreamList*)
{
    const auto read =
        platform::module::GetProc<PFN_NCardsift_GetMetadata>(m_hLibrary, "NCardsift_GetMetadata");
    if (m_hLibrary == nullptr || read == nullptr || context == nullptr || record == nullptr)
    {
        return E_FAIL;
    }
    CPluginFile file(m_hLibrary, context, path);
    return file.IsOpen() ? read(file.Handle(), path, record) : E_FAIL;
}

HRESULT CMTPMetadata::GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                    MetadataRecord*, GeneralStreamInfo* general,
                                    ImageStreamInfo* image, AudioStreamList* audio,
                                    VideoStreamList* video)
{
    const auto read = platform::module::GetProc<PFN_NCardsift_GetStreamInfo>(
        m_hLibrary, "NCardsift_GetStreamInfo");
    if (m_hLibrary == nullptr || read == nullptr || context == nullptr || general == nullptr ||
        image == nullptr || audio == nullptr || video == nullptr)
    {
        return E_FAIL;
    }
    CPluginFile file(m_hLibrary, context, path);
    if (!file.IsOpen())
    {
        return E_FAIL;
    }
    // The plug-in fills these local records, so a failed read adds nothing to the lists, though
    // general and image may already have been written.
    AudioStreamInfo audioStream{};
    VideoStreamInfo videoStream{};
    const INT result = read(file.Handle(), path, general, image, &audioStream, &videoStream);
    if (result != 0)
    {
        return result;
    }
    // The lists are not cleared first: each successful call appends one entry to both.
    audio->push_back(audioStream);
    video->push_back(videoStream);
    return S_OK;
}
