#pragma once

// The plain copies: between PC folders (one PC-transfer job) and from the
// phone to the PC or to the phone (one device job). Each queues its one job
// and finishes with that job's end.

#include "lib/transfer/BaseItem.h"

class CPC2PCItem : public CBaseItem
{
public:
    using CBaseItem::CBaseItem;
    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnDeviceEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnTranscodeEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool NeedsPCTransfer() override { return m_lPhase <= enumItemPhase_Initialized; }
    bool NeedsDeviceTransfer() override { return false; }
    bool NeedsTranscoding() override { return false; }
    double GetPCTransferSeconds() override;
    double GetDeviceTransferSeconds() override { return 0.0; }
    double GetTranscodeSeconds() override { return 0.0; }

private:
    bool m_bFixedDrive = true;
};

// Phone to PC (direction 3) or phone to phone (direction 4).
class CPhoneCopyItem : public CBaseItem
{
public:
    CPhoneCopyItem(std::int32_t direction, std::int32_t kind, CFerrymixInfo* info,
                   const TransferItemDesc& desc, std::int64_t itemId, std::int64_t groupId)
        : CBaseItem(kind, info, desc, itemId, groupId), m_lDirection(direction)
    {
    }
    bool Init() override;
    void StartNextStage() override;
    bool IsNotifying() override { return true; }
    bool OnPCTransferEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool OnDeviceEvent(std::int32_t code, std::int64_t value, std::int64_t record) override;
    bool OnTranscodeEvent(std::int32_t, std::int64_t, std::int64_t) override { return false; }
    bool NeedsPCTransfer() override { return false; }
    bool NeedsDeviceTransfer() override { return m_lPhase <= enumItemPhase_Initialized; }
    bool NeedsTranscoding() override { return false; }
    double GetPCTransferSeconds() override { return 0.0; }
    double GetDeviceTransferSeconds() override { return DeviceSeconds(m_lDirection); }
    double GetTranscodeSeconds() override { return 0.0; }

private:
    const std::int32_t m_lDirection;
};
