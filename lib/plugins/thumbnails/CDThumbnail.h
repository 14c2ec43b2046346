#pragma once

// The album art of an audio-CD track ("CDRipPlaylist://Driver=...&GUID=..."):
// the metadata service's CD reader leaves a document "<GUID>.xml" in the
// thumbnail cache naming each drive's album-art picture "<name>.jpg"
// beside it. Names that would reach outside the cache folder are refused.

#include "lib/plugins/thumbnails/BaseThumbnail.h"

#include <string>

class CCDThumbnail final : public CBaseThumbnail
{
public:
    explicit CCDThumbnail(const WCHAR* baseFolder);
    [[nodiscard]] bool Init() override { return true; }
    void Uninit() override {}
    INT GetProperty(INT, INT) override { return E_FAIL; }
    bool IsSupportFile(INT, const WCHAR*) override { return true; }
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo*, const WCHAR*, INT, INT, bool, const WCHAR*,
                                    INT*, IStream**) override
    {
        return E_NOTIMPL;
    }
    // E_INVALIDARG without the outputs or a cache folder, E_FAIL for a URI
    // without its parameters; S_OK otherwise, with an empty path when the
    // album art is not known.
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo* source, const WCHAR* path, INT reserved1,
                                       INT reserved2, INT* sourceCode, WCHAR* thumbPath) override;

private:
    std::u16string m_strCacheFolder;
};

bool IsCDRipUri(const WCHAR* path);
