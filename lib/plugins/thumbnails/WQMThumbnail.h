#pragma once

// Every ordinary source's thumbnail, from the in-house metadata framework's
// thumbnail service: a PC file by its path, a portable device's file by an
// "nfile" URI that the framework opens through the nfile connector. The
// picture is converted by Snapwright to the type the source's extension
// names. The device record goes into the URI as a handle of the process's
// interface table, valid for this call only, never as an address.

#include "lib/plugins/thumbnails/BaseThumbnail.h"
#include "outside/HalMetaData/HalThumbnails.h"
#include "platform/module/library.h"

#include <string>

class CWQMThumbnail final : public CBaseThumbnail
{
public:
    ~CWQMThumbnail() override;
    [[nodiscard]] bool Init() override;
    void Uninit() override;
    bool IsSupportFile(INT, const WCHAR*) override { return true; }
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                    INT height, bool useAlbumArtFile, const WCHAR* collectionId,
                                    INT* sourceCode, IStream** stream) override;
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo*, const WCHAR*, INT, INT, INT*,
                                       WCHAR*) override
    {
        return E_NOTIMPL;
    }

    // The URI the service is asked for: the path of a PC or other device
    // file, an "nfile://wpd/" URI for a portable device's file carrying the
    // record's handle; empty for another kind.
    static std::u16string BuildUri(const SourceInfo* source, const WCHAR* path, DWORD handle);

private:
    [[nodiscard]] HRESULT OpenAlbumArtFile(const WCHAR* path, const WCHAR* collectionId,
                                           INT* sourceCode, IStream** stream);
    [[nodiscard]] HRESULT ConvertStream(IStream* picture, const WCHAR* path, IStream** converted);

    IQYFramework* m_pFramework = nullptr;
    IQYThumbnailService* m_pService = nullptr;
    HMODULE m_hSnapwright = nullptr;
};
