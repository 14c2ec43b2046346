#pragma once

// Recognises picture files by their extension and scales pictures through
// the photo library Snapwright, never enlarging a small one.

#include "lib/plugins/thumbnails/BaseThumbnail.h"
#include "platform/module/library.h"

class CPhotoThumbnail final : public CBaseThumbnail
{
public:
    ~CPhotoThumbnail() override { Uninit(); }
    [[nodiscard]] bool Init() override;
    void Uninit() override;
    bool IsSupportFile(INT reserved, const WCHAR* name) override;
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                    INT height, bool useAlbumArtFile, const WCHAR* collectionId,
                                    INT* sourceCode, IStream** stream) override;
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo*, const WCHAR*, INT, INT, INT*,
                                       WCHAR*) override
    {
        return E_NOTIMPL;
    }

private:
    HMODULE m_hSnapwright = nullptr;
};

// Whether the name ends, ignoring case, in one of the extensions.
bool EndsWithAny(const WCHAR* name, std::initializer_list<const char16_t*> extensions);
