// The encoder profile of each target format, set in the order the engine
// expects; every step runs only while the ones before it succeeded.

#include "lib/transcode/TranscodeItems.h"
#include "lib/transcode/TranscodeRules.h"

#include <algorithm>
#include <cstring>

namespace mixqueue
{
namespace
{
// S_FALSE counts as success too, since SUCCEEDED rejects only negative codes.
bool Ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

template <std::size_t N>
void PutText(WCHAR (&field)[N], const char16_t* text)
{
    // Cuts the text so that the terminator fits: a field of 8 keeps 7 characters of a longer name.
    // What lies behind the terminator keeps its old content.
    const std::size_t length = std::min(std::char_traits<char16_t>::length(text), N - 1);
    std::memcpy(field, text, length * sizeof(WCHAR));
    field[length] = 0;
}

// The audio codec of the generic profile, kept in the job copy.
void SelectAudioCodecInto(TranscodeJob& job)
{
    // The choice is written into the job because StartGenericVideo passes the names on from there,
    // so this has to run before SetAudioCodec and SetAudioProfile.
    const AudioCodecChoice codec = SelectAudioCodec(job.lAudioCodec);
    PutText(job.wszAudioCodecName, codec.name);
    PutText(job.wszAudioCodecProfile, codec.profile);
}

std::int32_t VideoAudioBitRate(const TranscodeJob& job)
{
    // A rate of 0 or less means that the job names none: 0 becomes 128000, while 96000 stays.
    return job.lAudioBitRate > 0 ? job.lAudioBitRate : 128000;
}

// The first steps of a generic video profile: what it is, its constant
// rate and the job's audio codec.
bool StartGenericVideo(IGenericProfile* generic, const GUID& identifier, TranscodeJob& job)
{
    // The null test comes first and covers the callers as well: they pass on what TypeOf gave them
    // and use it further only when this function returned true.
    if (!generic || !Ok(generic->SetIdentifier(identifier)) ||
        !Ok(SetText(generic, &IGenericProfile::SetRateControl, u"cbr")))
    {
        return false;
    }
    SelectAudioCodecInto(job);
    return Ok(SetText(generic, &IGenericProfile::SetAudioCodec, job.wszAudioCodecName)) &&
           Ok(SetText(generic, &IGenericProfile::SetAudioProfile, job.wszAudioCodecProfile));
}

// The job's frame rate, kept as the engine can take it.
template <class Profile>
bool SetClampedFrameRate(Profile* profile, TranscodeJob& job)
{
    // Written back into the job, so that m_job holds the rate the encoder was given and not the
    // one asked for.
    job.dFrameRate = ClampFrameRate(job.dFrameRate);
    return Ok(profile->SetFrameRate(job.dFrameRate));
}
} // namespace

bool CAVCItem::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kGenericProfile);
    const ComPtr<IGenericProfile> generic = TypeOf<IGenericProfile>(profile);
    // StartGenericVideo has to stay at the head of this chain, because the calls behind it use
    // generic without a test of their own. The first refusal ends the chain, and the item then has
    // no profile applied.
    if (!StartGenericVideo(generic.Get(), sablecode::kAvcIdentifier, m_job) ||
        !Ok(generic->SetChannels(m_job.lChannels)) ||
        !Ok(generic->SetSampleRate(m_job.lSampleRate)) ||
        !Ok(generic->SetAudioBitRate(VideoAudioBitRate(m_job))) ||
        !Ok(SetText(generic.Get(), &IGenericProfile::SetVideoCodec, u"avc")) ||
        !Ok(generic->SetWidth(m_job.lWidth)) || !Ok(generic->SetHeight(m_job.lHeight)) ||
        !Ok(generic->SetVideoBitRate(m_job.lVideoBitRate)) ||
        !SetClampedFrameRate(generic.Get(), m_job))
    {
        return false;
    }
    // The extension is fetched from the profile itself, not from its generic interface. A profile
    // without it fails the item, since baseline could not be set.
    const auto avc = LookUp<IAvcExtension>(profile.Get(), &ITranscoderProfile::GetExtension,
                                           sablecode::kAvcExtension);
    // Applying comes last, here and in the other SetProfile methods, so that the encoder gets a
    // profile with its settings complete.
    return avc && Ok(avc->SetBaseline(1)) && ApplyEncoderProfile(profile.Get());
}

bool CH263Item::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kGenericProfile);
    const ComPtr<IGenericProfile> generic = TypeOf<IGenericProfile>(profile);
    // The audio bit rate goes in before channels and sample rate here, unlike in CAVCItem. Do not
    // align the two, as the engine depends on the order.
    if (!StartGenericVideo(generic.Get(), sablecode::kH263Identifier, m_job) ||
        !Ok(generic->SetAudioBitRate(VideoAudioBitRate(m_job))) ||
        !Ok(generic->SetChannels(m_job.lChannels)) ||
        !Ok(generic->SetSampleRate(m_job.lSampleRate)) ||
        !Ok(SetText(generic.Get(), &IGenericProfile::SetVideoCodec, u"h263")))
    {
        return false;
    }
    // The job's width and height are only a request: H263FrameSize decides the size from them and
    // the large-frame flag. The result goes to the profile alone, and m_job keeps the requested
    // values.
    const FrameSize size = H263FrameSize(m_job.lWidth, m_job.lHeight, m_job.lLargeFrame != 0);
    if (!Ok(generic->SetWidth(size.width)) || !Ok(generic->SetHeight(size.height)) ||
        !Ok(generic->SetVideoBitRate(m_job.lVideoBitRate)))
    {
        return false;
    }
    return SetClampedFrameRate(generic.Get(), m_job) && ApplyEncoderProfile(profile.Get());
}

bool CMp3Item::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kMp3Profile);
    const ComPtr<IMp3Profile> mp3 = TypeOf<IMp3Profile>(profile);
    // Each step needs the one before it, starting with the null test of mp3. The bit rate is
    // capped for the job's channels and sample rate, and m_job keeps the uncapped value.
    return mp3 && Ok(mp3->SetQuality(0.0)) &&
           Ok(mp3->SetBitRate(
               CapMp3Bitrate(m_job.lAudioBitRate, m_job.lChannels, m_job.lSampleRate))) &&
           Ok(SetText(mp3.Get(), &IMp3Profile::SetEncoderName, u"MP3_FHG_Surround")) &&
           SetAudioExtension(profile.Get()) && ApplyEncoderProfile(profile.Get());
}

bool CWAVEItem::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kWaveProfile);
    const ComPtr<IWaveProfile> wave = TypeOf<IWaveProfile>(profile);
    // Samples are fixed at 16 bits whatever the job says, and no bit rate is set for this format.
    if (!wave || !Ok(wave->SetChannels(m_job.lChannels)) || !Ok(wave->SetBitsPerSample(16)))
    {
        return false;
    }
    // Limits the rate and keeps it in the job: 48000 becomes 44100, while 22050 stays.
    m_job.lSampleRate = std::min(m_job.lSampleRate, 44100);
    return Ok(wave->SetSampleRate(m_job.lSampleRate)) && ApplyEncoderProfile(profile.Get());
}

bool CWMAItem::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kWmaProfile);
    const ComPtr<IWmaProfile> wma = TypeOf<IWmaProfile>(profile);
    // Unlike for MP3, the job's bit rate is passed on without a cap, which is also what
    // GetAdjustedBitrate reports for this format.
    return wma && Ok(wma->SetQuality(1.0)) &&
           Ok(SetText(wma.Get(), &IWmaProfile::SetRateControl, u"cbr")) &&
           Ok(wma->SetSampleRate(m_job.lSampleRate)) && Ok(wma->SetBitRate(m_job.lAudioBitRate)) &&
           Ok(wma->SetChannels(m_job.lChannels)) && SetAudioExtension(profile.Get()) &&
           ApplyEncoderProfile(profile.Get());
}

bool CWMVItem::SetProfile()
{
    const ComPtr<ITranscoderProfile> profile = CreateTranscoderProfile(sablecode::kWmvProfile);
    const ComPtr<IWmvProfile> wmv = TypeOf<IWmvProfile>(profile);
    // The engine keeps what it was given of these; only the extension and
    // the profile's acceptance decide.
    if (wmv && Ok(wmv->SetVideoStreams(1)) &&
        Ok(SetText(wmv.Get(), &IWmvProfile::SetVideoRateControl, u"cbr")) &&
        Ok(wmv->SetWidth(m_job.lWidth)) && Ok(wmv->SetHeight(m_job.lHeight)) &&
        Ok(wmv->SetQuality(1.0)) && Ok(wmv->SetVideoBitRate(m_job.lVideoBitRate)))
    {
        // The cast drops the result, but the chain still stops at the first refusal: when the
        // frame rate is refused, the audio settings behind it are not sent. The clamped rate stays
        // in the job either way.
        static_cast<void>(SetClampedFrameRate(wmv.Get(), m_job) &&
                          Ok(SetText(wmv.Get(), &IWmvProfile::SetAudioRateControl, u"cbr")) &&
                          Ok(wmv->SetChannels(m_job.lChannels)) &&
                          Ok(wmv->SetSampleRate(m_job.lSampleRate)) && Ok(wmv->SetAudioBitRate(0)));
    }
    const auto video = LookUp<IVideoExtension>(profile.Get(), &ITranscoderProfile::GetExtension,
                                               sablecode::kVideoExtension);
    // From here on a refusal counts again: any of these settings, or the final apply, can fail the
    // item.
    return video && Ok(SetText(video.Get(), &IVideoExtension::SetAspectMode, u"Keep")) &&
           Ok(SetText(video.Get(), &IVideoExtension::SetComplexity, u"Standard")) &&
           Ok(video->SetSeekable(1)) && Ok(video->SetIndexed(1)) &&
           ApplyEncoderProfile(profile.Get());
}

std::unique_ptr<CBaseItem> CreateTranscodeItem(const TranscodeJob* job, MixqueueCallback callback,
                                               std::uintptr_t userData)
{
    if (job == nullptr)
    {
        return nullptr;
    }
    // The items adjust their m_job, such as its frame rate or sample rate, while the caller's job
    // is const and stays as it was. A new target format needs a case here, and one in
    // AdjustedBitrate if it has bit rates.
    switch (job->lTargetFormat)
    {
    case enumTranscodeTargetFormat_AVC:
        return std::make_unique<CAVCItem>(*job, callback, userData);
    case enumTranscodeTargetFormat_MP3:
        return std::make_unique<CMp3Item>(*job, callback, userData);
    case enumTranscodeTargetFormat_WMV:
        return std::make_unique<CWMVItem>(*job, callback, userData);
    case enumTranscodeTargetFormat_H263:
        return std::make_unique<CH263Item>(*job, callback, userData);
    case enumTranscodeTargetFormat_JPEG:
    case enumTranscodeTargetFormat_BMP:
    case enumTranscodeTargetFormat_PNG:
        // The three picture formats share one class; PictureFormatOf tells them apart when the
        // picture is encoded.
        return std::make_unique<CPhotoItem>(*job, callback, userData);
    case enumTranscodeTargetFormat_WMA:
        return std::make_unique<CWMAItem>(*job, callback, userData);
    case enumTranscodeTargetFormat_WAVE:
        return std::make_unique<CWAVEItem>(*job, callback, userData);
    default:
        // Null says that there is no conversion for this format, so no item exists that could
        // report a failure.
        return nullptr;
    }
}
} // namespace mixqueue
