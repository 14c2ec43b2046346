#pragma once

// The items that put files into a PC media library's folder (iTunes or
// Windows Media Player): from the phone (kinds 10 and 12) or from the
// program's own library (kinds 9 and 11). A file the library plays is
// copied as it is; any other is transcoded into the session's temp folder
// and copied into the library folder under its new name, then tagged.
// A phone file to transcode is first fetched into a temp folder of the
// item's own, so same-named files of different phone folders never meet;
// that folder goes with the item.

#include "lib/transfer/BaseItem.h"

class CLibraryItem : public CBaseItem
{
public:
    CLibraryItem(bool iTunes, bool fromPhone, std::int32_t kind, CFerrymixInfo* info,
                 const TransferItemDesc& desc, std::int64_t itemId, std::int64_t groupId);
    ~CLibraryItem() override;

    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return m_bNotifying; }
    bool OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnDeviceEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnTranscodeEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool NeedsPCTransfer() override;
    bool NeedsDeviceTransfer() override
    {
        return m_bFromPhone && m_lPhase <= enumItemPhase_Initialized;
    }
    bool NeedsTranscoding() override
    {
        return m_bNeedsTranscoding && m_lPhase <= enumItemPhase_Initialized;
    }
    double GetPCTransferSeconds() override;
    double GetDeviceTransferSeconds() override { return m_bFromPhone ? DeviceSeconds(3) : 0.0; }
    double GetTranscodeSeconds() override;

    // The fetched copy of a phone file, while the item has one.
    const WCHAR* FetchFolder() const { return m_wszFetchFolder; }

private:
    bool IsPlayableInLibrary() const;
    void RemoveFetchFolder();

    const bool m_bITunes;
    const bool m_bFromPhone;
    bool m_bNotifying = true;
    WCHAR m_wszSourceName[FERRYMIX_PATH] = {};
    WCHAR m_wszFetchFolder[FERRYMIX_PATH] = {};
};
