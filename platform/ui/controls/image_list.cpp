/*
 * Keeps lists of equally sized images and draws them onto device contexts. A list lives in the
 * same object table as the GDI objects, and its handle is looked up there on each call. Bitmaps
 * and icons are first given the right transparency, then cut into tiles of the list's size and
 * stored with premultiplied alpha. Drawing blends one tile over the target.
 */
#include "platform/ui/controls/image_list.h"

#include "platform/ui/dc_internal.h"
#include "platform/ui/image.h"
#include "platform/ui/image_internal.h"

#include <QPainter>

namespace platform::ui
{
namespace
{
constexpr DWORD kImageListObject = 0x101;

struct ImageListObject : detail::GdiObject
{
    ImageListObject() : GdiObject(kImageListObject) {}
    QSize size;
    std::vector<QImage> images; // premultiplied alpha
};

std::shared_ptr<ImageListObject> Find(HIMAGELIST list)
{
    // The table holds other kinds of objects too; the cast gives null for a handle that isn't an
    // image list.
    return std::dynamic_pointer_cast<ImageListObject>(
        detail::FindObject(reinterpret_cast<HGDIOBJ>(list)));
}

int Append(ImageListObject& list, const QImage& strip)
{
    if (strip.isNull() || list.size.isEmpty())
    {
        return -1;
    }
    int first = static_cast<int>(list.images.size());
    // A strip of 100 pixels with tiles of 32 gives 3 images, and the last 4 pixels are dropped. A
    // strip narrower than one tile still gives one image.
    int count = std::max(1, strip.width() / list.size.width());
    for (int i = 0; i < count; ++i)
    {
        list.images.push_back(strip.copy(QRect(QPoint(i * list.size.width(), 0), list.size))
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // The index of the first new image; the others of the strip follow it directly.
    return first;
}
} // namespace

// Only the size is used; the flags and the two counts have no effect, and the list grows as images
// are added.
HIMAGELIST ImageList_Create(int width, int height, UINT, int, int)
{
    if (width <= 0 || height <= 0)
    {
        return nullptr;
    }
    auto list = std::make_shared<ImageListObject>();
    list->size = QSize(width, height);
    return reinterpret_cast<HIMAGELIST>(detail::AddObject(list));
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (!Find(list))
    {
        return FALSE;
    }
    detail::RemoveObject(reinterpret_cast<HGDIOBJ>(list));
    return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask)
{
    auto list = Find(handle);
    auto bitmap = detail::Find<detail::BitmapObject>(image);
    if (!list || !bitmap)
    {
        return -1;
    }
    QImage strip = bitmap->image.convertToFormat(QImage::Format_ARGB32);
    if (auto maskBitmap = detail::Find<detail::BitmapObject>(mask))
    {
        for (int y = 0; y < strip.height() && y < maskBitmap->image.height(); ++y)
        {
            auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
            const auto* bits = reinterpret_cast<const QRgb*>(maskBitmap->image.constScanLine(y));
            for (int x = 0; x < strip.width() && x < maskBitmap->image.width(); ++x)
            {
                // A mask pixel that isn't black makes the image pixel fully transparent, and a
                // black one makes it opaque whatever its alpha was. Pixels beyond a smaller mask
                // keep their alpha.
                row[x] = (bits[x] & 0xFFFFFF) ? 0 : (row[x] | 0xFF000000);
            }
        }
    }
    else if (!bitmap->section)
    {
        // The way through RGB32 drops the alpha channel, so the image becomes opaque. A section
        // bitmap skips this and keeps its own alpha.
        strip = bitmap->image.convertToFormat(QImage::Format_RGB32)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    return Append(*list, strip);
}

int ImageList_AddIcon(HIMAGELIST handle, HICON icon)
{
    auto list = Find(handle);
    QImage image = detail::IconImage(icon);
    if (!list || image.isNull())
    {
        return -1;
    }
    // Scaled to exactly one tile, so an icon adds one image; its proportions give way to the
    // list's.
    return Append(*list, image.scaled(list->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

int ImageList_GetImageCount(HIMAGELIST handle)
{
    auto list = Find(handle);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height)
{
    auto list = Find(handle);
    if (!list || !width || !height)
    {
        return FALSE;
    }
    *width = list->size.width();
    *height = list->size.height();
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT)
{
    auto list = Find(handle);
    detail::DeviceContext* context = detail::FindDc(dc);
    if (!list || !context || index < 0 || static_cast<std::size_t>(index) >= list->images.size())
    {
        return FALSE;
    }
    detail::Target target = detail::Resolve(*context);
    detail::DcPainter painter(*context, target);
    if (painter.Ok())
    {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawImage(QPoint(x, y), list->images[static_cast<std::size_t>(index)]);
    }
    return TRUE;
}
} // namespace platform::ui
