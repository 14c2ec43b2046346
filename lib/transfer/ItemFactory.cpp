/*
 * Picks the item class for a transfer direction and returns its first owner, or null when the
 * direction has no class or memory runs out, which AddItem answers with 0.
 */
#include "lib/transfer/BaseItem.h"
#include "lib/transfer/CopyItems.h"
#include "lib/transfer/LibraryItems.h"
#include "lib/transfer/PC2PhoneItem.h"
#include "lib/transfer/RenderItems.h"

#include <new>

std::shared_ptr<CBaseItem> CreateTransferItem(std::int32_t kind, CFerrymixInfo* info,
                                              const TransferItemDesc& desc, std::int64_t itemId,
                                              std::int64_t groupId)
{
    CBaseItem* item = nullptr;
    switch (kind)
    {
    case enumTransferDirection_PC2PC:
    case enumTransferDirection_PC2PCOperation4:
    case enumTransferDirection_PC2PCOperation5:
        item = new (std::nothrow) CPC2PCItem(kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_PC2Phone:
        item = new (std::nothrow) CPC2PhoneItem(kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_Phone2PC:
        // One class serves both phone copies; the leading 3 or 4 tells them apart along with the
        // kind.
        item = new (std::nothrow) CPhoneCopyItem(3, kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_Phone2Phone:
        item = new (std::nothrow) CPhoneCopyItem(4, kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_TimelinePicture:
    case enumTransferDirection_TimelineAudio:
    case enumTransferDirection_TimelineVideo:
        item = new (std::nothrow) CTimelineItem(kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_Ringtone:
        item = new (std::nothrow) CCreateRingtoneItem(kind, info, desc, itemId, groupId);
        break;
    case enumTransferDirection_TSY2iTunes:
    case enumTransferDirection_Device2iTunes:
    case enumTransferDirection_TSY2WMP:
    case enumTransferDirection_Device2WMP:
        // Relies on the enumerators' order: both iTunes directions must be at most Device2iTunes
        // and both WMP ones above it, or items would go to the wrong library.
        item =
            new (std::nothrow) CLibraryItem(kind <= enumTransferDirection_Device2iTunes,
                                            IsPhoneSource(kind), kind, info, desc, itemId, groupId);
        break;
    default:
        break;
    }
    // Creating this owner is what makes weak_from_this work, through which the job index finds the
    // item later.
    return std::shared_ptr<CBaseItem>(item);
}
