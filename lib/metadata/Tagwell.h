#pragma once

// The metadata manager behind every handle and thread-adapter session of
// the metadata service. Every question about a file goes through one rule:
// the metadata database answers while the file's size and last-write time
// are what it stored; otherwise the reader that fits the file extracts it
// and the answer is stored.
//
// One call at a time uses a manager: the exports take its call lock, so
// calls that callers make from several threads take turns. Only Cancel goes
// straight through; it stops the batch or task under way at its next item
// and refuses the tasks after it. The outside components are created on the
// calling thread, which must have initialised COM.

#include "lib/metadata/AudioMetadata.h"
#include "lib/metadata/CDMetadata.h"
#include "lib/metadata/MTPMetadata.h"
#include "lib/metadata/MetadataStorekeep.h"
#include "lib/metadata/PhotoMetadata.h"
#include "lib/metadata/WQMMetadata.h"
#include "outside/HalMetaData/HalComponents.h"
#include "platform/module/library.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct CDTrackInfo
{
    INT trackNumber;
    INT blockStart;
    INT blockCount;
    INT blockSize;
    INT year;
    WCHAR title[260];
    WCHAR genre[64];
    WCHAR album[260];
    WCHAR artist[260];
};

class CTagwell
{
public:
    CTagwell() = default;
    ~CTagwell();
    CTagwell(const CTagwell&) = delete;
    CTagwell& operator=(const CTagwell&) = delete;

    [[nodiscard]] BOOL Init(const WCHAR* baseFolder);
    void Uninit();

    [[nodiscard]] HRESULT GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                      DATE time, DWORD sizeLow, DWORD sizeHigh,
                                      MetadataRecord* record);
    [[nodiscard]] HRESULT GetMetadataFromCache(const DeviceFileContext* context, const WCHAR* path,
                                               DATE time, DWORD sizeLow, DWORD sizeHigh,
                                               MetadataRecord* record);
    // At most maxExtractions files read by a reader, and about three seconds.
    [[nodiscard]] HRESULT GetMetadatas(const DeviceFileContext* context, const WCHAR* const* paths,
                                       const DATE* times, const DWORD* sizes, INT count,
                                       INT maxExtractions, MetadataRecord* records, INT* done);
    [[nodiscard]] HRESULT GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                        DATE time, DWORD sizeLow, DWORD sizeHigh,
                                        StreamInfoRecord* record);
    BOOL IsDRM(const DeviceFileContext* context, const WCHAR* path, DATE time, DWORD sizeLow,
               DWORD sizeHigh);
    double GetDuration(const DeviceFileContext* context, const WCHAR* path);
    UINT64 GetFileSize(const DeviceFileContext* context, const WCHAR* path);
    [[nodiscard]] HRESULT GetGenreList(WCHAR* buffer, int size);

    [[nodiscard]] HRESULT GetAlbumArt(const WCHAR* path);
    [[nodiscard]] HRESULT EditMetadata(const DeviceFileContext* context, const WCHAR* path,
                                       MetadataRecord* record, EditOptions* options);
    // The value of the name asked for (the first value when none is named).
    [[nodiscard]] HRESULT GetFileMetadata(const WCHAR* path, const WCHAR* name, WCHAR* buffer,
                                          int size);
    [[nodiscard]] HRESULT GetCDMetadata(const WCHAR* driveNames, WCHAR* xmlPath);

    [[nodiscard]] BOOL RunTask(const MetadataTaskItem* item);
    void SetCallback(ThreadAdapterCallback callback, DWORD userData);
    void Cancel() { m_bCancelled = true; }
    bool IsCancelled() const { return m_bCancelled; }
    // Taken by the exports for each call, so calls of several threads on
    // one manager take turns (Cancel does not take it).
    std::mutex& CallLock() { return m_callLock; }

    // Exposed for the tests of the file rules.
    static bool IsEditableAudioExtension(const WCHAR* path);
    static void ClassifyExtension(const WCHAR* path, bool* picture, bool* mp3OrWma);
    static bool IsCDRipUri(const WCHAR* path);
    const std::u16string& CacheFolder() const { return m_strCacheFolder; }
    int CacheDepth() const { return m_nCacheDepth; }
    CMetadataStorekeep* Database() const { return m_pDatabase.get(); }

private:
    struct FileState
    {
        FILETIME time{};
        UINT64 size = 0;
    };

    [[nodiscard]] BOOL LoadPlugins();
    std::u16string ResolvePath(const DeviceFileContext* context, const WCHAR* path);
    [[nodiscard]] BOOL GetFileStat(const DeviceFileContext* context, const WCHAR* path,
                                   FILETIME* time, UINT64* size);
    FileState StateOf(const DeviceFileContext* context, const WCHAR* path, DATE time, DWORD sizeLow,
                      DWORD sizeHigh);
    [[nodiscard]] BOOL TestDRM(const DeviceFileContext* context, const WCHAR* path);
    HMODULE PluginFor(const DeviceFileContext* context) const;
    ICoverArtExtractor* CoverArtExtractor();
    BOOL IsUsableCoverImage(const WCHAR* imagePath);
    [[nodiscard]] BOOL MakeCoverImage(const WCHAR* imagePath, const WCHAR* outputPath);
    void DeleteFolderAlbumArt(const WCHAR* mediaPath, const WCHAR* collectionId);
    [[nodiscard]] BOOL ReadDiscInfo(const std::u16string& drive, std::u16string& toc,
                                    std::u16string& album, std::u16string& albumArtGuid,
                                    std::vector<CDTrackInfo>& tracks);
    // Copies the stream into a new cache file named by a new GUID; the GUID
    // text, or empty when nothing was written.
    std::u16string CacheImage(IStream* picture, HRESULT* hr);

    HMODULE m_hDevicePlugin = nullptr;
    HMODULE m_hPcPlugin = nullptr;
    HMODULE m_hPhotoEditor = nullptr;
    std::unique_ptr<CPhotoMetadata> m_pPhotoReader;
    std::unique_ptr<CAudioMetadata> m_pAudioReader;
    std::unique_ptr<CWQMMetadata> m_pInHouseReader;
    std::unique_ptr<CCDMetadata> m_pCDReader;
    std::unique_ptr<CMTPMetadata> m_pDeviceReader;
    std::unique_ptr<CMetadataStorekeep> m_pDatabase;
    ICoverArtExtractor* m_pCoverArt = nullptr;
    std::u16string m_strCacheFolder;
    int m_nCacheDepth = 2;
    ThreadAdapterCallback m_pCallback = nullptr;
    DWORD m_dwUserData = 0;
    std::atomic<bool> m_bCancelled{false};
    std::mutex m_callLock;
};

// A new GUID as braced text.
std::u16string NewGuidText();
// Copies the value of the asked name (letter case ignored; the first value
// when no name is given) from a lookup result; E_FAIL when there is none.
[[nodiscard]] HRESULT PickLookupValue(IFileLookUpResult* result, const WCHAR* name, WCHAR* buffer,
                                      int size);
