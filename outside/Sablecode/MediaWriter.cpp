/*
 * Turns decoded frames into a finished media file. WriteMediaFile creates the temporary, lets a
 * callback fill it and renames it to the target on success. The callback drives a CMediaWriter:
 * Open picks the container, sets up encoders and streams and writes the header, then frames arrive
 * in time order, and Finish drains what is buffered before the trailer. Audio passes through a
 * resampler and a FIFO that cuts it into encoder frames; video is scaled and placed on a grid of
 * constant rate. Both meet in Put, which hands packets to the muxer.
 */
#include "outside/Sablecode/MediaWriter.h"

#include "outside/Sablecode/ConversionError.h"
#include "outside/Sablecode/Sablecode.h"
#include "platform/fs/writer_temporary.h"

extern "C"
{
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sablecode
{
namespace
{
// FFmpeg's output into the open file.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

// Tells FFmpeg of the end by AVERROR_EOF, since a plain 0 is not its sign for it.
int ReadFile(void* opaque, uint8_t* buffer, int size)
{
    const ssize_t got = ::read(*static_cast<int*>(opaque), buffer, static_cast<std::size_t>(size));
    return got < 0 ? AVERROR(errno) : got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// A write may take fewer bytes than asked, so this repeats until the whole buffer is out. An
// interrupted call adds nothing and is tried again.
int WriteFile(void* opaque, WrittenBytes buffer, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (int written = 0; written < size;)
    {
        const ssize_t put = ::write(fd, buffer + written, static_cast<std::size_t>(size - written));
        if (put < 0 && errno != EINTR)
        {
            return AVERROR(errno);
        }
        written += put < 0 ? 0 : static_cast<int>(put);
    }
    return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // With this flag FFmpeg asks for the file's size, and the position must stay where it is.
    if (whence == AVSEEK_SIZE)
    {
        struct stat status;
        return fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a hint of FFmpeg's that lseek doesn't know, so it is masked out.
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}
} // namespace

CMediaWriter::CMediaWriter(const ConversionRequest& request, std::atomic<double>& progress,
                           const std::atomic<bool>& abort, double duration)
    : m_request(request), m_progress(progress), m_abort(abort), m_duration(duration)
{
}

void CMediaWriter::CheckAbort() const
{
    // The exception unwinds through the job to WriteMediaFile, which returns its report.
    if (m_abort)
    {
        throw ConversionError{SABLECODE_E_ABORTED};
    }
}

// The order matters: the encoders look at the container's flags, so the output context comes
// first, and the header describes the streams, so it comes last.
void CMediaWriter::Open(int fd, const SourceFormat& source)
{
    const std::string name = m_request.target.filename().string();
    AVFormatContext* output = nullptr;
    // A name without a known extension (a temporary's) gets the profile's
    // own kind of file.
    const char* muxer = av_guess_format(nullptr, name.c_str(), nullptr) != nullptr
                            ? nullptr
                            : ProfileContainer(m_request.settings);
    Check(avformat_alloc_output_context2(&output, nullptr, muxer, name.c_str()) >= 0 &&
              output != nullptr,
          SABLECODE_E_NO_ENCODER);
    m_output.reset(output);
    const EncoderChoice encoders = ChooseEncoders(m_request.settings, output->oformat->name);
    // The first context only served to learn the container's name; it is replaced before a stream
    // is added to it.
    if (encoders.muxer != nullptr)
    {
        m_output.reset();
        output = nullptr;
        Check(avformat_alloc_output_context2(&output, nullptr, encoders.muxer, name.c_str()) >= 0 &&
                  output != nullptr,
              SABLECODE_E_NO_ENCODER);
        m_output.reset(output);
        m_brand = encoders.brand;
    }
    if (source.hasVideo)
    {
        OpenVideoEncoder(encoders.video, source);
    }
    if (source.hasAudio)
    {
        OpenAudioEncoderFor(encoders.audio, source);
    }
    OpenContainer(fd);
}

void CMediaWriter::OpenContainer(int fd)
{
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    Check(buffer != nullptr, SABLECODE_E_CONVERT);
    // The I/O callbacks get a pointer to this member, so it must live as long as the I/O context;
    // the address of the parameter would dangle after this call.
    m_fd = fd;
    m_io.reset(avio_alloc_context(buffer, kBufferSize, 1, &m_fd, &ReadFile, &WriteFile, &SeekFile));
    if (!m_io)
    {
        // When the context can't be made, the buffer still belongs to the caller.
        av_free(buffer);
    }
    Check(m_io != nullptr, SABLECODE_E_CONVERT);
    m_output->pb = m_io.get();
    // Tells the muxer that the I/O context is ours to close.
    m_output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    if (m_brand != nullptr)
    {
        av_dict_set(&options, "brand", m_brand, 0);
    }
    const int written = avformat_write_header(m_output.get(), &options);
    // FFmpeg leaves options it didn't use in the dictionary, so it is freed on success and failure
    // alike, before the check can throw.
    av_dict_free(&options);
    Check(written >= 0, SABLECODE_E_WRITE);
}

// The output context owns the stream; the pointer stays good as long as m_output does. Streams
// must be added before the header is written.
AVStream* CMediaWriter::AddStream()
{
    AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
    Check(stream != nullptr, SABLECODE_E_CONVERT);
    return stream;
}

void CMediaWriter::OpenVideoEncoder(const char* name, const SourceFormat& source)
{
    const EncoderSettings& settings = m_request.settings;
    const AVCodec* codec = name != nullptr ? avcodec_find_encoder_by_name(name) : nullptr;
    Check(codec != nullptr, SABLECODE_E_NO_ENCODER);
    m_videoEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* encoder = m_videoEncoder.get();
    Check(encoder != nullptr, SABLECODE_E_CONVERT);
    // Width and height fall back to the source separately when the profile gives none.
    encoder->width = settings.width > 0 ? settings.width : source.width;
    encoder->height = settings.height > 0 ? settings.height : source.height;
    // Encoders of the MPEG family need even sizes.
    encoder->width &= ~1;
    encoder->height &= ~1;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    const double fps = settings.frameRate > 0.0 ? settings.frameRate : 25.0;
    m_frameRate = fps;
    // The rate becomes a fraction, and one tick of the time base is one frame: 29.97 gives
    // 2997/100 and a time base of 100/2997. Video timestamps are therefore plain frame numbers.
    const AVRational rate = av_d2q(fps, 100000);
    encoder->framerate = rate;
    encoder->time_base = av_inv_q(rate);
    // About one second between key frames: 29.97 rounds to 30 frames.
    encoder->gop_size = std::max(1, static_cast<int>(std::lround(fps)));
    encoder->max_b_frames = 0;
    if (settings.videoBitRate > 0)
    {
        encoder->bit_rate = settings.videoBitRate;
        // Constant bit rate: the rate control keeps to it within a buffer
        // of one second.
        encoder->rc_max_rate = settings.videoBitRate;
        encoder->rc_buffer_size = settings.videoBitRate;
    }
    AVDictionary* options = nullptr;
    // The name can't be null here, as the codec check above would have thrown.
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
    // Such containers keep the codec's headers in the stream description instead of the packets.
    // The flag must be set before the encoder opens, which is when it produces them.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
    {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    Check(opened >= 0, SABLECODE_E_NO_ENCODER);
    m_videoStream = AddStream();
    Check(avcodec_parameters_from_context(m_videoStream->codecpar, encoder) >= 0,
          SABLECODE_E_CONVERT);
    m_videoStream->time_base = encoder->time_base;
    m_videoStream->avg_frame_rate = rate;
    // One frame is kept for the scaled picture; Scale refills it and WriteVideo sends references
    // to it.
    m_scaledFrame.reset(av_frame_alloc());
    Check(m_scaledFrame != nullptr, SABLECODE_E_CONVERT);
    m_scaledFrame->format = encoder->pix_fmt;
    m_scaledFrame->width = encoder->width;
    m_scaledFrame->height = encoder->height;
    Check(av_frame_get_buffer(m_scaledFrame.get(), 0) >= 0, SABLECODE_E_CONVERT);
}

void CMediaWriter::OpenAudioEncoderFor(const char* name, const SourceFormat& source)
{
    const EncoderSettings& settings = m_request.settings;
    m_audioEncoder = OpenAudioEncoder(
        name, AudioWish{settings.sampleRate, settings.channels, settings.audioBitRate},
        source.sampleRate, source.layout->nb_channels,
        (m_output->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    const CAudioEncoder& encoder = *m_audioEncoder;
    m_audioStream = AddStream();
    encoder.Describe(m_audioStream->codecpar);
    m_audioStream->time_base = encoder.TimeBase();
    // Kept because the resampler's delay is later asked for, and converted, in the source's rate.
    m_sourceRate = source.sampleRate;
    SwrContext* resampler = nullptr;
    // FFmpeg 5.1 takes the layouts as writable; it only reads them.
    Check(swr_alloc_set_opts2(&resampler, const_cast<AVChannelLayout*>(&encoder.Layout()),
                              encoder.SampleFormat(), encoder.SampleRate(),
                              const_cast<AVChannelLayout*>(source.layout), source.sampleFormat,
                              source.sampleRate, 0, nullptr) >= 0 &&
              swr_init(resampler) >= 0,
          SABLECODE_E_CONVERT);
    m_resampler.reset(resampler);
    // The FIFO starts with room for 4096 samples per channel and grows when more is written.
    m_fifo.reset(av_audio_fifo_alloc(encoder.SampleFormat(), encoder.Layout().nb_channels, 4096));
    Check(m_fifo != nullptr, SABLECODE_E_CONVERT);
}

void CMediaWriter::ReportTime(double seconds)
{
    if (m_duration > 0.0)
    {
        // Stays below 1 even at the last frame, because only Finish reports completion. Without a
        // duration nothing is reported until then.
        m_progress = std::clamp(seconds / m_duration, 0.0, 0.999);
    }
}

void CMediaWriter::WriteAudio(const AVFrame* frame, double seconds)
{
    CheckAbort();
    // Room for the new samples plus those the resampler still holds, rounded up: 1024 samples from
    // 48000 to 44100 Hz with no delay come to 940.8, so 941.
    const int capacity = static_cast<int>(
        av_rescale_rnd(swr_get_delay(m_resampler.get(), m_sourceRate) + frame->nb_samples,
                       m_audioEncoder->SampleRate(), m_sourceRate, AV_ROUND_UP));
    Resample(frame->extended_data, frame->nb_samples, capacity);
    ReportTime(seconds);
    WriteAudioFrames(false);
}

// Converts samples to the encoder's format and appends them to the FIFO. Null input with 0 samples
// makes the resampler give up its remainder.
void CMediaWriter::Resample(uint8_t** input, int samples, int capacity)
{
    const CAudioEncoder& encoder = *m_audioEncoder;
    uint8_t** converted = nullptr;
    // At least one sample is asked for, since an allocation of size zero fails.
    Check(av_samples_alloc_array_and_samples(&converted, nullptr, encoder.Layout().nb_channels,
                                             std::max(capacity, 1), encoder.SampleFormat(), 0) >= 0,
          SABLECODE_E_CONVERT);
    const int produced = swr_convert(m_resampler.get(), converted, capacity,
                                     const_cast<const uint8_t**>(input), samples);
    // Producing nothing is no error, as the resampler may hold samples back. The outcome is only
    // noted here, so that the buffers are freed before the check can throw.
    bool written = produced >= 0;
    if (produced > 0)
    {
        written = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted),
                                      produced) >= produced;
    }
    // The first entry owns the sample data of the channels, the array only the pointers, so the
    // data goes first.
    av_freep(&converted[0]);
    av_freep(&converted);
    Check(written, SABLECODE_E_CONVERT);
}

// Sends whole encoder frames and leaves the rest for the next call unless flushing. With a frame
// size of 1024 and 2500 samples queued, two frames go out and 452 samples stay; a flush sends
// those as a last frame, padded by 572 silent samples if the encoder needs fixed frames.
void CMediaWriter::WriteAudioFrames(bool flush)
{
    CAudioEncoder& encoder = *m_audioEncoder;
    const int frameSize = encoder.FrameSize();
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize ||
           (flush && av_audio_fifo_size(m_fifo.get()) > 0))
    {
        const int samples = std::min(av_audio_fifo_size(m_fifo.get()), frameSize);
        ffmpeg::FramePtr frame(av_frame_alloc());
        Check(frame != nullptr, SABLECODE_E_CONVERT);
        frame->nb_samples = encoder.FixedFrames() ? frameSize : samples;
        frame->format = encoder.SampleFormat();
        frame->sample_rate = encoder.SampleRate();
        Check(av_channel_layout_copy(&frame->ch_layout, &encoder.Layout()) >= 0 &&
                  av_frame_get_buffer(frame.get(), 0) >= 0,
              SABLECODE_E_CONVERT);
        // The silence is laid down first and the samples read over its beginning, so only the tail
        // stays silent.
        if (samples < frame->nb_samples)
        {
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples,
                                   encoder.Layout().nb_channels, encoder.SampleFormat());
        }
        Check(av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data),
                                 samples) == samples,
              SABLECODE_E_CONVERT);
        // Audio time is the count of samples sent so far, padding included, not the time of the
        // source frame.
        frame->pts = m_audioSamples;
        m_audioSamples += frame->nb_samples;
        encoder.Encode(frame.get(), [this](AVPacket* packet)
                       { Put(packet, m_audioEncoder->TimeBase(), m_audioStream); });
    }
}

// Empties the stages in the order the data flows: resampler, FIFO, encoder. In another order,
// samples from an earlier stage would come too late for the next.
void CMediaWriter::DrainAudio()
{
    // Room for the resampler's delay plus 32 samples to spare.
    const int capacity =
        static_cast<int>(av_rescale_rnd(swr_get_delay(m_resampler.get(), m_sourceRate) + 32,
                                        m_audioEncoder->SampleRate(), m_sourceRate, AV_ROUND_UP));
    Resample(nullptr, 0, capacity);
    WriteAudioFrames(true);
    m_audioEncoder->Encode(nullptr, [this](AVPacket* packet)
                           { Put(packet, m_audioEncoder->TimeBase(), m_audioStream); });
}

void CMediaWriter::WriteVideo(const AVFrame* frame, double seconds)
{
    CheckAbort();
    ReportTime(seconds);
    // Frames are dropped or repeated to reach the profile's rate.
    const int64_t slot = std::llround(seconds * m_frameRate);
    // The slot is taken already, so the frame is dropped before the cost of scaling. At 25 frames
    // per second a frame at 0.01 seconds rounds to slot 0, which the first frame filled.
    if (slot < m_nextVideoSlot)
    {
        return;
    }
    Scale(frame);
    // Fills each slot up to this frame's own with the same picture. At 25 frames per second a
    // frame at 0.2 seconds has slot 5; if slot 1 is next, it is sent five times, as 1 to 5.
    while (m_nextVideoSlot <= slot)
    {
        // A clone shares the pixels and has its own timestamp, so repeating a picture copies no
        // image data.
        ffmpeg::FramePtr copy(av_frame_clone(m_scaledFrame.get()));
        Check(copy != nullptr, SABLECODE_E_CONVERT);
        copy->pts = m_nextVideoSlot++;
        EncodeVideo(copy.get());
    }
}

// Scales into the output frame; with "Keep" the picture keeps its
// proportions and the rest of the frame stays black.
void CMediaWriter::Scale(const AVFrame* frame)
{
    AVFrame* target = m_scaledFrame.get();
    // The encoder may still hold clones of the previous picture. This copies the buffers when they
    // are shared, so that drawing doesn't change a frame waiting to be encoded.
    Check(av_frame_make_writable(target) >= 0, SABLECODE_E_CONVERT);
    int width = target->width;
    int height = target->height;
    if (m_request.settings.aspectMode == u"Keep" && frame->width > 0 && frame->height > 0)
    {
        // A wider source keeps the full width, a narrower one the full height. A 1000x400 picture
        // in a 640x480 frame has ratio 2.5 and becomes 640x256. Sizes are made even and at least 2
        // to suit the halved chroma planes.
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
    // The first frame always comes through here, later ones only when the source's size or format
    // changes. The borders are painted just then: they survive from frame to frame, as the picture
    // covers only its own area, and repainting clears the edges of a former, larger one.
    if (!m_scaler || m_scaledWidth != width || m_scaledHeight != height ||
        m_sourceFormat != frame->format || m_sourceWidth != frame->width ||
        m_sourceHeight != frame->height)
    {
        m_scaler.reset(sws_getContext(frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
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
    // Even offsets let the chroma planes, at half the resolution, start at exactly half of them.
    // For a height of 256 in 480, the top is 112 in luma and 56 in chroma.
    const int left = ((target->width - width) / 2) & ~1;
    const int top = ((target->height - height) / 2) & ~1;
    uint8_t* planes[4] = {target->data[0] + top * target->linesize[0] + left,
                          target->data[1] + top / 2 * target->linesize[1] + left / 2,
                          target->data[2] + top / 2 * target->linesize[2] + left / 2, nullptr};
    sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
              target->linesize);
}

// Sends one frame, or null to end the stream, and writes the packets that are ready. EAGAIN means
// the encoder wants more input, EOF that it is drained.
void CMediaWriter::EncodeVideo(const AVFrame* frame)
{
    AVCodecContext* encoder = m_videoEncoder.get();
    Check(avcodec_send_frame(encoder, frame) >= 0, SABLECODE_E_CONVERT);
    ffmpeg::PacketPtr packet(av_packet_alloc());
    Check(packet != nullptr, SABLECODE_E_CONVERT);
    for (;;)
    {
        const int result = avcodec_receive_packet(encoder, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        {
            return;
        }
        Check(result >= 0, SABLECODE_E_CONVERT);
        Put(packet.get(), encoder->time_base, m_videoStream);
    }
}

void CMediaWriter::Put(AVPacket* packet, AVRational timeBase, const AVStream* stream)
{
    // The muxer may have changed the stream's time base when it wrote the header, so the times are
    // converted from the encoder's: 5 at 1/25 becomes 2560 at 1/12800.
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer holds packets back to interleave the streams by time, and takes over the packet's
    // data, which leaves the packet blank for reuse.
    Check(av_interleaved_write_frame(m_output.get(), packet) >= 0, SABLECODE_E_WRITE);
}

// May be called once, after the last frame: the encoders accept no more input once drained.
void CMediaWriter::Finish()
{
    if (m_audioEncoder)
    {
        DrainAudio();
    }
    if (m_videoEncoder)
    {
        EncodeVideo(nullptr);
    }
    Check(av_write_trailer(m_output.get()) >= 0, SABLECODE_E_WRITE);
    avio_flush(m_io.get());
    // Catches a failed write that was buffered and so was not seen by the call that caused it.
    Check(m_io->error == 0, SABLECODE_E_WRITE);
    m_progress = 1.0;
}

LONG WriteMediaFile(const ConversionRequest& request, const std::function<void(int fd)>& write)
{
    // The output is written beside its target under a hidden name (none at
    // all where the file system allows), which it loses to the target only
    // when whole; what a killed job left goes with the next one.
    const std::filesystem::path folder = request.target.parent_path();
    // For a target named song.mp3 the prefix is ".song.mp3.part-", so the sweep looks only for
    // leftovers of the same target.
    const std::string prefix = "." + request.target.filename().string() + ".part-";
    platform::fs::SweepStaleTemporaries(folder, prefix);
    platform::fs::CWriterTemporary file;
    if (file.Open(folder, prefix, 0666) != 0)
    {
        return SABLECODE_E_WRITE;
    }
    try
    {
        write(file.Descriptor());
    }
    catch (const ConversionError& error)
    {
        return error.report; // the temporary goes with `file`
    }
    catch (const std::exception&)
    {
        return SABLECODE_E_CONVERT;
    }
    // The steps run in this order and stop at the first failure. The file needs a name before it
    // can be renamed, and closing first lets a late write error keep it from replacing the target.
    if (file.GiveName() != 0 || file.Close() != 0 ||
        std::rename(file.Name()->c_str(), request.target.c_str()) != 0)
    {
        return SABLECODE_E_WRITE;
    }
    // Reached only after the rename, when the temporary's name no longer exists.
    file.Published();
    return SABLECODE_OK;
}
} // namespace sablecode
