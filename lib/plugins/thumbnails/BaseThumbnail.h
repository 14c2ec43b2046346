#pragma once

// The thumbnail makers the manager holds, one per kind of source: each can
// say whether it starts, whether it takes a file name, and make a picture
// as a stream or find a ready thumbnail file.

#include "lib/plugins/filestream/PluginRecords.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

class CBaseThumbnail
{
public:
    virtual ~CBaseThumbnail() = default;
    [[nodiscard]] virtual bool Init() = 0;
    virtual void Uninit() = 0;
    virtual INT SetProperty(INT, INT) { return 0; }
    virtual INT GetProperty(INT, INT) { return 0; }
    virtual bool IsSupportFile(INT reserved, const WCHAR* name) = 0;
    // `codeOrMode`: the open mode in for the device-file maker, the source
    // code out for the others.
    [[nodiscard]] virtual HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                            INT height, bool useAlbumArtFile,
                                            const WCHAR* collectionId, INT* codeOrMode,
                                            IStream** stream) = 0;
    [[nodiscard]] virtual HRESULT GetThumbFile(const SourceInfo* source, const WCHAR* path,
                                               INT reserved1, INT reserved2, INT* sourceCode,
                                               WCHAR* thumbPath) = 0;
};

// Takes property settings and nothing else.
class CAudioThumbnail final : public CBaseThumbnail
{
public:
    [[nodiscard]] bool Init() override { return true; }
    void Uninit() override {}
    bool IsSupportFile(INT, const WCHAR*) override { return true; }
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo*, const WCHAR*, INT, INT, bool, const WCHAR*,
                                    INT*, IStream**) override
    {
        return E_FAIL;
    }
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo*, const WCHAR*, INT, INT, INT*,
                                       WCHAR*) override
    {
        return E_NOTIMPL;
    }
};

// Opens a portable device's file as a stream, unscaled: a picture whole, any
// other file from its head.
class CMTPThumbnail final : public CBaseThumbnail
{
public:
    [[nodiscard]] bool Init() override { return true; }
    void Uninit() override {}
    INT GetProperty(INT, INT) override { return E_FAIL; }
    bool IsSupportFile(INT, const WCHAR*) override { return true; }
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, INT width,
                                    INT height, bool useAlbumArtFile, const WCHAR* collectionId,
                                    INT* mode, IStream** stream) override;
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo*, const WCHAR*, INT, INT, INT*,
                                       WCHAR*) override
    {
        return S_OK;
    }
};
