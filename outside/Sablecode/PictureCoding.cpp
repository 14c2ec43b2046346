/*
 * Decodes a picture held in memory into a frame, and encodes a frame as JPEG, PNG or BMP bytes.
 * DecodePicture wraps the bytes in a custom FFmpeg reader, lets FFmpeg detect the format and
 * passes the opened input to DecodeFrom, which returns the first frame it gets. EncodePicture
 * finds the codec in a table, scales the picture into that codec's pixel format and returns the
 * single packet as a vector. Both report failure by an empty result, null or nullopt, without a
 * reason.
 */
#include "outside/Sablecode/PictureCoding.h"

#include "outside/Sablecode/Sablecode.h"

extern "C"
{
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace sablecode
{
namespace
{
// The bytes as FFmpeg reads them, from memory.
struct MemoryReader
{
    // Not owned: the bytes must stay unchanged while FFmpeg reads.
    const std::vector<unsigned char>* bytes;
    // Never passes the size of the bytes, so the subtraction in Read can't wrap around.
    std::size_t position = 0;

    // Hands out the next piece, at most `size` bytes. For 100000 bytes and requests of 65536, the
    // calls return 65536, then 34464, then AVERROR_EOF.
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

// What a decoding holds, freed in the order FFmpeg needs: the input (which
// does not free its reader) before the reader.
struct Cleanup
{
    ffmpeg::IoPtr io;
    ffmpeg::InputPtr format;
    ffmpeg::CodecPtr codec;
    ffmpeg::PacketPtr packet;
};

// Expects an opened input with at least one stream, which DecodePicture has checked. Decoder and
// packet are stored in `state`, so each early return frees them.
PictureFrame DecodeFrom(Cleanup& state)
{
    AVStream* stream = state.format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
    {
        return nullptr;
    }
    state.codec.reset(avcodec_alloc_context3(decoder));
    state.packet.reset(av_packet_alloc());
    if (!state.codec || !state.packet ||
        avcodec_parameters_to_context(state.codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(state.codec.get(), decoder, nullptr) < 0)
    {
        return nullptr;
    }
    PictureFrame frame(av_frame_alloc());
    if (!frame)
    {
        return nullptr;
    }
    // Feeds packets until a frame comes out; further frames, as in an animation, are not read.
    while (av_read_frame(state.format.get(), state.packet.get()) >= 0)
    {
        const bool sent = avcodec_send_packet(state.codec.get(), state.packet.get()) >= 0;
        // The decoder keeps its own reference to the data, so the packet can be emptied for the
        // next read.
        av_packet_unref(state.packet.get());
        if (sent && avcodec_receive_frame(state.codec.get(), frame.get()) >= 0)
        {
            return frame;
        }
    }
    // Some decoders hold a frame back until they know that no more input follows; the null packet
    // tells them so.
    avcodec_send_packet(state.codec.get(), nullptr);
    return avcodec_receive_frame(state.codec.get(), frame.get()) >= 0 ? std::move(frame) : nullptr;
}

struct EncoderOf
{
    LONG format;
    AVCodecID codec;
    // The picture is converted to this before encoding, so it must be a format that the codec
    // accepts.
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
    // Opened for reading and without a seek function, so FFmpeg treats the bytes as a stream read
    // from front to back.
    state.io.reset(
        avio_alloc_context(buffer, kBufferSize, 0, &reader, &MemoryReader::Read, nullptr, nullptr));
    if (!state.io)
    {
        av_free(buffer);
        return nullptr;
    }
    // Made by hand because the reader has to be attached before the input is opened; there is no
    // file name to open instead.
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr)
    {
        return nullptr;
    }
    format->pb = state.io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context itself.
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
    {
        return nullptr;
    }
    // Owned only from here on, after the open has succeeded, so that the context isn't freed
    // twice.
    state.format.reset(format);
    // Still pictures show up as a video stream, so anything else in first place is refused.
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams == 0 ||
        format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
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
    // A side of 0 or less takes the picture's own, each by itself: 800x600 with width 400 and
    // height 0 gives 400x600.
    const int outWidth = width > 0 ? width : picture->width;
    const int outHeight = height > 0 ? height : picture->height;
    const AVCodec* codec = avcodec_find_encoder(choice->codec);
    if (codec == nullptr)
    {
        return std::nullopt;
    }
    const ffmpeg::CodecPtr context(avcodec_alloc_context3(codec));
    const ffmpeg::FramePtr scaled(av_frame_alloc());
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    const ffmpeg::ScalerPtr scaler(sws_getContext(
        picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), outWidth,
        outHeight, choice->pixels, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // The allocations are checked together; whichever succeeded are freed by their pointers on
    // return.
    if (!context || !scaled || !packet || !scaler)
    {
        return std::nullopt;
    }
    context->width = outWidth;
    context->height = outHeight;
    context->pix_fmt = choice->pixels;
    // A video encoder doesn't open without a time base, though it has no meaning for a single
    // picture.
    context->time_base = AVRational{1, 25};
    // JPEG at a high fixed quality.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality is given in FFmpeg's lambda units, so a quantizer of 3 is multiplied by the
    // factor between them. Lower values mean better quality.
    context->global_quality = FF_QP2LAMBDA * 3;
    scaled->format = choice->pixels;
    scaled->width = outWidth;
    scaled->height = outHeight;
    // The buffer's size follows from the format, width and height set above, so they must be in
    // place first.
    if (avcodec_open2(context.get(), codec, nullptr) < 0 ||
        av_frame_get_buffer(scaled.get(), 0) < 0)
    {
        return std::nullopt;
    }
    sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, scaled->data,
              scaled->linesize);
    scaled->pts = 0;
    // The null frame right after the picture ends the stream, so the encoder has to deliver the
    // packet instead of waiting for more input.
    if (avcodec_send_frame(context.get(), scaled.get()) < 0 ||
        avcodec_send_frame(context.get(), nullptr) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0)
    {
        return std::nullopt;
    }
    // Copies the bytes, because the packet is freed on return.
    return std::vector<unsigned char>(packet->data, packet->data + packet->size);
}
} // namespace sablecode
