#include "outside/Sablecode/PictureCoding.h"

#include "outside/Sablecode/Sablecode.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace sablecode
{
void FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

namespace
{
// The bytes as FFmpeg reads them, from memory.
struct MemoryReader
{
    const std::vector<unsigned char>* bytes;
    std::size_t position = 0;

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* reader = static_cast<MemoryReader*>(opaque);
        const std::size_t left = reader->bytes->size() - reader->position;
        if (left == 0)
        {
            return AVERROR_EOF;
        }
        const std::size_t count = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, reader->bytes->data() + reader->position, count);
        reader->position += count;
        return static_cast<int>(count);
    }
};

struct Cleanup
{
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    ~Cleanup()
    {
        avformat_close_input(&format);
        if (io != nullptr)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avcodec_free_context(&codec);
        av_packet_free(&packet);
    }
};

PictureFrame DecodeFrom(Cleanup& state)
{
    AVStream* stream = state.format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr || (state.codec = avcodec_alloc_context3(decoder)) == nullptr ||
        avcodec_parameters_to_context(state.codec, stream->codecpar) < 0 ||
        avcodec_open2(state.codec, decoder, nullptr) < 0 ||
        (state.packet = av_packet_alloc()) == nullptr)
    {
        return nullptr;
    }
    PictureFrame frame(av_frame_alloc());
    if (!frame)
    {
        return nullptr;
    }
    while (av_read_frame(state.format, state.packet) >= 0)
    {
        const bool sent = avcodec_send_packet(state.codec, state.packet) >= 0;
        av_packet_unref(state.packet);
        if (sent && avcodec_receive_frame(state.codec, frame.get()) >= 0)
        {
            return frame;
        }
    }
    avcodec_send_packet(state.codec, nullptr);
    return avcodec_receive_frame(state.codec, frame.get()) >= 0 ? std::move(frame) : nullptr;
}

struct EncoderOf
{
    LONG format;
    AVCodecID codec;
    AVPixelFormat pixels;
};
constexpr EncoderOf kEncoders[] = {
    {enumPictureFormat_Jpeg, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P},
    {enumPictureFormat_Png, AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24},
    {enumPictureFormat_Bmp, AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24},
};
} // namespace

PictureFrame DecodePicture(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
    {
        return nullptr;
    }
    Cleanup state;
    MemoryReader reader{&bytes};
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    state.io =
        avio_alloc_context(buffer, kBufferSize, 0, &reader, &MemoryReader::Read, nullptr, nullptr);
    if (state.io == nullptr)
    {
        av_free(buffer);
        return nullptr;
    }
    state.format = avformat_alloc_context();
    if (state.format == nullptr)
    {
        return nullptr;
    }
    state.format->pb = state.io;
    state.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&state.format, nullptr, nullptr, nullptr) < 0)
    {
        return nullptr;
    }
    if (avformat_find_stream_info(state.format, nullptr) < 0 || state.format->nb_streams == 0 ||
        state.format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    {
        return nullptr;
    }
    return DecodeFrom(state);
}

std::optional<std::vector<unsigned char>> EncodePicture(const AVFrame* picture, LONG format,
                                                        LONG width, LONG height)
{
    const auto* choice =
        std::find_if(std::begin(kEncoders), std::end(kEncoders),
                     [format](const EncoderOf& encoder) { return encoder.format == format; });
    if (choice == std::end(kEncoders) || picture == nullptr)
    {
        return std::nullopt;
    }
    const int outWidth = width > 0 ? width : picture->width;
    const int outHeight = height > 0 ? height : picture->height;
    const AVCodec* codec = avcodec_find_encoder(choice->codec);
    if (codec == nullptr)
    {
        return std::nullopt;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* scaled = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler =
        sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                       outWidth, outHeight, choice->pixels, SWS_BICUBIC, nullptr, nullptr, nullptr);
    std::optional<std::vector<unsigned char>> result;
    if (context != nullptr && scaled != nullptr && packet != nullptr && scaler != nullptr)
    {
        context->width = outWidth;
        context->height = outHeight;
        context->pix_fmt = choice->pixels;
        context->time_base = AVRational{1, 25};
        // JPEG at a high fixed quality.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * 3;
        scaled->format = choice->pixels;
        scaled->width = outWidth;
        scaled->height = outHeight;
        if (avcodec_open2(context, codec, nullptr) >= 0 && av_frame_get_buffer(scaled, 0) >= 0)
        {
            sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, scaled->data,
                      scaled->linesize);
            scaled->pts = 0;
            if (avcodec_send_frame(context, scaled) >= 0 &&
                avcodec_send_frame(context, nullptr) >= 0 &&
                avcodec_receive_packet(context, packet) >= 0)
            {
                result.emplace(packet->data, packet->data + packet->size);
            }
        }
    }
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&scaled);
    avcodec_free_context(&context);
    return result;
}
} // namespace sablecode
