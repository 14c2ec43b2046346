/*
 * Drives items that need a single job: Init sets the step to FinalCopy, StartNextStage queues the
 * job, and its end event moves the step to Done or beyond. The next StartNextStage then marks the
 * item finished, without Finish, as there are no temporary files to delete.
 */
#include "lib/transfer/CopyItems.h"

#include "lib/common/PathHelpers.h"

bool CPC2PCItem::Init()
{
    m_bFixedDrive = m_pInfo->IsFixedDrive(m_wszSource);
    if (!m_bFixedDrive)
    {
        CheckDRM();
    }
    m_lStep = enumItemStep_FinalCopy;
    m_lPhase = enumItemPhase_Initialized;
    return true;
}

void CPC2PCItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    // The step stays FinalCopy while the job runs, so a call before its end event would queue
    // another.
    if (m_lStep == enumItemStep_FinalCopy)
    {
        std::int32_t operation = enumPCTransferOperation_Copy;
        // Protection outranks the item's kind.
        if (IsDRM())
        {
            operation = enumPCTransferOperation_DRM;
        }
        else if (m_lKind == enumTransferDirection_PC2PCOperation4)
        {
            operation = enumPCTransferOperation_Kind13;
        }
        else if (m_lKind == enumTransferDirection_PC2PCOperation5)
        {
            operation = enumPCTransferOperation_Kind14;
        }
        QueuePCJob(operation, m_wszSource, m_wszTargetFolder, u"");
        m_lPhase = enumItemPhase_FinalCopyQueued;
    }
    else if (m_lStep >= enumItemStep_Done)
    {
        // Done, Failed and Cancelled (7 to 9) all end here.
        m_bFinished = true;
        m_lPhase = enumItemPhase_Finished;
    }
}

bool CPC2PCItem::OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t)
{
    return PlainPCEvent(code, value);
}

double CPC2PCItem::GetPCTransferSeconds()
{
    // Mode 1 asks for the speed of a source off the fixed drives.
    return PCSeconds(m_bFixedDrive ? 0 : 1, m_llSourceSize);
}

bool CPhoneCopyItem::Init()
{
    // Direction 4 skips this check.
    if (m_lDirection == 3)
    {
        CheckDRM();
    }
    m_lStep = enumItemStep_FinalCopy;
    m_lPhase = enumItemPhase_Initialized;
    return true;
}

void CPhoneCopyItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    if (m_lStep == enumItemStep_FinalCopy)
    {
        QueueDeviceJob(IsDRM() ? enumDeviceJobMarker_DRM : enumDeviceJobMarker_Copy, m_lDirection,
                       m_wszSource, m_wszTargetFolder, u"");
        m_lPhase = enumItemPhase_FinalCopyQueued;
    }
    else if (m_lStep >= enumItemStep_Done)
    {
        m_bFinished = true;
        m_lPhase = enumItemPhase_Finished;
    }
}

bool CPhoneCopyItem::OnDeviceEvent(std::int32_t code, std::int64_t, std::int64_t record)
{
    return PlainDeviceEvent(code, record);
}
