#pragma once

// The reader of every PC file through the in-house metadata library
// ("VDQ/HalMetadata"): tags and stream descriptions are read from a stream
// over the PC file plug-in into the program's own containers, and edits are
// written back through the library.
//
// An edit changes a file only when the file's tags could be read and the
// file may be written: an unreadable file, or one the user made read-only,
// reports the failure and stays exactly as it was.

#include "lib/metadata/BaseMetadata.h"
#include "outside/HalMetaData/HalMetaData.h"
#include "platform/module/library.h"

class CWQMMetadata : public CBaseMetadata
{
public:
    // The PC file plug-in that the manager keeps loaded, for the streams.
    explicit CWQMMetadata(HMODULE pcPlugin = nullptr) : m_hPcPlugin(pcPlugin) {}
    ~CWQMMetadata() override { Uninit(); }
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
    [[nodiscard]] HRESULT EditMetadata(const DeviceFileContext* context, const WCHAR* path,
                                       MetadataRecord* record, EditOptions* options) override;

    // Whether a path is read thoroughly (containers that may hide streams).
    static bool NeedsThoroughExtraction(const WCHAR* path);

private:
    [[nodiscard]] HRESULT Read(const WCHAR* path, MetadataRecord* record,
                               GeneralStreamInfo* general, ImageStreamInfo* image,
                               AudioStreamList* audio, VideoStreamList* video);
    [[nodiscard]] HRESULT Edit(const WCHAR* path, const MetadataRecord& record,
                               const EditOptions* options);
    HalMetaData::IMetaDataHandler* NewHandler(bool thorough);
    void ReleaseHandler(HalMetaData::IMetaDataHandler* handler);
    void AddCoverPicture(HalMetaData::IPropertyContainer* general, const WCHAR* picturePath);

    HMODULE m_hLibrary = nullptr;
    HMODULE m_hPcPlugin;
};
