#pragma once

// The item of a music, photo or video sync to the phone: it reads the
// file's metadata, decides from the phone's format lists and limits whether
// the file must be transcoded or resized, transcodes it into the session's
// temp folder, writes tags and album art into the copy and answers the
// portable-device library's questions about the object it creates.

#include "lib/transfer/BaseItem.h"
#include "platform/base/packed_bytes.h"
#include "platform/wpd/values.h"

// One object property handed to a portable device (event 0x7106); strings
// and GUIDs are allocated with CoTaskMemAlloc and belong to the receiver.
struct DevicePropertyEntry
{
    PROPERTYKEY key;
    std::uint32_t reserved;
    PROPVARIANT value;
};
static_assert(offsetof(DevicePropertyEntry, value) == 24 && sizeof(DevicePropertyEntry) == 48);

constexpr std::int32_t DEVICE_PROPERTY_COUNT = 20;

class CPC2PhoneItem : public CBaseItem
{
public:
    using CBaseItem::CBaseItem;
    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return m_bNotifying; }
    bool OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnDeviceEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnTranscodeEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool NeedsPCTransfer() override { return m_bFirstCopy && m_lPhase == enumItemPhase_New; }
    bool NeedsDeviceTransfer() override { return m_lPhase <= enumItemPhase_TranscodeQueued; }
    bool NeedsTranscoding() override
    {
        return m_bNeedsTranscoding && m_lPhase <= enumItemPhase_Initialized;
    }
    double GetPCTransferSeconds() override
    {
        return PCSeconds(m_bFixedDrive ? 0 : 1, m_llSourceSize);
    }
    double GetDeviceTransferSeconds() override { return DeviceSeconds(2); }
    double GetTranscodeSeconds() override { return TranscodeSeconds(); }

    // The picture's target size, landscape, within the session's photo limits.
    static void FitPhotoSize(std::int32_t width, std::int32_t height, std::int32_t longLimit,
                             std::int32_t shortLimit, std::int32_t& outWidth,
                             std::int32_t& outHeight);
    // The video's size fitted into the box, keeping its aspect ratio.
    static void FitVideoSize(std::int32_t boxWidth, std::int32_t boxHeight, double aspect,
                             std::int32_t& width, std::int32_t& height);
    // Fills the 20 properties from the records (media kind, target name).
    static void FillProperties(DevicePropertyEntry* entries, const MetadataRecord& metadata,
                               const StreamInfoRecord* streams, std::int32_t mediaKind,
                               const WCHAR* targetName);

private:
    // Whether the metadata service finds media in the file (read whole, not
    // taken by its extension).
    bool HoldsMedia() const;
    // False when the transcoding job or a name it needs cannot be made.
    [[nodiscard]] bool DecideTranscoding();
    void FinalCopy();
    // A whole sync's items wait at once, so from the end of Init the tags
    // wait packed; each later use unpacks a copy of its own.
    void ShelveMetadata();
    std::unique_ptr<MetadataRecord> Metadata() const;

    platform::base::PackedRecord<MetadataRecord> m_packedMetadata;
    bool m_bNotifying = true;
    bool m_bUnknownMedia = false;
    CPathField m_wszSentFile;
    bool m_bFixedDrive = true;
    bool m_bFirstCopy = false;
};

// The object-format GUID of a MIME type; false for an empty type.
bool MimeToObjectFormat(const WCHAR* mime, GUID& format);
