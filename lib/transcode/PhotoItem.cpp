/*
 * Converts one picture in a single blocking pass: decode it from memory, fit it to the job's
 * limits, encode it into a write stream and commit that. StartJob turns the outcome into the
 * report and the final code, sends the code through Notify and only then sets the run state.
 * CreateComponent has to come first, since there is no conversion without the codec, while missing
 * picture operations cost only the resize.
 */
#include "lib/common/PathHelpers.h"
#include "lib/transcode/FileStream.h"
#include "lib/transcode/MixqueueState.h"
#include "lib/transcode/TranscodeItems.h"
#include "lib/transcode/TranscodeRules.h"
#include "platform/fs/paths.h"

#include <chrono>

namespace mixqueue
{
namespace
{
// The engine's encoding of a target format.
LONG PictureFormatOf(std::int32_t targetFormat)
{
    switch (targetFormat)
    {
    case enumTranscodeTargetFormat_BMP:
        return sablecode::enumPictureFormat_Bmp;
    case enumTranscodeTargetFormat_PNG:
        return sablecode::enumPictureFormat_Png;
    default:
        // JPEG also stands for formats not listed here; CreateTranscodeItem makes a photo item
        // only for JPEG, BMP and PNG.
        return sablecode::enumPictureFormat_Jpeg;
    }
}
} // namespace

CPhotoItem::~CPhotoItem()
{
    m_pOperations.Reset();
    m_pCodec.Reset();
}

bool CPhotoItem::CreateComponent()
{
    m_pCodec = CreateEngineObject<IPictureCodec>(CLSID_SablecodePictureCodec);
    m_pOperations = CreateEngineObject<IPictureOperations>(CLSID_SablecodePictureOperations);
    return m_pCodec && m_pOperations;
}

void CPhotoItem::ReleaseComponent()
{
    // Without the codec a later ConvertPicture fails at its first check. The operations object is
    // kept until the destructor.
    m_pCodec.Reset();
}

bool CPhotoItem::ConfigureTargetPath()
{
    if (!IsFolderExist(m_job.wszTargetFolder))
    {
        // The result is not looked at: a target that cannot be written fails the job later, when
        // ConvertPicture commits the output.
        CreateFolderTree(m_job.wszTargetFolder);
    }
    return true;
}

bool CPhotoItem::StartJob()
{
    const auto start = std::chrono::steady_clock::now();
    // Success is filled in first and overwritten only in the failing branch, which has to change
    // all three fields so that report and final code agree.
    m_report.lError = TRANSCODE_ERROR_BASE;
    m_report.lStatus = TRANSCODE_FINISHED;
    m_lFinalCode = TRANSCODE_FINISHED;
    if (ConvertPicture())
    {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // Whole milliseconds only: a conversion that took less than one counts as 0, and the
        // statistics ignore it.
        UpdateSpeedStatistics(m_job.lSourceKind, m_job.llSourceSize, m_job.dDuration, 100.0,
                              static_cast<std::uint64_t>(spent.count()));
    }
    else
    {
        m_report.lStatus = TRANSCODE_FAILED;
        m_report.lError = TRANSCODE_E_SOURCE;
        m_lFinalCode = TRANSCODE_FAILED;
    }
    CopySourcePathIntoReport();
    Notify(m_lFinalCode);
    m_lRunState = 2;
    // True says that the job ran to its end, not that it succeeded; the outcome is in
    // m_lFinalCode.
    return true;
}

bool CPhotoItem::ConvertPicture()
{
    if (!m_pCodec)
    {
        return false;
    }
    ComPtr<IStream> input;
    ComPtr<IPicture> picture;
    PictureSize size{0, 0};
    // Checked from left to right, so Decode gets only a stream that was opened, and GetSize is
    // called only on a picture that exists.
    if (FAILED(OpenReadStream(platform::fs::PathFromWide(m_job.wszSourcePath), input.Receive())) ||
        FAILED(m_pCodec->Decode(input.Get(), picture.Receive())) || !picture ||
        FAILED(picture->GetSize(&size)))
    {
        return false;
    }
    const PictureFit fit =
        FitPictureSize(size.width, size.height, m_job.lMaxLongSide, m_job.lMaxShortSide);
    ComPtr<IUnknown> operation;
    if (fit.resize && m_pOperations &&
        SUCCEEDED(m_pOperations->GetOperation(sablecode::kResizeOperation, operation.Receive())) &&
        operation)
    {
        // A resize the engine refuses leaves the picture at its own size.
        const auto resize = operation.As<IResizeOperation>();
        ComPtr<IPictureOperationList> operations;
        // Size and filter are set before Add, so the operation joins the list fully configured.
        // Only a refused Add is logged; a failure before it skips the resize silently.
        if (resize && SUCCEEDED(resize->SetSize(fit.size.width, fit.size.height)) &&
            SUCCEEDED(resize->SetFilter(-1)) &&
            SUCCEEDED(picture->GetOperations(operations.Receive())) && operations &&
            FAILED(operations->Add(operation.Get())))
        {
            MQ_LOG(Error, u"the resize was not added to the picture's operations");
        }
    }
    std::u16string path(m_job.wszTargetFolder);
    if (path.empty() || path.back() != u'/')
    {
        path += u'/';
    }
    path += m_job.wszTargetFileName;
    // A longer path would name some other file.
    if (path.size() >= 260)
    {
        return false;
    }
    // The engine encodes into memory, so when Encode fails, Commit is not reached and a picture
    // already at the target stays.
    ComPtr<IStream> output;
    return SUCCEEDED(CreateWriteStream(platform::fs::PathFromWide(path), output.Receive())) &&
           SUCCEEDED(picture->Encode(PictureFormatOf(m_job.lTargetFormat), output.Get())) &&
           SUCCEEDED(output->Commit(0));
}
} // namespace mixqueue
