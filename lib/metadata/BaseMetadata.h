#pragma once

// What every reader of the metadata service offers. A reader fills what it
// knows and leaves the rest as the caller zeroed it; the stream lists are
// appended to and owned by the caller.

#include "lib/metadata/MetadataRecords.h"

#include <vector>

using AudioStreamList = std::vector<AudioStreamInfo>;
using VideoStreamList = std::vector<VideoStreamInfo>;

class CBaseMetadata
{
public:
    virtual ~CBaseMetadata() = default;
    [[nodiscard]] virtual BOOL Init() = 0;
    virtual void Uninit() = 0;
    [[nodiscard]] virtual HRESULT GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                              MetadataRecord* record, GeneralStreamInfo* general,
                                              ImageStreamInfo* image, AudioStreamList* audio,
                                              VideoStreamList* video) = 0;
    [[nodiscard]] virtual HRESULT GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                                MetadataRecord* record, GeneralStreamInfo* general,
                                                ImageStreamInfo* image, AudioStreamList* audio,
                                                VideoStreamList* video) = 0;
    [[nodiscard]] virtual HRESULT EditMetadata(const DeviceFileContext* context, const WCHAR* path,
                                               MetadataRecord* record, EditOptions* options) = 0;
};

// A reader that only reads tags: no stream descriptions, no editing.
class CTagOnlyMetadata : public CBaseMetadata
{
public:
    [[nodiscard]] HRESULT GetStreamInfo(const DeviceFileContext*, const WCHAR*, MetadataRecord*,
                                        GeneralStreamInfo*, ImageStreamInfo*, AudioStreamList*,
                                        VideoStreamList*) override
    {
        return E_NOTIMPL;
    }
    [[nodiscard]] HRESULT EditMetadata(const DeviceFileContext*, const WCHAR*, MetadataRecord*,
                                       EditOptions*) override
    {
        return E_NOTIMPL;
    }
};
