/*
 * Opens an audio encoder by name and puts two libraries behind one interface: FFmpeg's codecs and
 * the AMR narrow band encoder of opencore-amrnb. Each constructor settles sample format, rate,
 * channel layout and frame size and stores them in the base class, where the caller reads them
 * before preparing frames. Encode then passes finished packets to a callback, and a null frame
 * marks the end. Failures throw through Check, so a constructed encoder is already open.
 */
#include "outside/Sablecode/AudioEncoder.h"

#include "outside/Sablecode/ConversionError.h"
#include "outside/Sablecode/Sablecode.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <opencore-amrnb/interf_enc.h>
}

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sablecode
{
namespace
{
// The supported rate nearest to the wanted one, preferring lower rates.
int SupportedSampleRate(const AVCodec* codec, int wanted)
{
    // Without a list the codec names no restriction, so the wanted rate is passed on.
    if (codec->supported_samplerates == nullptr)
    {
        return wanted;
    }
    int best = 0;
    int lowest = 0;
    // The list ends with a 0 and need not be sorted. With 48000, 44100 and 32000, a wish of 40000
    // gives 32000, the highest not above it; a wish of 22050 lies below them all and gives the
    // lowest, 32000.
    for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate)
    {
        if (*rate <= wanted && *rate > best)
        {
            best = *rate;
        }
        if (lowest == 0 || *rate < lowest)
        {
            lowest = *rate;
        }
    }
    return best != 0 ? best : lowest;
}

class CFFmpegAudioEncoder : public CAudioEncoder
{
public:
    CFFmpegAudioEncoder(const char* name, const AudioWish& wish, int sourceRate, int sourceChannels,
                        bool globalHeader)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        Check(codec != nullptr, SABLECODE_E_NO_ENCODER);
        m_context.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_context.get();
        Check(encoder != nullptr, SABLECODE_E_CONVERT);
        const bool pcm = std::strcmp(name, "pcm_s16le") == 0;
        encoder->sample_rate =
            SupportedSampleRate(codec, wish.sampleRate > 0 ? wish.sampleRate : sourceRate);
        // Only a wish for one or two channels is taken. Otherwise the source decides within that
        // range: 6 channels become 2, and 0 becomes 1.
        const int channels = wish.channels == 1 || wish.channels == 2
                                 ? wish.channels
                                 : std::clamp(sourceChannels, 1, 2);
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->sample_fmt =
            pcm || codec->sample_fmts == nullptr ? AV_SAMPLE_FMT_S16 : codec->sample_fmts[0];
        // PCM gets no default, because its bit rate follows from rate, channels and sample size.
        if (wish.bitRate > 0)
        {
            encoder->bit_rate = wish.bitRate;
        }
        else if (!pcm)
        {
            encoder->bit_rate = 128000;
        }
        // One tick is one sample, so a frame's pts is a plain sample count.
        encoder->time_base = AVRational{1, encoder->sample_rate};
        if (globalHeader)
        {
            // Has to be set before the codec is opened, since opening decides whether the header
            // goes into extradata or into the packets.
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        Check(avcodec_open2(encoder, codec, nullptr) >= 0, SABLECODE_E_NO_ENCODER);
        // Read after opening, because the codec fixes its frame size only then.
        m_format = encoder->sample_fmt;
        m_rate = encoder->sample_rate;
        Check(av_channel_layout_copy(&m_layout, &encoder->ch_layout) >= 0, SABLECODE_E_CONVERT);
        // PCM and other codecs that take frames of any size get blocks of 1024 samples.
        m_frameSize =
            (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0
                ? 1024
                : encoder->frame_size;
        // The last frame needs padding only when the codec accepts neither frames of any size nor
        // a shorter last one.
        m_fixedFrames = !(codec->capabilities &
                          (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
    }

    void Describe(AVCodecParameters* parameters) const override
    {
        Check(avcodec_parameters_from_context(parameters, m_context.get()) >= 0,
              SABLECODE_E_CONVERT);
    }

    void Encode(const AVFrame* frame, const std::function<void(AVPacket*)>& put) override
    {
        // One frame may yield no packet or several, so the loop drains the encoder until it wants
        // more input (EAGAIN) or, after the null frame, has ended (EOF). Once the null frame is
        // sent, a further frame is refused and throws.
        Check(avcodec_send_frame(m_context.get(), frame) >= 0, SABLECODE_E_CONVERT);
        ffmpeg::PacketPtr packet(av_packet_alloc());
        Check(packet != nullptr, SABLECODE_E_CONVERT);
        for (;;)
        {
            const int result = avcodec_receive_packet(m_context.get(), packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            {
                return;
            }
            Check(result >= 0, SABLECODE_E_CONVERT);
            put(packet.get());
            // The same packet is reused for the next round, so `put` must take over or copy the
            // data if it needs them after returning.
            av_packet_unref(packet.get());
        }
    }

private:
    ffmpeg::CodecPtr m_context;
};

// AMR narrow band: 8000 Hz mono, 160 samples (20 ms) a frame, each frame
// one packet in the storage format that 3GP files carry. Its modes are
// fixed bit rates: the highest one within the wish.
class CAmrNarrowBandEncoder : public CAudioEncoder
{
public:
    explicit CAmrNarrowBandEncoder(const AudioWish& wish)
    {
        struct ModeRate
        {
            Mode mode;
            LONG rate;
        };
        static constexpr ModeRate kModes[] = {
            {MR475, 4750}, {MR515, 5150}, {MR59, 5900},   {MR67, 6700},
            {MR74, 7400},  {MR795, 7950}, {MR102, 10200}, {MR122, 12200},
        };
        const ModeRate* chosen = std::end(kModes) - 1;
        if (wish.bitRate > 0)
        {
            // The table rises, so the last match is the highest rate within the wish: 7000 gives
            // 6700. A wish below 4750 keeps the first mode.
            chosen = std::begin(kModes);
            for (const ModeRate& mode : kModes)
            {
                if (mode.rate <= wish.bitRate)
                {
                    chosen = &mode;
                }
            }
        }
        m_mode = chosen->mode;
        m_bitRate = chosen->rate;
        // The 0 turns discontinuous transmission off, so silence is coded as ordinary speech
        // frames.
        m_state = Encoder_Interface_init(0);
        // If this throws, the class's own destructor does not run, so Encoder_Interface_exit does
        // not see the null state.
        Check(m_state != nullptr, SABLECODE_E_NO_ENCODER);
        m_format = AV_SAMPLE_FMT_S16;
        m_rate = 8000;
        av_channel_layout_default(&m_layout, 1);
        m_frameSize = 160;
        m_fixedFrames = true;
    }
    ~CAmrNarrowBandEncoder() override { Encoder_Interface_exit(m_state); }

    // There is no FFmpeg codec context to copy from, so the stream's parameters are filled in by
    // hand.
    void Describe(AVCodecParameters* parameters) const override
    {
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_AMR_NB;
        parameters->sample_rate = m_rate;
        parameters->format = m_format;
        parameters->bit_rate = m_bitRate;
        parameters->frame_size = m_frameSize;
        Check(av_channel_layout_copy(&parameters->ch_layout, &m_layout) >= 0, SABLECODE_E_CONVERT);
    }

    void Encode(const AVFrame* frame, const std::function<void(AVPacket*)>& put) override
    {
        if (frame == nullptr)
        {
            return; // the encoder holds nothing back
        }
        // The encoder call takes no length and reads 160 samples, so a shorter frame would be read
        // past its end.
        Check(frame->nb_samples == m_frameSize && frame->format == m_format, SABLECODE_E_CONVERT);
        // The largest frame, 12.2 kbit/s, is 32 bytes with its header.
        unsigned char bytes[64];
        const int size = Encoder_Interface_Encode(
            m_state, m_mode, reinterpret_cast<const short*>(frame->data[0]), bytes, 0);
        Check(size > 0, SABLECODE_E_CONVERT);
        ffmpeg::PacketPtr packet(av_packet_alloc());
        Check(packet != nullptr && av_new_packet(packet.get(), size) >= 0, SABLECODE_E_CONVERT);
        std::memcpy(packet->data, bytes, static_cast<std::size_t>(size));
        packet->pts = frame->pts;
        // Frames are not reordered, so decoding and presentation times agree. The duration of 160
        // ticks at 8000 Hz is 20 ms.
        packet->dts = frame->pts;
        packet->duration = m_frameSize;
        put(packet.get());
    }

private:
    void* m_state = nullptr;
    Mode m_mode = MR122;
    LONG m_bitRate = 12200;
};
} // namespace

std::unique_ptr<CAudioEncoder> OpenAudioEncoder(const char* name, const AudioWish& wish,
                                                int sourceRate, int sourceChannels,
                                                bool globalHeader)
{
    // Comes first because strcmp needs a real string; a null name is reported as a missing
    // encoder.
    Check(name != nullptr, SABLECODE_E_NO_ENCODER);
    if (std::strcmp(name, kAmrNarrowBand) == 0)
    {
        // The source's rate and channels are not passed on, as this encoder is fixed at 8000 Hz
        // mono.
        return std::make_unique<CAmrNarrowBandEncoder>(wish);
    }
    return std::make_unique<CFFmpegAudioEncoder>(name, wish, sourceRate, sourceChannels,
                                                 globalHeader);
}
} // namespace sablecode
