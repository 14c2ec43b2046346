#pragma once

// The reader of pictures through Snapwright: a read only marks the record
// as a picture; stream descriptions give the size, depth and MIME type.

#include "lib/metadata/BaseMetadata.h"
#include "platform/module/library.h"

class CPhotoMetadata : public CBaseMetadata
{
public:
    ~CPhotoMetadata() override { Uninit(); }
    [[nodiscard]] BOOL Init() override;
    void Uninit() override;
    [[nodiscard]] HRESULT GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                      MetadataRecord* record, GeneralStreamInfo* general,
                                      ImageStreamInfo* image, AudioStreamList* audio,
                                      VideoStreamList* video) override;
    [[nodiscard]] HRESULT GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                        MetadataRecord* record, GeneralStreamInfo* general,
                                        ImageStreamInfo* image, AudioStreamList* audio,
                                        VideoStreamList* video) override;
    [[nodiscard]] HRESULT EditMetadata(const DeviceFileContext*, const WCHAR*, MetadataRecord*,
                                       EditOptions*) override
    {
        return E_NOTIMPL;
    }

private:
    HMODULE m_hLibrary = nullptr;
};
