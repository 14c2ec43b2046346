#pragma once

// The audio encoders of the engine's outputs behind one face: FFmpeg's, by
// name, and AMR narrow band, which Debian's FFmpeg cannot call, through
// libopencore-amrnb itself. An encoder takes frames of its own sample
// format, rate, channels and size; the writer resamples to them.

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "platform/base/wintypes.h"

#include <functional>
#include <memory>

namespace sablecode
{
// What the profile asks of the audio; 0 leaves a value to the source.
struct AudioWish
{
    int sampleRate = 0;
    int channels = 0;
    LONG bitRate = 0;
};

// The name AMR narrow band goes by in EncoderChoice.
inline constexpr char kAmrNarrowBand[] = "amr_nb";

class CAudioEncoder
{
public:
    virtual ~CAudioEncoder() { av_channel_layout_uninit(&m_layout); }

    AVSampleFormat SampleFormat() const { return m_format; }
    int SampleRate() const { return m_rate; }
    const AVChannelLayout& Layout() const { return m_layout; }
    // Samples per frame; every frame but the last has exactly these.
    int FrameSize() const { return m_frameSize; }
    // The last frame too: it is padded with silence.
    bool FixedFrames() const { return m_fixedFrames; }
    AVRational TimeBase() const { return AVRational{1, m_rate}; }

    // The parameters of the output stream.
    virtual void Describe(AVCodecParameters* parameters) const = 0;
    // Encodes the frame (pts in samples; null at the end) and hands every
    // packet that is ready to `put`, in the encoder's time base.
    virtual void Encode(const AVFrame* frame, const std::function<void(AVPacket*)>& put) = 0;

protected:
    CAudioEncoder() = default;
    CAudioEncoder(const CAudioEncoder&) = delete;
    CAudioEncoder& operator=(const CAudioEncoder&) = delete;

    AVSampleFormat m_format = AV_SAMPLE_FMT_S16;
    int m_rate = 0;
    AVChannelLayout m_layout{};
    int m_frameSize = 1024;
    bool m_fixedFrames = false;
};

// The encoder `name` (kAmrNarrowBand or an FFmpeg encoder) for a source of
// `sourceRate` Hz and `sourceChannels`; `globalHeader` when the container
// keeps the codec's header apart. Throws ConversionError.
std::unique_ptr<CAudioEncoder> OpenAudioEncoder(const char* name, const AudioWish& wish,
                                                int sourceRate, int sourceChannels,
                                                bool globalHeader);
} // namespace sablecode
