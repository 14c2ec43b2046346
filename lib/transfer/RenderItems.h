#pragma once

// The items that render a timeline file (a caller's description of
// pictures, sound or video, docs/timelines.md) with the transcoding
// adapter: into a media file moved into its target folder, optionally
// replacing an original (kinds 5 to 7), or into a ringtone copied to the
// phone (kind 8). The timeline file goes when the item ends.

#include "lib/transfer/BaseItem.h"

#include <string>

#pragma pack(push, 4)
// What the client receives with a timeline item's final event; valid
// during the call.
struct MoveResultRecord
{
    std::int32_t lReserved;
    std::int32_t lResult; // 0xFFF1 success, else a transfer failure code
    WCHAR wszSource[FERRYMIX_PATH];
    WCHAR wszTarget[FERRYMIX_PATH];
    WCHAR wszMessage[FERRYMIX_PATH];
};
#pragma pack(pop)
static_assert(offsetof(MoveResultRecord, wszSource) == 8 &&
              sizeof(MoveResultRecord) == 8 + 3 * 520);

constexpr std::int32_t FERRYMIX_EVENT_MOVED = 0xFFF1;

// Puts the rendered file in place of `target`. A file at `protect` (the
// original, or the target itself) is renamed to a ".nbak" backup first and
// deleted only once the rendered file is at the target; when the move
// fails the backup goes back. 0, or the Windows error of the failure; a
// rendered file that is missing is a failure, never a success. `message`
// receives the system's text of a failure.
DWORD MoveRenderedFile(const std::u16string& rendered, const std::u16string& target,
                       const std::u16string& protect, std::u16string* message = nullptr);

class CTimelineItem : public CBaseItem
{
public:
    using CBaseItem::CBaseItem;
    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnTranscodeEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool NeedsPCTransfer() override { return false; }
    bool NeedsDeviceTransfer() override { return false; }
    bool NeedsTranscoding() override { return m_lPhase <= enumItemPhase_Initialized; }
    double GetPCTransferSeconds() override { return 0.0; }
    double GetDeviceTransferSeconds() override { return 0.0; }
    double GetTranscodeSeconds() override;

private:
    void MoveAndReport();

    WCHAR m_wszOriginalName[FERRYMIX_PATH] = {};
};

class CCreateRingtoneItem : public CBaseItem
{
public:
    using CBaseItem::CBaseItem;
    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t code, std::int64_t, std::int64_t record) override
    {
        return PlainDeviceEvent(code, record);
    }
    bool OnTranscodeEvent(std::int32_t code, std::int64_t, std::int64_t record) override
    {
        return TranscodeEvent(code, record, enumItemStep_FinalCopy);
    }
    bool NeedsPCTransfer() override { return false; }
    bool NeedsDeviceTransfer() override
    {
        return m_lPhase <= enumItemPhase_Initialized || m_lPhase == enumItemPhase_TranscodeQueued;
    }
    bool NeedsTranscoding() override { return m_lPhase <= enumItemPhase_Initialized; }
    double GetPCTransferSeconds() override { return 0.0; }
    double GetDeviceTransferSeconds() override { return DeviceSeconds(2); }
    double GetTranscodeSeconds() override;
};
