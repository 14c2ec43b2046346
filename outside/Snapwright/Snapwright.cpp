#include "outside/Snapwright/Snapwright.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <new>
#include <string>

namespace
{
struct CPicture
{
    QImage image;
    QByteArray format; // as Qt names it: "jpeg", "png", ...
};

CPicture* PictureOf(INT64 handle)
{
    return reinterpret_cast<CPicture*>(static_cast<std::intptr_t>(handle));
}

CPicture* Loaded(INT64 handle)
{
    CPicture* picture = PictureOf(handle);
    return picture != nullptr && !picture->image.isNull() ? picture : nullptr;
}

IStream* Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, 90))
    {
        return nullptr;
    }
    return platform::com::CreateMemoryStream(bytes.constData(),
                                             static_cast<std::size_t>(bytes.size()));
}

QString QtPath(const WCHAR* path)
{
    return QString::fromStdString(platform::fs::PathFromWide(path).string());
}
} // namespace

CORVANA_EXPORT INT64 NSnapwright_Create(INT, INT, INT, INT)
{
    return static_cast<INT64>(reinterpret_cast<std::intptr_t>(new (std::nothrow) CPicture()));
}

CORVANA_EXPORT void NSnapwright_Destroy(INT64 handle)
{
    delete PictureOf(handle);
}

CORVANA_EXPORT INT NSnapwright_SetFile(INT64 handle, const void*, const WCHAR* path, INT)
{
    CPicture* picture = PictureOf(handle);
    if (picture == nullptr || path == nullptr || path[0] == 0)
    {
        return -1;
    }
    QImageReader reader(QtPath(path));
    picture->format = reader.format();
    picture->image = reader.read();
    return picture->image.isNull() ? -1 : 0;
}

CORVANA_EXPORT INT NSnapwright_GetResolution(INT64 handle, INT* width, INT* height, INT)
{
    const CPicture* picture = Loaded(handle);
    if (picture == nullptr || width == nullptr || height == nullptr)
    {
        return -1;
    }
    *width = picture->image.width();
    *height = picture->image.height();
    return 0;
}

CORVANA_EXPORT INT NSnapwright_GetColorDepth(INT64 handle, INT* depth, INT)
{
    const CPicture* picture = Loaded(handle);
    if (picture == nullptr || depth == nullptr)
    {
        return -1;
    }
    *depth = picture->image.depth();
    return 0;
}

CORVANA_EXPORT INT NSnapwright_GetImageType(INT64 handle, WCHAR* buffer, INT)
{
    const CPicture* picture = Loaded(handle);
    if (picture == nullptr || buffer == nullptr || picture->format.isEmpty())
    {
        return 0;
    }
    const std::string type = "image/" + picture->format.toStdString();
    return platform::base::CopyWhole(buffer, 64, platform::base::Utf8ToUtf16(type)) ? 1 : 0;
}

CORVANA_EXPORT INT NSnapwright_ResizeImage(INT64 handle, INT width, INT height, const WCHAR* output,
                                           INT)
{
    const CPicture* picture = Loaded(handle);
    if (picture == nullptr || width <= 0 || height <= 0 || output == nullptr || output[0] == 0)
    {
        return -1;
    }
    const QImage scaled =
        picture->image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !scaled.save(&buffer, "JPEG", 90))
    {
        return -1;
    }
    return platform::fs::WriteFileAtomically(
               platform::fs::PathFromWide(output),
               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
               ? 0
               : -1;
}

CORVANA_EXPORT IStream* NSnapwright_GetThumbnail(INT64 handle, INT width, INT height, INT)
{
    const CPicture* picture = Loaded(handle);
    if (picture == nullptr || width <= 0 || height <= 0)
    {
        return nullptr;
    }
    QImage image = picture->image;
    if (image.width() > width || image.height() > height)
    {
        image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return Encoded(image, image.hasAlphaChannel() ? "PNG" : "JPEG");
}

CORVANA_EXPORT IStream* NSnapwright_CreateStreamByType(IStream* stream, const WCHAR* type)
{
    if (stream == nullptr || type == nullptr)
    {
        return nullptr;
    }
    QByteArray bytes;
    char chunk[16384];
    ULONG read = 0;
    if (stream->Seek(0, STREAM_SEEK_SET, nullptr) != S_OK)
    {
        return nullptr;
    }
    while (stream->Read(chunk, sizeof(chunk), &read) == S_OK && read > 0)
    {
        bytes.append(chunk, static_cast<qsizetype>(read));
    }
    QImage image;
    if (!image.loadFromData(bytes))
    {
        return nullptr;
    }
    using platform::base::EqualsAsciiNoCase;
    const char* format = EqualsAsciiNoCase(type, u".bmp")   ? "BMP"
                         : EqualsAsciiNoCase(type, u".jpg") ? "JPEG"
                                                            : "PNG";
    return Encoded(image, format);
}
