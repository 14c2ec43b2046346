#pragma once

// The reader of audio CD tracks: a "CDRipPlaylist://" URI names a track of
// a CD metadata file in the thumbnail cache (written by GetCDMetadata), and
// the record is filled from that file.

#include "lib/metadata/BaseMetadata.h"

#include <string>

class CCDMetadata : public CTagOnlyMetadata
{
public:
    explicit CCDMetadata(const WCHAR* cacheFolder);
    [[nodiscard]] BOOL Init() override { return TRUE; }
    void Uninit() override {}
    // E_INVALIDARG without a cache folder, E_FAIL for a URI that names no
    // track; S_OK otherwise, also when the file or the track is not there
    // (the record then stays zero).
    [[nodiscard]] HRESULT GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                      MetadataRecord* record, GeneralStreamInfo* general,
                                      ImageStreamInfo* image, AudioStreamList* audio,
                                      VideoStreamList* video) override;

private:
    std::u16string m_strCacheFolder;
};

constexpr const WCHAR* kCDRipScheme = u"CDRipPlaylist://";
