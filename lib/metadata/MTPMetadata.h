#pragma once

// The reader of files on a portable device: the device-file plug-in
// ("Cardsift_WPD") reads the file on the device side and fills the records.

#include "lib/metadata/BaseMetadata.h"
#include "platform/module/library.h"

class CMTPMetadata : public CBaseMetadata
{
public:
    // The device plug-in that the manager keeps loaded; without one the
    // reader loads its own.
    explicit CMTPMetadata(HMODULE devicePlugin = nullptr) : m_hGiven(devicePlugin) {}
    ~CMTPMetadata() override { Uninit(); }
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
    HMODULE m_hGiven;
    HMODULE m_hLibrary = nullptr;
};
