#pragma once

// Documents, through the outside document-thumbnail plug-in "Pagelatch",
// which is loaded from the program folder by its full path only, never
// from wherever the system's search would find a library of that name.

#include "lib/plugins/thumbnails/BaseThumbnail.h"
#include "platform/module/library.h"

class CPluginThumbnail final : public CBaseThumbnail
{
public:
    ~CPluginThumbnail() override { Uninit(); }
    [[nodiscard]] bool Init() override;
    void Uninit() override;
    bool IsSupportFile(INT reserved, const WCHAR* name) override;
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                    INT height, bool useAlbumArtFile, const WCHAR* collectionId,
                                    INT* sourceCode, IStream** stream) override;
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo* source, const WCHAR* path, INT reserved1,
                                       INT reserved2, INT* sourceCode, WCHAR* thumbPath) override;

private:
    template <typename Function>
    Function Bound(const char* name) const
    {
        return m_hPagelatch == nullptr ? nullptr
                                       : platform::module::GetProc<Function>(m_hPagelatch, name);
    }

    HMODULE m_hPagelatch = nullptr;
    INT m_nInstance = 0;
};
