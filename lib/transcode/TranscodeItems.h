#pragma once

// The items of the target formats: each builds the engine's encoder profile
// for its format (the other steps are CBaseItem's); pictures are converted
// in one step on the engine's picture objects.

#include "lib/transcode/BaseItem.h"

#include <memory>

namespace mixqueue
{
#define MQ_PROFILE_ITEM(name)                                                                      \
    class name final : public CBaseItem                                                            \
    {                                                                                              \
    public:                                                                                        \
        using CBaseItem::CBaseItem;                                                                \
                                                                                                   \
    protected:                                                                                     \
        bool SetProfile() override;                                                                \
    }
MQ_PROFILE_ITEM(CAVCItem);
MQ_PROFILE_ITEM(CH263Item);
MQ_PROFILE_ITEM(CMp3Item);
MQ_PROFILE_ITEM(CWAVEItem);
MQ_PROFILE_ITEM(CWMAItem);
MQ_PROFILE_ITEM(CWMVItem);
#undef MQ_PROFILE_ITEM

// Pictures: decoded, fitted into the job's largest sides and encoded as
// JPEG, BMP or PNG. The output appears only when the whole picture was
// written. A cancel has no effect: the conversion is one step.
class CPhotoItem final : public CBaseItem
{
public:
    using CBaseItem::CBaseItem;
    ~CPhotoItem() override;
    bool Cancel() override { return true; }

protected:
    bool CreateComponent() override;
    void ReleaseComponent() override;
    bool ConfigureSource() override { return true; }
    bool ConfigureTargetPath() override;
    bool ConfigureTargetFileName() override { return true; }
    bool SetProfile() override { return true; }
    bool StartJob() override;
    bool WaitJob() override { return true; }

private:
    bool ConvertPicture();

    ComPtr<IPictureCodec> m_pCodec;
    ComPtr<IPictureOperations> m_pOperations;
};

// The item for the job's target format; null for a null job or a format
// without a conversion.
std::unique_ptr<CBaseItem> CreateTranscodeItem(const TranscodeJob* job, MixqueueCallback callback,
                                               std::uintptr_t userData);
} // namespace mixqueue
