/*
 * Makes a small picture of a media file and returns it as an encoded PNG or JPEG stream.
 * GetThumbnail opens the URI and hands the stream to MakeThumbnail, which tries the sources in
 * turn: a document goes to its renderer alone, and anything else is tried as a picture, then for
 * an embedded cover, then for its first video frame. A null QImage means that a source had
 * nothing, and moves the search on. The sources share one stream, and each reads it from the start
 * again.
 */
#include "outside/HalMetaData/HalThumbnails.h"

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "outside/HalMetaData/HalDocuments.h"
#include "outside/HalMetaData/HalProviders.h"
#include "outside/HalMetaData/HalStreams.h"
#include "outside/HalMetaData/HalTags.h"
#include "outside/HalMetaData/MemoryStream.h"
#include "platform/base/case.h"
#include "platform/com/stream_objects.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <memory>
#include <taglib/fileref.h>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace HalMetaData
{
namespace
{
// Fits a picture into a square box without ever enlarging it: 4000x3000 in a box of 256 becomes
// 256x192. A very thin picture would round to nothing, as 10000x10 gives 256x0, so each side is
// held at 1 or more.
QSize FittedSize(QSize picture, LONG box)
{
    if (picture.width() <= box && picture.height() <= box)
    {
        return picture;
    }
    return picture.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Decodes a picture file's bytes straight to the box: the JPEG decoder
// scales while it decodes, so a large photo is never held at full size.
QImage DecodeFitted(const QByteArray& bytes, LONG box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the EXIF orientation during the read, so the image comes out upright.
    reader.setAutoTransform(true);
    // The box is square, so a picture turned by its EXIF orientation fits
    // it at the same scale.
    if (const QSize size = reader.size(); size.isValid())
    {
        // Has to be set before read(), which is where the scaling takes place.
        reader.setScaledSize(FittedSize(size, box));
    }
    QImage image = reader.read();
    // Catches formats whose size is not known before decoding: these come out at full size and are
    // scaled here.
    if (!image.isNull() && (image.width() > box || image.height() > box))
    {
        image = image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

bool IsPicture(IStream* stream)
{
    // Decides by content, not by name: the first bytes are enough for Qt to recognise a format,
    // and ReadHead puts the stream back at its start.
    const std::vector<unsigned char> head = ReadHead(stream, 64);
    QByteArray bytes(reinterpret_cast<const char*>(head.data()), static_cast<int>(head.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

QByteArray WholeOf(IStream* stream)
{
    std::vector<unsigned char> content;
    if (!ReadWhole(stream, content))
    {
        // Empty bytes decode to a null image, so a read failure sends MakeThumbnail on to the next
        // source.
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(content.data()),
                      static_cast<int>(content.size()));
}

QImage CoverOf(IStream* stream, LONG box)
{
    // Declared before the FileRef, which only borrows it, so that it is destroyed after it. The
    // argument false skips the audio properties, which a cover does not need.
    CTagLibStream input(stream, StreamName(stream));
    TagLib::FileRef file(&input, false);
    if (file.isNull() || !file.file()->isValid())
    {
        return {};
    }
    const std::vector<unsigned char> picture = FirstPictureOf(file.file());
    if (picture.empty())
    {
        return {};
    }
    return DecodeFitted(
        QByteArray(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size())),
        box);
}

// The first frame of the first video stream (not an attached picture).
QImage FirstFrameOf(IStream* stream, LONG box)
{
    // The I/O context outlives the format context, which only borrows it.
    const ffmpeg::IoPtr io = NewAvio(stream);
    AVFormatContext* opened = io == nullptr ? nullptr : avformat_alloc_context();
    if (opened == nullptr)
    {
        return {};
    }
    opened->pb = io.get();
    // Marks pb as the caller's own, so closing the format context leaves it to the IoPtr above.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0)
    {
        return {}; // a failed open frees the format context
    }
    QImage image;
    {
        // Ownership passes to the smart pointer only after a successful open; from here on each
        // return closes the input.
        ffmpeg::InputPtr format(opened);
        avformat_find_stream_info(format.get(), nullptr);
        int index = -1;
        for (unsigned int i = 0; i < format->nb_streams && index < 0; ++i)
        {
            const AVStream* s = format->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            {
                index = static_cast<int>(i);
            }
        }
        const AVCodec* decoder =
            index < 0 ? nullptr : avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        // avcodec_alloc_context3 would make a context even for a null decoder, so that case is
        // turned into a null codec. The check below then stops at its first test, before an index
        // of -1 could reach the stream array.
        ffmpeg::CodecPtr codec(decoder == nullptr ? nullptr : avcodec_alloc_context3(decoder));
        ffmpeg::FramePtr frame(av_frame_alloc());
        ffmpeg::PacketPtr packet(av_packet_alloc());
        if (codec == nullptr || frame == nullptr || packet == nullptr ||
            avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar) < 0 ||
            avcodec_open2(codec.get(), decoder, nullptr) < 0)
        {
            return {};
        }
        bool decoded = false;
        // A bounded number of packets: a broken file cannot keep us reading.
        for (int packets = 0; !decoded && packets < 2000; ++packets)
        {
            // Packets of other streams are dropped but still count towards the 2000.
            const bool more = av_read_frame(format.get(), packet.get()) >= 0;
            if (more && packet->stream_index != index)
            {
                av_packet_unref(packet.get());
                continue;
            }
            // At the end of the file a null packet drains the decoder, so a frame it was holding
            // back, as with reordered frames, can still come out; one last receive follows before
            // the loop ends.
            avcodec_send_packet(codec.get(), more ? packet.get() : nullptr);
            av_packet_unref(packet.get());
            decoded = avcodec_receive_frame(codec.get(), frame.get()) == 0;
            if (!more)
            {
                break;
            }
        }
        if (decoded && frame->width > 0 && frame->height > 0)
        {
            const QSize size = FittedSize(QSize(frame->width, frame->height), box);
            const ffmpeg::ScalerPtr scaler(sws_getContext(
                frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                size.width(), size.height(), AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                nullptr));
            if (scaler != nullptr)
            {
                image = QImage(size, QImage::Format_RGB888);
                uint8_t* planes[] = {image.bits()};
                // Lines of a QImage are padded to four bytes: 150 pixels take 450 bytes, but a
                // line takes 452. The scaler needs the padded length, or the rows would drift
                // sideways.
                const int strides[] = {static_cast<int>(image.bytesPerLine())};
                sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                          strides);
            }
        }
    }
    return image;
}

// A path of this computer, or an "nfile" URI, which a registered provider
// opens.
HRESULT OpenSourceStream(std::u16string_view uri, IStream** stream)
{
    // More than six characters are required, so a bare "nfile:" is treated as a path.
    if (uri.size() > 6 && platform::base::EqualsAsciiNoCase(uri.substr(0, 6), u"nfile:"))
    {
        return OpenProviderStream(uri, stream);
    }
    return platform::com::CreateStreamOnFile(std::u16string(uri).c_str(), stream);
}

IStream* Encoded(const QImage& image, LONG flags)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool png = (flags & kThumbnailAsPng) != 0;
    // A quality of 85 applies to JPEG; -1 leaves PNG at Qt's default.
    if (!image.save(&buffer, png ? "PNG" : "JPG", png ? -1 : 85))
    {
        return nullptr;
    }
    return platform::com::CreateMemoryStream(bytes.constData(),
                                             static_cast<std::size_t>(bytes.size()));
}
} // namespace

HRESULT CQYFramework::GetVersion(LONG* version)
{
    if (version == nullptr)
    {
        return E_POINTER;
    }
    *version = 0x0100;
    return S_OK;
}

HRESULT CQYFramework::OpenUriAs(LONG, BSTR uri, BSTR openFormat, VARIANT* uriAccess)
{
    if (uriAccess == nullptr)
    {
        return E_POINTER;
    }
    // Done before the arguments are checked, so the caller gets an empty variant even when the
    // call fails.
    platform::com::VariantInit(uriAccess);
    if (platform::com::BstrView(uri).empty() || platform::com::BstrView(openFormat).empty())
    {
        return E_INVALIDARG;
    }
    return OpenUriAccessor(platform::com::BstrView(uri), platform::com::BstrView(openFormat),
                           uriAccess);
}

// On success the caller owns the reference in picture, and code tells which source made it; on
// failure code is not written. A picture that cannot be decoded still goes on to the cover and the
// video frame, while a document that gives no image fails at once.
HRESULT MakeThumbnail(IStream* source, LONG size, LONG flags, LONG* code, IStream** picture)
{
    if (source == nullptr || code == nullptr || picture == nullptr || size <= 0)
    {
        return E_INVALIDARG;
    }
    *picture = nullptr;
    try
    {
        QImage image;
        LONG from = 0;
        // A document is only ever the document plug-in's to render.
        if (const std::string name = StreamName(source); IsDocumentName(name))
        {
            image = DocumentThumbnail(source, name, size);
            from = kThumbnailFromDocument;
        }
        else if (IsPicture(source))
        {
            image = DecodeFitted(WholeOf(source), size);
            from = kThumbnailFromPicture;
        }
        if (image.isNull() && from != kThumbnailFromDocument)
        {
            image = CoverOf(source, size);
            // Overwritten by each attempt, so the value left at the end belongs to the attempt
            // that gave the image.
            from = kThumbnailFromCover;
        }
        if (image.isNull() && from != kThumbnailFromDocument)
        {
            image = FirstFrameOf(source, size);
            from = kThumbnailFromVideo;
        }
        if (image.isNull())
        {
            return E_FAIL;
        }
        *picture = Encoded(image, flags);
        if (*picture == nullptr)
        {
            return E_FAIL;
        }
        *code = from;
        return S_OK;
    }
    catch (const std::exception&)
    {
        // Standard exceptions, such as running out of memory, end here, because they must not
        // cross a COM call.
        return E_FAIL;
    }
}

HRESULT CQYThumbnailService::GetThumbnail(BSTR uri, LONG, LONG size, LONG flags, LONG* code,
                                          IStream** picture)
{
    if (code == nullptr || picture == nullptr)
    {
        return E_POINTER;
    }
    *picture = nullptr;
    const std::u16string_view text = platform::com::BstrView(uri);
    if (text.empty())
    {
        return E_INVALIDARG;
    }
    IStream* source = nullptr;
    HRESULT hr = OpenSourceStream(text, &source);
    if (FAILED(hr))
    {
        return hr;
    }
    hr = MakeThumbnail(source, size, flags, code, picture);
    // Drops the reference taken at opening whatever the outcome; MakeThumbnail turns standard
    // exceptions into a result, so they do not skip this line.
    source->Release();
    return hr;
}
} // namespace HalMetaData
