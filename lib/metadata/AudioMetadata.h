#pragma once

// The reader of Windows Media and MP3 tags, by the attribute names of the
// Windows Media format ("Title", "Author", "WM/AlbumTitle", ...), read
// through TagLib. It keeps no state.

#include "lib/metadata/BaseMetadata.h"

#include <string>

class CAudioMetadata : public CTagOnlyMetadata
{
public:
    [[nodiscard]] BOOL Init() override { return TRUE; }
    void Uninit() override {}
    // S_OK when the file could be opened (also with no attributes, when the
    // record stays as it was); E_FAIL otherwise.
    [[nodiscard]] HRESULT GetMetadata(const DeviceFileContext* context, const WCHAR* path,
                                      MetadataRecord* record, GeneralStreamInfo* general,
                                      ImageStreamInfo* image, AudioStreamList* audio,
                                      VideoStreamList* video) override;
};

// Applies one attribute to the record by its Windows Media name (letter case
// ignored); unknown names are skipped. Every attribute marks the record as
// read audio.
struct WmAttribute
{
    enum Type
    {
        Dword = 0,
        String = 1,
        Qword = 4,
        Guid = 6,
    };
    std::u16string name;
    Type type;
    std::u16string text;
    UINT64 number;
    BYTE guid[16];
};
void ApplyWmAttribute(const WmAttribute& attribute, MetadataRecord* record);
[[nodiscard]] BOOL ReadWmAttributes(const WCHAR* path, MetadataRecord* record);
// The file's "WM/WMCollectionID" (a GUID attribute) as braced text.
[[nodiscard]] BOOL ReadCollectionIDFromFile(const WCHAR* path, WCHAR* text, int size);
