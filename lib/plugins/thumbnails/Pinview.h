#pragma once

// The thumbnail manager behind a Pinview handle: it names a source for the
// cache, finds its thumbnail in the cache or has the right maker make one,
// and stores it.
//
// Guarantees: a cache file is named by the picture type it holds; a
// thumbnail that cannot be stored is reported as a failure; a source is
// matched by its full last-write time and its full size.
// Calls take turns: the exports take the manager's call lock, since it
// keeps the last source's class between the steps of a call.
// Cost: a cached source costs one database query; a new one a maker's run
// and one transaction.

#include "lib/plugins/thumbnails/BaseThumbnail.h"
#include "lib/plugins/thumbnails/NPinview.h"
#include "lib/plugins/thumbnails/ThumbnailStorekeep.h"
#include "platform/module/library.h"

#include <memory>
#include <mutex>
#include <string>

class CPhotoThumbnail;
class CWQMThumbnail;
class CCDThumbnail;
class CPluginThumbnail;

class CPinview
{
public:
    CPinview();
    ~CPinview();
    CPinview(const CPinview&) = delete;
    CPinview& operator=(const CPinview&) = delete;

    [[nodiscard]] bool Init(const WCHAR* baseFolder);
    void Uninit();
    // Taken by the exports for each call.
    std::mutex& CallLock() { return m_callLock; }

    [[nodiscard]] HRESULT SetProperty(INT id, INT value);
    [[nodiscard]] bool CheckCache(const SourceInfo* source, const ThumbRequest* request,
                                  WCHAR* thumbPath, INT* sourceCode);
    [[nodiscard]] HRESULT LoadThumb(const SourceInfo* source, const WCHAR* path, IStream** stream);
    [[nodiscard]] HRESULT GetThumbFile(const SourceInfo* source, const ThumbRequest* request,
                                       WCHAR* thumbPath, INT* sourceCode);
    [[nodiscard]] HRESULT GetOriginThumbAsIStream(const SourceInfo* source, const WCHAR* path,
                                                  IStream** stream);
    [[nodiscard]] HRESULT GetThumbnailFileFromItc2(const SourceInfo* source,
                                                   const ThumbRequest* request,
                                                   const WCHAR* artworkPath, WCHAR* thumbPath);

private:
    [[nodiscard]] bool LoadPlugin();
    std::u16string GetSourceName(const SourceInfo* source, const WCHAR* path);
    void GetSourceTimeAndSize(const SourceInfo* source, const ThumbRequest& request, FILETIME& time,
                              UINT64& size);
    CBaseThumbnail* SelectThumbnailMaker(const std::u16string& name);
    [[nodiscard]] HRESULT MakeThumbFile(const SourceInfo* source, const ThumbRequest& request,
                                        WCHAR* thumbPath, INT* sourceCode);
    // Stores the stream's picture for the source; FALSE when it holds none.
    [[nodiscard]] BOOL SaveStream(IStream* stream, const std::u16string& name, const FILETIME& time,
                                  UINT64 size, INT sourceCode, WCHAR* thumbPath);

    std::unique_ptr<CWQMThumbnail> m_pWqmThumbnail;
    std::unique_ptr<CPhotoThumbnail> m_pPhotoThumbnail;
    std::unique_ptr<CAudioThumbnail> m_pAudioThumbnail;
    std::unique_ptr<CCDThumbnail> m_pCDThumbnail;
    std::unique_ptr<CMTPThumbnail> m_pMTPThumbnail;
    std::unique_ptr<CPluginThumbnail> m_pPluginThumbnail;
    std::unique_ptr<CThumbnailStorekeep> m_pThumbnailStorekeep;
    HMODULE m_hDevicePlugin = nullptr;
    HMODULE m_hPCPlugin = nullptr;
    INT m_nSourceClass = 0;
    bool m_bDeviceSource = false;
    std::mutex m_callLock;
};

// The extension of the picture type the bytes at the stream's offset begin
// with (".jpg", ".png", ".gif", ".bmp", ".tif"), or null for none; the
// stream is left where it was asked to start.
const WCHAR* PictureExtensionOf(IStream* stream, UINT64 offset);
