/*
 * Turns picture files, resource data, raw pixels and bitmap pairs into handles in the shared
 * drawing-object table, and reads those handles back for drawing, icon queries and the display
 * cursor. The load calls funnel into LoadImageW, which decodes a picture and wraps it as an icon
 * or a bitmap object, or hands out a built-in cursor. An icon object holds either a picture with a
 * hotspot or only a cursor shape, so code that needs pixels must check for the shape kind first.
 * Built-in cursors are created once under a lock and marked as stock, which keeps DestroyIcon from
 * removing them.
 */
#include "platform/ui/image.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/module/resource_file.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/image_internal.h"
#include "platform/ui/metrics.h"

#include <QPixmap>
#include <array>
#include <cstring>
#include <mutex>

namespace platform::ui
{
namespace detail
{
namespace
{
// Icons and cursors share the drawing objects' handle space.
constexpr DWORD kIconObject = 0x100;

// Either a picture (image and hotspot) or a system cursor (shape only, image left null). The
// systemCursor flag tells which half is meaningful.
struct IconObject : GdiObject
{
    IconObject() : GdiObject(kIconObject) {}
    QImage image; // premultiplied alpha
    bool cursor = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool systemCursor = false;
    QPoint hotspot;
};

// The dynamic cast gives null for a handle that names another kind of object, such as a bitmap, so
// callers need one null check for both cases.
std::shared_ptr<IconObject> FindIcon(HICON icon)
{
    return std::dynamic_pointer_cast<IconObject>(FindObject(reinterpret_cast<HGDIOBJ>(icon)));
}

// A null image gives a null handle, so callers can pass on a failed conversion unchecked. The
// hotspot stays at 0,0 until the caller sets it.
HICON AddIcon(QImage image, bool cursor)
{
    if (image.isNull())
    {
        return nullptr;
    }
    auto icon = std::make_shared<IconObject>();
    icon->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    icon->cursor = cursor;
    return reinterpret_cast<HICON>(AddObject(icon));
}

QImage Decode(std::span<const BYTE> bytes, QSize wanted)
{
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size())))
    {
        return {};
    }
    // A size with either side zero or negative counts as empty and keeps the picture's own size.
    // Otherwise the proportions are not kept: a 64 by 32 picture wanted as 32 by 32 is squeezed to
    // half its width.
    if (!wanted.isEmpty() && image.size() != wanted)
    {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// With LR_LOADFROMFILE the name is a path and the module is ignored; otherwise the name must be a
// number looked up in the module. Every failure comes back as a null image, which LoadImageW turns
// into an error.
QImage LoadPicture(HANDLE module, LPCWSTR name, QSize wanted, UINT flags)
{
    if (flags & LR_LOADFROMFILE)
    {
        if (!name || IS_INTRESOURCE(name))
        {
            return {};
        }
        QImage image(QString::fromUtf16(name));
        if (!image.isNull() && !wanted.isEmpty() && image.size() != wanted)
        {
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return image;
    }
    if (!IS_INTRESOURCE(name))
    {
        return {};
    }
    auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    auto data =
        platform::module::FindResourceData(module, platform::module::RESOURCE_TYPE_IMAGE, id);
    return data ? Decode(*data, wanted) : QImage();
}

HCURSOR SystemCursor(LPCWSTR name)
{
    struct Known
    {
        UINT id;
        Qt::CursorShape shape;
    };
    static constexpr std::array kCursors{
        Known{32512, Qt::ArrowCursor},        Known{32513, Qt::IBeamCursor},
        Known{32514, Qt::WaitCursor},         Known{32515, Qt::CrossCursor},
        Known{32642, Qt::SizeFDiagCursor},    Known{32643, Qt::SizeBDiagCursor},
        Known{32644, Qt::SizeHorCursor},      Known{32645, Qt::SizeVerCursor},
        Known{32646, Qt::SizeAllCursor},      Known{32648, Qt::ForbiddenCursor},
        Known{32649, Qt::PointingHandCursor}, Known{32650, Qt::BusyCursor},
        Known{32651, Qt::WhatsThisCursor}};
    static std::mutex lock;
    static std::array<HCURSOR, kCursors.size()> made{};
    auto id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    for (std::size_t i = 0; i < kCursors.size(); ++i)
    {
        if (kCursors[i].id != id)
        {
            continue;
        }
        // The lock covers both the test and the creation, so two threads asking for the same
        // cursor at once get one handle.
        std::lock_guard guard(lock);
        if (!made[i])
        {
            auto cursor = std::make_shared<IconObject>();
            cursor->cursor = true;
            cursor->systemCursor = true;
            cursor->shape = kCursors[i].shape;
            // DestroyIcon leaves stock objects in the table, so the handle cached in made stays
            // valid for later callers.
            cursor->stock = true;
            made[i] = reinterpret_cast<HCURSOR>(AddObject(cursor));
        }
        return made[i];
    }
    return nullptr;
}
} // namespace

QImage IconImage(HICON icon)
{
    auto object = FindIcon(icon);
    return object ? object->image : QImage();
}

// Leaves out untouched when it returns false.
bool ToQCursor(HCURSOR cursor, QCursor& out)
{
    auto object = FindIcon(cursor);
    if (!object)
    {
        return false;
    }
    if (object->systemCursor)
    {
        out = QCursor(object->shape);
    }
    else
    {
        out = QCursor(QPixmap::fromImage(object->image), object->hotspot.x(), object->hotspot.y());
    }
    return true;
}
} // namespace detail

using namespace detail;

HANDLE LoadImageW(HANDLE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags)
{
    // A numbered cursor without a module means a built-in one. It returns before any picture is
    // loaded, so size and flags have no effect on it.
    if (type == IMAGE_CURSOR && !module && IS_INTRESOURCE(name))
    {
        return SystemCursor(name);
    }
    // Just the sides given as zero are replaced: 0 by 48 becomes SM_CXICON by 48.
    if (type == IMAGE_ICON && (flags & LR_DEFAULTSIZE))
    {
        cx = cx ? cx : GetSystemMetrics(SM_CXICON);
        cy = cy ? cy : GetSystemMetrics(SM_CYICON);
    }
    QImage image = LoadPicture(module, name, QSize(cx, cy), flags);
    if (image.isNull())
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (type == IMAGE_ICON || type == IMAGE_CURSOR)
    {
        return AddIcon(image, type == IMAGE_CURSOR);
    }
    auto bitmap = std::make_shared<BitmapObject>();
    // A section keeps its alpha channel, unlike the device bitmap below; CreateIconIndirect and
    // GetIconInfo rely on the section flag to tell the two apart.
    if (flags & LR_CREATEDIBSECTION)
    {
        bitmap->image = image.convertToFormat(QImage::Format_ARGB32);
        bitmap->section = true;
    }
    else
    {
        // A device bitmap has no alpha: transparent pixels show over white.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        bitmap->image = opaque;
    }
    return AddObject(bitmap);
}

HBITMAP LoadBitmapW(HANDLE module, LPCWSTR name)
{
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIconW(HANDLE module, LPCWSTR name)
{
    return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HCURSOR LoadCursorW(HANDLE module, LPCWSTR name)
{
    return static_cast<HCURSOR>(LoadImageW(module, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
}

// Expects width times height tightly packed pixels with straight alpha; AddIcon does the
// premultiplying.
HICON CreateIconFromPixels(int width, int height, const DWORD* pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
    {
        return nullptr;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
    {
        // Rows are copied one at a time to their own scan lines. Widening y before the
        // multiplication keeps the offset of a large picture from overflowing int.
        std::memcpy(image.scanLine(y), pixels + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width) * 4);
    }
    return AddIcon(image, false);
}

// The color bitmap is required and the mask optional. Pixels are copied, so the caller still owns
// both bitmaps afterwards.
HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info)
    {
        return nullptr;
    }
    auto color = Find<BitmapObject>(info->hbmColor);
    if (!color)
    {
        return nullptr;
    }
    QImage image = color->image.convertToFormat(QImage::Format_ARGB32);
    if (auto mask = Find<BitmapObject>(info->hbmMask))
    {
        // A set mask bit leaves the pixel transparent.
        for (int y = 0; y < image.height() && y < mask->image.height(); ++y)
        {
            // The writable scanLine detaches the image from the color bitmap, whose own pixels
            // stay as they were.
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* bits = reinterpret_cast<const QRgb*>(mask->image.constScanLine(y));
            for (int x = 0; x < image.width() && x < mask->image.width(); ++x)
            {
                // The top byte is ignored, so opaque black, 0xFF000000, counts as a clear mask
                // bit.
                if ((bits[x] & 0xFFFFFF) != 0)
                {
                    row[x] = 0;
                }
                else if (!color->section)
                {
                    // A color bitmap that is not a section has no alpha of its own, so its
                    // unmasked pixels are forced opaque; a section's pixels keep theirs.
                    row[x] |= 0xFF000000;
                }
            }
        }
    }
    else if (!color->section)
    {
        // The detour through RGB32 drops the alpha and sets it to fully opaque on the way back.
        image = image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    }
    HICON icon = AddIcon(image, !info->fIcon);
    if (auto object = FindIcon(icon))
    {
        object->hotspot =
            QPoint(static_cast<int>(info->xHotspot), static_cast<int>(info->yHotspot));
    }
    return icon;
}

// A system cursor returns its own handle; a picture gets a new object that must be destroyed
// separately.
HICON CopyIcon(HICON icon)
{
    auto object = FindIcon(icon);
    if (!object)
    {
        return nullptr;
    }
    if (object->systemCursor)
    {
        return icon;
    }
    auto copy = std::make_shared<IconObject>(*object);
    copy->stock = false;
    return reinterpret_cast<HICON>(AddObject(copy));
}

// A stock object reports success but stays in the table. Cursors go the same way, since they are
// the same kind of object.
BOOL DestroyIcon(HICON icon)
{
    auto object = FindIcon(icon);
    if (!object)
    {
        return FALSE;
    }
    if (!object->stock)
    {
        RemoveObject(reinterpret_cast<HGDIOBJ>(icon));
    }
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return DestroyIcon(cursor);
}

// Builds two new bitmaps that CreateIconIndirect can take back. A system cursor has no pixels to
// give, so it fails.
BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    auto object = FindIcon(icon);
    if (!object || !info || object->systemCursor)
    {
        return FALSE;
    }
    auto color = std::make_shared<BitmapObject>();
    color->image = object->image.convertToFormat(QImage::Format_ARGB32);
    color->section = true;
    auto mask = std::make_shared<BitmapObject>();
    mask->image = QImage(object->image.size(), QImage::Format_RGB32);
    mask->bitsPerPixel = 1;
    for (int y = 0; y < mask->image.height(); ++y)
    {
        for (int x = 0; x < mask->image.width(); ++x)
        {
            // The mask is white just where alpha is exactly 0. A half-transparent pixel gets
            // black, and its partial alpha travels in the color section.
            mask->image.setPixel(x, y,
                                 qAlpha(object->image.pixel(x, y)) == 0 ? 0xFFFFFFFF : 0xFF000000);
        }
    }
    info->fIcon = object->cursor ? FALSE : TRUE;
    info->xHotspot = static_cast<DWORD>(object->hotspot.x());
    info->yHotspot = static_cast<DWORD>(object->hotspot.y());
    info->hbmColor = AddObject(color);
    info->hbmMask = AddObject(mask);
    return TRUE;
}

BOOL GetIconSize(HICON icon, SIZE* size)
{
    auto object = FindIcon(icon);
    if (!object || !size)
    {
        return FALSE;
    }
    *size = SIZE{object->image.width(), object->image.height()};
    return TRUE;
}

// A zero width or height takes that side from the icon: a 32 by 32 icon drawn with width 0 and
// height 16 covers 32 by 16. The step and flags arguments are ignored.
BOOL DrawIconEx(HDC handle, int x, int y, HICON icon, int width, int height, UINT,
                HBRUSH background, UINT)
{
    DeviceContext* dc = FindDc(handle);
    auto object = FindIcon(icon);
    if (!dc || !object || object->systemCursor)
    {
        return FALSE;
    }
    QSize size(width ? width : object->image.width(), height ? height : object->image.height());
    QRect area(QPoint(x, y), size);
    // The background is filled before the painter is opened, so the icon's transparent parts blend
    // over the brush.
    if (background)
    {
        RECT rect = FromQRect(area);
        FillRect(handle, &rect, background);
    }
    Target target = Resolve(*dc);
    DcPainter painter(*dc, target);
    if (painter.Ok())
    {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(area, object->image);
    }
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}
} // namespace platform::ui
