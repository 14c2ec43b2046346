/*
 * Decodes one source file with FFmpeg and hands its frames to a CMediaWriter. ConvertMedia lets
 * WriteMediaFile supply the output descriptor and builds one CConversion for that run. Run opens
 * the input and its decoders first, because the writer needs the duration and the decoded formats
 * before it can open. Packets then pass through Decode, which turns timestamps into seconds and
 * calls WriteAudio or WriteVideo. When the input ends, the decoders are drained before the writer
 * finishes, so frames they still hold reach the output.
 */
#include "outside/Sablecode/MediaConversion.h"

#include "outside/Sablecode/ConversionError.h"
#include "outside/Sablecode/Sablecode.h"

#include <optional>

namespace sablecode
{
namespace
{
using ffmpeg::CodecPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

// Reports an unknown codec or refused parameters as a source error, but a failed allocation as a
// conversion error.
CodecPtr OpenDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    Check(codec != nullptr, SABLECODE_E_OPEN_SOURCE);
    CodecPtr context(avcodec_alloc_context3(codec));
    Check(context != nullptr, SABLECODE_E_CONVERT);
    Check(avcodec_parameters_to_context(context.get(), stream->codecpar) >= 0,
          SABLECODE_E_OPEN_SOURCE);
    // Packets carry times in the stream's units, which the decoder can't learn from the codec
    // parameters.
    context->pkt_timebase = stream->time_base;
    Check(avcodec_open2(context.get(), codec, nullptr) >= 0, SABLECODE_E_OPEN_SOURCE);
    return context;
}

// Decodes one source file into the writer.
class CConversion
{
public:
    // Keeps references only, so the request, the progress and the abort flag must outlive the run.
    CConversion(const ConversionRequest& request, std::atomic<double>& progress,
                const std::atomic<bool>& abort)
        : m_request(request), m_progress(progress), m_abort(abort)
    {
    }

    void Run(int fd)
    {
        OpenInput();
        m_writer.emplace(m_request, m_progress, m_abort, m_duration);
        SourceFormat source;
        if (m_audioDecoder)
        {
            source.hasAudio = true;
            source.sampleFormat = m_audioDecoder->sample_fmt;
            source.sampleRate = m_audioDecoder->sample_rate;
            // Borrowed from the decoder, which lives as long as this object and so outlasts the
            // call to Open.
            source.layout = &m_audioDecoder->ch_layout;
        }
        if (m_videoDecoder)
        {
            source.hasVideo = true;
            source.width = m_videoDecoder->width;
            source.height = m_videoDecoder->height;
        }
        m_writer->Open(fd, source);
        PacketPtr packet(av_packet_alloc());
        Check(packet != nullptr, SABLECODE_E_CONVERT);
        while (av_read_frame(m_input.get(), packet.get()) >= 0)
        {
            // Checked per packet too, so that a stop is noticed while packets of other streams or
            // without frames go by.
            m_writer->CheckAbort();
            if (packet->stream_index == m_audioIndex)
            {
                Decode(m_audioDecoder.get(), packet.get(), m_audioIndex);
            }
            else if (packet->stream_index == m_videoIndex)
            {
                Decode(m_videoDecoder.get(), packet.get(), m_videoIndex);
            }
            // The packet is reused, so its data must be released before the next read fills it.
            av_packet_unref(packet.get());
        }
        if (m_audioDecoder)
        {
            Decode(m_audioDecoder.get(), nullptr, m_audioIndex);
        }
        if (m_videoDecoder)
        {
            Decode(m_videoDecoder.get(), nullptr, m_videoIndex);
        }
        m_writer->Finish();
    }

private:
    void OpenInput()
    {
        AVFormatContext* input = nullptr;
        Check(avformat_open_input(&input, m_request.source.c_str(), nullptr, nullptr) >= 0,
              SABLECODE_E_OPEN_SOURCE);
        m_input.reset(input);
        Check(avformat_find_stream_info(input, nullptr) >= 0, SABLECODE_E_OPEN_SOURCE);
        // The duration counts in units of AV_TIME_BASE: 90500000 gives 90.5 seconds. An unknown
        // one is negative and becomes 0, which turns off progress by time.
        m_duration =
            input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
        // Negative when there is no audio, which a video profile accepts and an audio profile
        // refuses below.
        m_audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (m_request.settings.HasVideo())
        {
            // Takes the first real video stream; cover art is also listed as video but is only an
            // attached picture.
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

    // Sends one packet, or null to drain, and passes on the frames that come out, which may be
    // none or several.
    void Decode(AVCodecContext* decoder, const AVPacket* packet, int index)
    {
        // Only a failed drain ends the job; a refused packet is passed over.
        Check(avcodec_send_packet(decoder, packet) >= 0 || packet != nullptr, SABLECODE_E_CONVERT);
        FramePtr frame(av_frame_alloc());
        Check(frame != nullptr, SABLECODE_E_CONVERT);
        for (;;)
        {
            const int result = avcodec_receive_frame(decoder, frame.get());
            // A damaged packet in the middle is skipped, as players do.
            if (result < 0)
            {
                return;
            }
            const double seconds = SecondsOf(frame.get(), m_input->streams[index]);
            if (index == m_audioIndex)
            {
                m_writer->WriteAudio(frame.get(), seconds);
            }
            else
            {
                m_writer->WriteVideo(frame.get(), seconds);
            }
            av_frame_unref(frame.get());
        }
    }

    static double SecondsOf(const AVFrame* frame, const AVStream* stream)
    {
        // Time runs from the stream's own start: with a time base of 1/1000, a start of 500 and a
        // timestamp of 2500, the result is 2.0 seconds. A frame without a timestamp counts as
        // being at the start.
        const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        const int64_t pts =
            frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
        return static_cast<double>(pts - start) * av_q2d(stream->time_base);
    }

    const ConversionRequest& m_request;
    std::atomic<double>& m_progress;
    const std::atomic<bool>& m_abort;
    ffmpeg::InputPtr m_input;
    double m_duration = 0.0;
    int m_audioIndex = -1;
    int m_videoIndex = -1;
    CodecPtr m_audioDecoder;
    CodecPtr m_videoDecoder;
    std::optional<CMediaWriter> m_writer;
};
} // namespace

LONG ConvertMedia(const ConversionRequest& request, std::atomic<double>& progress,
                  const std::atomic<bool>& abort)
{
    return WriteMediaFile(request, [&](int fd) { CConversion(request, progress, abort).Run(fd); });
}
} // namespace sablecode
