#include "outside/Sablecode/MediaConversion.h"

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "outside/Sablecode/Sablecode.h"
#include "platform/fs/writer_temporary.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sablecode
{
namespace
{
using ffmpeg::CodecPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

// A failure with the error report it gives.
struct ConversionError
{
    LONG report;
};

void Check(bool condition, LONG report)
{
    if (!condition)
    {
        throw ConversionError{report};
    }
}

CodecPtr OpenDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    Check(codec != nullptr, SABLECODE_E_OPEN_SOURCE);
    CodecPtr context(avcodec_alloc_context3(codec));
    Check(context != nullptr, SABLECODE_E_CONVERT);
    Check(avcodec_parameters_to_context(context.get(), stream->codecpar) >= 0,
          SABLECODE_E_OPEN_SOURCE);
    context->pkt_timebase = stream->time_base;
    Check(avcodec_open2(context.get(), codec, nullptr) >= 0, SABLECODE_E_OPEN_SOURCE);
    return context;
}

// The supported rate nearest to the wanted one, preferring lower rates.
int SupportedSampleRate(const AVCodec* codec, int wanted)
{
    if (codec->supported_samplerates == nullptr)
    {
        return wanted;
    }
    int best = 0;
    int lowest = 0;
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

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

// FFmpeg's output into an open file: the conversion's temporary, which may
// have no name while it is written.
struct DescriptorOutput
{
    int fd;

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        const ssize_t got = ::read(static_cast<DescriptorOutput*>(opaque)->fd, buffer,
                                   static_cast<std::size_t>(size));
        return got < 0 ? AVERROR(errno) : got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    static int Write(void* opaque, WrittenBytes buffer, int size)
    {
        const int fd = static_cast<DescriptorOutput*>(opaque)->fd;
        for (int written = 0; written < size;)
        {
            const ssize_t put =
                ::write(fd, buffer + written, static_cast<std::size_t>(size - written));
            if (put < 0 && errno != EINTR)
            {
                return AVERROR(errno);
            }
            written += put < 0 ? 0 : static_cast<int>(put);
        }
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        const int fd = static_cast<DescriptorOutput*>(opaque)->fd;
        if (whence == AVSEEK_SIZE)
        {
            struct stat status;
            return fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }
};

// Converts on: one source, one output, the encoders of the profile.
class CConversion
{
public:
    CConversion(const ConversionRequest& request, std::atomic<double>& progress,
                const std::atomic<bool>& abort)
        : m_request(request), m_progress(progress), m_abort(abort)
    {
    }

    // Writes the output into the open file `fd`.
    void Run(int fd)
    {
        OpenInput();
        OpenOutput(fd);
        PacketPtr packet(av_packet_alloc());
        Check(packet != nullptr, SABLECODE_E_CONVERT);
        while (av_read_frame(m_input.get(), packet.get()) >= 0)
        {
            CheckAbort();
            if (packet->stream_index == m_audioIndex)
            {
                Decode(m_audioDecoder.get(), packet.get(), true);
            }
            else if (packet->stream_index == m_videoIndex)
            {
                Decode(m_videoDecoder.get(), packet.get(), false);
            }
            av_packet_unref(packet.get());
        }
        if (m_audioDecoder)
        {
            Decode(m_audioDecoder.get(), nullptr, true);
            DrainAudio();
            Encode(m_audioEncoder.get(), m_audioStream, nullptr);
        }
        if (m_videoDecoder)
        {
            Decode(m_videoDecoder.get(), nullptr, false);
            Encode(m_videoEncoder.get(), m_videoStream, nullptr);
        }
        Check(av_write_trailer(m_output.get()) >= 0, SABLECODE_E_WRITE);
        avio_flush(m_io.get());
        Check(m_io->error == 0, SABLECODE_E_WRITE);
        m_progress = 1.0;
    }

private:
    void CheckAbort() const
    {
        if (m_abort)
        {
            throw ConversionError{SABLECODE_E_ABORTED};
        }
    }

    void OpenInput()
    {
        AVFormatContext* input = nullptr;
        Check(avformat_open_input(&input, m_request.source.c_str(), nullptr, nullptr) >= 0,
              SABLECODE_E_OPEN_SOURCE);
        m_input.reset(input);
        Check(avformat_find_stream_info(input, nullptr) >= 0, SABLECODE_E_OPEN_SOURCE);
        m_duration =
            input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
        m_audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_request.settings.HasVideo())
        {
            for (unsigned i = 0; i < input->nb_streams; ++i)
            {
                const AVStream* stream = input->streams[i];
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                    (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
                {
                    m_videoIndex = static_cast<int>(i);
                    break;
                }
            }
            Check(m_videoIndex >= 0, SABLECODE_E_NO_STREAM);
        }
        else
        {
            Check(m_audioIndex >= 0, SABLECODE_E_NO_STREAM);
        }
        if (m_audioIndex >= 0)
        {
            m_audioDecoder = OpenDecoder(input->streams[m_audioIndex]);
        }
        if (m_videoIndex >= 0)
        {
            m_videoDecoder = OpenDecoder(input->streams[m_videoIndex]);
        }
    }

    void OpenOutput(int fd)
    {
        const std::string name = m_request.target.filename().string();
        AVFormatContext* output = nullptr;
        Check(avformat_alloc_output_context2(&output, nullptr, nullptr, name.c_str()) >= 0 &&
                  output != nullptr,
              SABLECODE_E_NO_ENCODER);
        m_output.reset(output);
        const EncoderChoice encoders = ChooseEncoders(m_request.settings, output->oformat->name);
        if (m_videoIndex >= 0)
        {
            OpenVideoEncoder(encoders.video);
        }
        if (m_audioIndex >= 0)
        {
            OpenAudioEncoder(encoders.audio);
        }
        constexpr int kBufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        Check(buffer != nullptr, SABLECODE_E_CONVERT);
        m_file.fd = fd;
        m_io.reset(avio_alloc_context(buffer, kBufferSize, 1, &m_file, &DescriptorOutput::Read,
                                      &DescriptorOutput::Write, &DescriptorOutput::Seek));
        if (!m_io)
        {
            av_free(buffer);
        }
        Check(m_io != nullptr, SABLECODE_E_CONVERT);
        output->pb = m_io.get();
        output->flags |= AVFMT_FLAG_CUSTOM_IO;
        Check(avformat_write_header(output, nullptr) >= 0, SABLECODE_E_WRITE);
    }

    AVStream* AddStream(AVCodecContext* encoder)
    {
        AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
        Check(stream != nullptr, SABLECODE_E_CONVERT);
        Check(avcodec_parameters_from_context(stream->codecpar, encoder) >= 0, SABLECODE_E_CONVERT);
        stream->time_base = encoder->time_base;
        return stream;
    }

    void OpenEncoder(AVCodecContext* encoder, const AVCodec* codec, AVDictionary** options)
    {
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        Check(avcodec_open2(encoder, codec, options) >= 0, SABLECODE_E_NO_ENCODER);
    }

    void OpenVideoEncoder(const char* name)
    {
        const EncoderSettings& settings = m_request.settings;
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        Check(codec != nullptr, SABLECODE_E_NO_ENCODER);
        m_videoEncoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_videoEncoder.get();
        Check(encoder != nullptr, SABLECODE_E_CONVERT);
        const AVCodecContext* decoder = m_videoDecoder.get();
        encoder->width = settings.width > 0 ? settings.width : decoder->width;
        encoder->height = settings.height > 0 ? settings.height : decoder->height;
        // Encoders of the MPEG family need even sizes.
        encoder->width &= ~1;
        encoder->height &= ~1;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        const double fps = settings.frameRate > 0.0 ? settings.frameRate : 25.0;
        m_frameRate = fps;
        const AVRational rate = av_d2q(fps, 100000);
        encoder->framerate = rate;
        encoder->time_base = av_inv_q(rate);
        encoder->gop_size = std::max(1, static_cast<int>(std::lround(fps)));
        encoder->max_b_frames = 0;
        if (settings.videoBitRate > 0)
        {
            encoder->bit_rate = settings.videoBitRate;
            // Constant bit rate: the rate control keeps to it within a
            // buffer of one second.
            encoder->rc_max_rate = settings.videoBitRate;
            encoder->rc_buffer_size = settings.videoBitRate;
        }
        AVDictionary* options = nullptr;
        if (std::strcmp(name, "libx264") == 0)
        {
            av_dict_set(&options, "preset", "veryfast", 0);
            if (settings.baseline)
            {
                av_dict_set(&options, "profile", "baseline", 0);
            }
            if (settings.videoBitRate > 0)
            {
                av_dict_set(&options, "nal-hrd", "cbr", 0);
            }
        }
        OpenEncoder(encoder, codec, &options);
        av_dict_free(&options);
        m_videoStream = AddStream(encoder);
        m_videoStream->avg_frame_rate = rate;
        m_scaledFrame.reset(av_frame_alloc());
        Check(m_scaledFrame != nullptr, SABLECODE_E_CONVERT);
        m_scaledFrame->format = encoder->pix_fmt;
        m_scaledFrame->width = encoder->width;
        m_scaledFrame->height = encoder->height;
        Check(av_frame_get_buffer(m_scaledFrame.get(), 0) >= 0, SABLECODE_E_CONVERT);
    }

    void OpenAudioEncoder(const char* name)
    {
        const EncoderSettings& settings = m_request.settings;
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        Check(codec != nullptr, SABLECODE_E_NO_ENCODER);
        m_audioEncoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_audioEncoder.get();
        Check(encoder != nullptr, SABLECODE_E_CONVERT);
        const AVCodecContext* decoder = m_audioDecoder.get();
        const int wantedRate = settings.sampleRate > 0 ? settings.sampleRate : decoder->sample_rate;
        encoder->sample_rate = SupportedSampleRate(codec, wantedRate);
        const int channels = settings.channels == 1 || settings.channels == 2
                                 ? settings.channels
                                 : std::min(2, decoder->ch_layout.nb_channels);
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->sample_fmt =
            codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        if (std::strcmp(name, "pcm_s16le") == 0)
        {
            encoder->sample_fmt = AV_SAMPLE_FMT_S16;
        }
        if (settings.audioBitRate > 0)
        {
            encoder->bit_rate = settings.audioBitRate;
        }
        else if (std::strcmp(name, "pcm_s16le") != 0)
        {
            encoder->bit_rate = 128000;
        }
        encoder->time_base = AVRational{1, encoder->sample_rate};
        OpenEncoder(encoder, codec, nullptr);
        m_audioStream = AddStream(encoder);

        SwrContext* resampler = nullptr;
        Check(swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                  encoder->sample_rate, &m_audioDecoder->ch_layout,
                                  decoder->sample_fmt, decoder->sample_rate, 0, nullptr) >= 0 &&
                  swr_init(resampler) >= 0,
              SABLECODE_E_CONVERT);
        m_resampler.reset(resampler);
        m_fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, channels, 4096));
        Check(m_fifo != nullptr, SABLECODE_E_CONVERT);
        m_audioFrameSize =
            (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || encoder->frame_size <= 0
                ? 1024
                : encoder->frame_size;
    }

    void Decode(AVCodecContext* decoder, const AVPacket* packet, bool audio)
    {
        Check(avcodec_send_packet(decoder, packet) >= 0 || packet != nullptr, SABLECODE_E_CONVERT);
        FramePtr frame(av_frame_alloc());
        Check(frame != nullptr, SABLECODE_E_CONVERT);
        for (;;)
        {
            const int result = avcodec_receive_frame(decoder, frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            {
                return;
            }
            // A damaged packet in the middle is skipped, as players do.
            if (result < 0)
            {
                return;
            }
            CheckAbort();
            if (audio)
            {
                OnAudioFrame(frame.get());
            }
            else
            {
                OnVideoFrame(frame.get());
            }
            av_frame_unref(frame.get());
        }
    }

    void ReportTime(double seconds)
    {
        if (m_duration > 0.0)
        {
            m_progress = std::clamp(seconds / m_duration, 0.0, 0.999);
        }
    }

    double SecondsOf(const AVFrame* frame, const AVStream* stream) const
    {
        const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        const int64_t pts =
            frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
        return static_cast<double>(pts - start) * av_q2d(stream->time_base);
    }

    void OnAudioFrame(const AVFrame* frame)
    {
        AVCodecContext* encoder = m_audioEncoder.get();
        const int capacity = static_cast<int>(av_rescale_rnd(
            swr_get_delay(m_resampler.get(), m_audioDecoder->sample_rate) + frame->nb_samples,
            encoder->sample_rate, m_audioDecoder->sample_rate, AV_ROUND_UP));
        Resample(frame->extended_data, frame->nb_samples, capacity);
        ReportTime(SecondsOf(frame, m_input->streams[m_audioIndex]));
        WriteAudioFrames(false);
    }

    void Resample(uint8_t** input, int samples, int capacity)
    {
        AVCodecContext* encoder = m_audioEncoder.get();
        uint8_t** converted = nullptr;
        Check(
            av_samples_alloc_array_and_samples(&converted, nullptr, encoder->ch_layout.nb_channels,
                                               std::max(capacity, 1), encoder->sample_fmt, 0) >= 0,
            SABLECODE_E_CONVERT);
        const int produced = swr_convert(m_resampler.get(), converted, capacity,
                                         const_cast<const uint8_t**>(input), samples);
        bool written = produced >= 0;
        if (produced > 0)
        {
            written = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted),
                                          produced) >= produced;
        }
        av_freep(&converted[0]);
        av_freep(&converted);
        Check(written, SABLECODE_E_CONVERT);
    }

    void WriteAudioFrames(bool flush)
    {
        AVCodecContext* encoder = m_audioEncoder.get();
        while (av_audio_fifo_size(m_fifo.get()) >= m_audioFrameSize ||
               (flush && av_audio_fifo_size(m_fifo.get()) > 0))
        {
            const int available = av_audio_fifo_size(m_fifo.get());
            const int samples = std::min(available, m_audioFrameSize);
            FramePtr frame(av_frame_alloc());
            Check(frame != nullptr, SABLECODE_E_CONVERT);
            // A fixed-size encoder gets its last frame padded with silence.
            const bool fixedSize =
                !(encoder->codec->capabilities &
                  (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME));
            frame->nb_samples = fixedSize ? m_audioFrameSize : samples;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            Check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) >= 0 &&
                      av_frame_get_buffer(frame.get(), 0) >= 0,
                  SABLECODE_E_CONVERT);
            if (fixedSize && samples < m_audioFrameSize)
            {
                av_samples_set_silence(frame->extended_data, 0, frame->nb_samples,
                                       encoder->ch_layout.nb_channels, encoder->sample_fmt);
            }
            Check(av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data),
                                     samples) == samples,
                  SABLECODE_E_CONVERT);
            frame->pts = m_audioSamples;
            m_audioSamples += frame->nb_samples;
            Encode(encoder, m_audioStream, frame.get());
        }
    }

    void DrainAudio()
    {
        const int capacity = static_cast<int>(
            av_rescale_rnd(swr_get_delay(m_resampler.get(), m_audioDecoder->sample_rate) + 32,
                           m_audioEncoder->sample_rate, m_audioDecoder->sample_rate, AV_ROUND_UP));
        Resample(nullptr, 0, capacity);
        WriteAudioFrames(true);
    }

    void OnVideoFrame(const AVFrame* frame)
    {
        const double seconds = SecondsOf(frame, m_input->streams[m_videoIndex]);
        ReportTime(seconds);
        // Frames are dropped or repeated to reach the profile's rate.
        const int64_t slot = std::llround(seconds * m_frameRate);
        if (slot < m_nextVideoSlot)
        {
            return;
        }
        Scale(frame);
        while (m_nextVideoSlot <= slot)
        {
            FramePtr copy(av_frame_clone(m_scaledFrame.get()));
            Check(copy != nullptr, SABLECODE_E_CONVERT);
            copy->pts = m_nextVideoSlot++;
            Encode(m_videoEncoder.get(), m_videoStream, copy.get());
        }
    }

    // Scales into the output frame; with "Keep" the picture keeps its
    // proportions and the rest of the frame stays black.
    void Scale(const AVFrame* frame)
    {
        AVFrame* target = m_scaledFrame.get();
        Check(av_frame_make_writable(target) >= 0, SABLECODE_E_CONVERT);
        int width = target->width;
        int height = target->height;
        if (m_request.settings.aspectMode == u"Keep" && frame->width > 0 && frame->height > 0)
        {
            const double source = static_cast<double>(frame->width) / frame->height;
            if (source > static_cast<double>(width) / height)
            {
                height = std::max(2, static_cast<int>(width / source) & ~1);
            }
            else
            {
                width = std::max(2, static_cast<int>(height * source) & ~1);
            }
        }
        if (!m_scaler || m_scaledWidth != width || m_scaledHeight != height ||
            m_sourceFormat != frame->format || m_sourceWidth != frame->width ||
            m_sourceHeight != frame->height)
        {
            m_scaler.reset(sws_getContext(
                frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
            Check(m_scaler != nullptr, SABLECODE_E_CONVERT);
            m_scaledWidth = width;
            m_scaledHeight = height;
            m_sourceFormat = frame->format;
            m_sourceWidth = frame->width;
            m_sourceHeight = frame->height;
            // Black borders: luma 16, chroma 128.
            const int chromaHeight = (target->height + 1) / 2;
            for (int row = 0; row < target->height; ++row)
            {
                std::memset(target->data[0] + row * target->linesize[0], 16, target->width);
            }
            for (int plane = 1; plane < 3; ++plane)
            {
                for (int row = 0; row < chromaHeight; ++row)
                {
                    std::memset(target->data[plane] + row * target->linesize[plane], 128,
                                (target->width + 1) / 2);
                }
            }
        }
        const int left = ((target->width - width) / 2) & ~1;
        const int top = ((target->height - height) / 2) & ~1;
        uint8_t* planes[4] = {target->data[0] + top * target->linesize[0] + left,
                              target->data[1] + top / 2 * target->linesize[1] + left / 2,
                              target->data[2] + top / 2 * target->linesize[2] + left / 2, nullptr};
        sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                  target->linesize);
    }

    void Encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame)
    {
        Check(avcodec_send_frame(encoder, frame) >= 0, SABLECODE_E_CONVERT);
        PacketPtr packet(av_packet_alloc());
        Check(packet != nullptr, SABLECODE_E_CONVERT);
        for (;;)
        {
            const int result = avcodec_receive_packet(encoder, packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            {
                return;
            }
            Check(result >= 0, SABLECODE_E_CONVERT);
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            Check(av_interleaved_write_frame(m_output.get(), packet.get()) >= 0, SABLECODE_E_WRITE);
        }
    }

    const ConversionRequest& m_request;
    std::atomic<double>& m_progress;
    const std::atomic<bool>& m_abort;
    ffmpeg::InputPtr m_input;
    DescriptorOutput m_file{-1};
    // Before the output, which goes first.
    ffmpeg::IoPtr m_io;
    ffmpeg::OutputPtr m_output;
    double m_duration = 0.0;
    int m_audioIndex = -1;
    int m_videoIndex = -1;
    CodecPtr m_audioDecoder;
    CodecPtr m_videoDecoder;
    CodecPtr m_audioEncoder;
    CodecPtr m_videoEncoder;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    ffmpeg::ResamplerPtr m_resampler;
    ffmpeg::FifoPtr m_fifo;
    int m_audioFrameSize = 1024;
    int64_t m_audioSamples = 0;
    ffmpeg::ScalerPtr m_scaler;
    FramePtr m_scaledFrame;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    int m_sourceFormat = -1;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    double m_frameRate = 25.0;
    int64_t m_nextVideoSlot = 0;
};
} // namespace

LONG ConvertMedia(const ConversionRequest& request, std::atomic<double>& progress,
                  const std::atomic<bool>& abort)
{
    // The output is written beside its target under a hidden name (none at
    // all where the file system allows), which it loses to the target only
    // when whole; what a killed conversion left goes with the next one.
    const std::filesystem::path folder = request.target.parent_path();
    const std::string prefix = "." + request.target.filename().string() + ".part-";
    platform::fs::SweepStaleTemporaries(folder, prefix);
    platform::fs::CWriterTemporary file;
    if (file.Open(folder, prefix, 0666) != 0)
    {
        return SABLECODE_E_WRITE;
    }
    LONG report = SABLECODE_OK;
    try
    {
        CConversion conversion(request, progress, abort);
        conversion.Run(file.Descriptor());
    }
    catch (const ConversionError& error)
    {
        report = error.report;
    }
    catch (const std::exception&)
    {
        report = SABLECODE_E_CONVERT;
    }
    if (report != SABLECODE_OK)
    {
        return report; // the temporary goes with `file`
    }
    if (file.GiveName() != 0 || file.Close() != 0 ||
        std::rename(file.Name()->c_str(), request.target.c_str()) != 0)
    {
        return SABLECODE_E_WRITE;
    }
    file.Published();
    return SABLECODE_OK;
}
} // namespace sablecode
