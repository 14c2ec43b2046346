/*
 * Gives out numeric handles for pictures kept in one shared table, and loads, measures, scales and
 * encodes those pictures through Qt. A handle starts empty: NSnapwright_SetFile must succeed
 * before the size, depth, type, resize and thumbnail calls answer. Those calls go through Loaded,
 * which keeps the picture held while they work on it. Encoded pictures go back as memory streams
 * or into a file. NSnapwright_CreateStreamByType stands apart: it converts a stream and uses no
 * handle.
 */
#include "outside/Snapwright/Snapwright.h"

#include "outside/Snapwright/SnapwrightGif.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace
{
using platform::logging::GuardExport;

struct CPicture
{
    std::mutex& CallLock() { return lock; }

    std::mutex lock;
    QImage image;
    QByteArray format; // as Qt names it: "jpeg", "png", ...
};

platform::base::HandleTable<std::uint64_t, CPicture>& Pictures()
{
    static platform::base::HandleTable<std::uint64_t, CPicture> table(0x5A000);
    return table;
}

// Finds the entry whether or not a picture is loaded in it. The result is empty for an unknown
// handle, so callers must test it.
platform::base::HeldCall<CPicture> PictureOf(INT64 handle)
{
    return Pictures().Call(static_cast<std::uint64_t>(handle));
}

// The picture of a handle that has one loaded, held for the call; empty otherwise.
platform::base::HeldCall<CPicture> Loaded(INT64 handle)
{
    platform::base::HeldCall<CPicture> picture = PictureOf(handle);
    // The image is tested while the picture is already held, so a load on another thread cannot
    // change it between this test and the caller's use.
    return picture && !picture->image.isNull() ? std::move(picture)
                                               : platform::base::HeldCall<CPicture>();
}

// Encodes in memory and wraps the finished bytes in a stream; null when Qt cannot write the
// format. The 90 is Qt's quality setting, on a scale of 0 to 100.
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

// The picture of the stream written as the type of the extension; null
// when the stream holds none.
IStream* StreamByType(IStream* stream, const WCHAR* type)
{
    if (stream == nullptr || type == nullptr)
    {
        return nullptr;
    }
    QByteArray bytes;
    char chunk[16384];
    ULONG read = 0;
    // The caller may have left the position anywhere, for instance at the end after writing, so
    // reading starts from the beginning.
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
    if (EqualsAsciiNoCase(type, u".gif"))
    {
        const QByteArray gif = Snapwright::GifOf(image);
        return gif.isEmpty() ? nullptr
                             : platform::com::CreateMemoryStream(
                                   gif.constData(), static_cast<std::size_t>(gif.size()));
    }
    // Without Qt's TIFF plug-in a TIFF is written as a PNG.
    const bool tiff =
        EqualsAsciiNoCase(type, u".tif") && QImageWriter::supportedImageFormats().contains("tiff");
    // Matching ignores ASCII case, so ".JPG" gives JPEG, while ".webp" matches nothing and ends at
    // PNG.
    const char* format = EqualsAsciiNoCase(type, u".bmp")   ? "BMP"
                         : EqualsAsciiNoCase(type, u".jpg") ? "JPEG"
                         : tiff                             ? "TIFF"
                                                            : "PNG";
    return Encoded(image, format);
}
} // namespace

CORVANA_EXPORT INT64 NSnapwright_Create(INT, INT, INT, INT)
{
    return GuardExport(
        "NSnapwright_Create", INT64{0},
        [] { return static_cast<INT64>(Pictures().Add(std::make_shared<CPicture>())); });
}

CORVANA_EXPORT void NSnapwright_Destroy(INT64 handle)
{
    GuardExport("NSnapwright_Destroy",
                [&] { Pictures().Take(static_cast<std::uint64_t>(handle)); });
}

// Uses PictureOf, not Loaded, because the handle may still be empty here. A second load replaces
// the first, and a failed read leaves the handle empty even if it held a picture before.
CORVANA_EXPORT INT NSnapwright_SetFile(INT64 handle, const void*, const WCHAR* path, INT)
{
    return GuardExport("NSnapwright_SetFile", -1,
                       [&]
                       {
                           const auto picture = PictureOf(handle);
                           if (!picture || path == nullptr || path[0] == 0)
                           {
                               return -1;
                           }
                           QImageReader reader(QtPath(path));
                           // The format is asked for before read(), since afterwards the reader
                           // may have no image left to tell it from.
                           picture->format = reader.format();
                           picture->image = reader.read();
                           return picture->image.isNull() ? -1 : 0;
                       });
}

CORVANA_EXPORT INT NSnapwright_GetResolution(INT64 handle, INT* width, INT* height, INT)
{
    return GuardExport("NSnapwright_GetResolution", -1,
                       [&]
                       {
                           const auto picture = Loaded(handle);
                           if (!picture || width == nullptr || height == nullptr)
                           {
                               return -1;
                           }
                           *width = picture->image.width();
                           *height = picture->image.height();
                           return 0;
                       });
}

// Reports the bits per pixel of the image as Qt decoded it, which can differ from the file: an
// opaque 24-bit PNG is held at 32.
CORVANA_EXPORT INT NSnapwright_GetColorDepth(INT64 handle, INT* depth, INT)
{
    return GuardExport("NSnapwright_GetColorDepth", -1,
                       [&]
                       {
                           const auto picture = Loaded(handle);
                           if (!picture || depth == nullptr)
                           {
                               return -1;
                           }
                           *depth = picture->image.depth();
                           return 0;
                       });
}

CORVANA_EXPORT INT NSnapwright_GetImageType(INT64 handle, WCHAR* buffer, INT)
{
    return GuardExport(
        "NSnapwright_GetImageType", 0,
        [&]
        {
            const auto picture = Loaded(handle);
            if (!picture || buffer == nullptr || picture->format.isEmpty())
            {
                return 0;
            }
            const std::string type = "image/" + picture->format.toStdString();
            // Success is 1 here, unlike the neighbouring calls, where it is 0. The buffer must
            // have room for 64 units whatever the caller passes as the last argument; "png"
            // becomes "image/png".
            return platform::base::CopyWhole(buffer, 64, platform::base::Utf8ToUtf16(type)) ? 1 : 0;
        });
}

CORVANA_EXPORT INT NSnapwright_ResizeImage(INT64 handle, INT width, INT height, const WCHAR* output,
                                           INT)
{
    return GuardExport(
        "NSnapwright_ResizeImage", -1,
        [&]
        {
            const auto picture = Loaded(handle);
            if (!picture || width <= 0 || height <= 0 || output == nullptr || output[0] == 0)
            {
                return -1;
            }
            // This also enlarges: a 40 by 20 picture asked into 100 by 100 becomes 100 by 50.
            const QImage scaled =
                picture->image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The JPEG is finished in memory first, so a failed encode returns before the output
            // path is touched.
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
        });
}

CORVANA_EXPORT IStream* NSnapwright_GetThumbnail(INT64 handle, INT width, INT height, INT)
{
    return GuardExport("NSnapwright_GetThumbnail", static_cast<IStream*>(nullptr),
                       [&]() -> IStream*
                       {
                           const auto picture = Loaded(handle);
                           if (!picture || width <= 0 || height <= 0)
                           {
                               return nullptr;
                           }
                           // QImage shares its pixels until a copy changes, so this is cheap, and
                           // scaling leaves the handle's own picture at full size.
                           QImage image = picture->image;
                           // One side over the box is enough to scale: 40 by 20 into 10 by 10
                           // gives 10 by 5, while 8 by 4 stays as it is.
                           if (image.width() > width || image.height() > height)
                           {
                               image = image.scaled(width, height, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation);
                           }
                           // The choice goes by the pixel format, so an image with an alpha
                           // channel becomes a PNG even if its pixels are all opaque.
                           return Encoded(image, image.hasAlphaChannel() ? "PNG" : "JPEG");
                       });
}

// The source stream is read but not released, so the caller still has its own reference to give
// up.
CORVANA_EXPORT IStream* NSnapwright_CreateStreamByType(IStream* stream, const WCHAR* type)
{
    return GuardExport("NSnapwright_CreateStreamByType", static_cast<IStream*>(nullptr),
                       [&] { return StreamByType(stream, type); });
}
