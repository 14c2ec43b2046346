/*
 * Turns a QImage into the bytes of a GIF in stages: flatten onto white, reduce to indexed colour,
 * copy the palette into giflib's map, then encode row by row. giflib hands its output to Append,
 * which collects it in one byte array. A failure at any stage that is checked gives an empty
 * array.
 */
#include "outside/Snapwright/SnapwrightGif.h"

#include <QPainter>
#include <gif_lib.h>
#include <memory>

namespace Snapwright
{
namespace
{
// giflib takes a return below count as a failed write, so the full count is returned.
int Append(GifFileType* gif, const GifByteType* bytes, int count)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
    return count;
}

struct MapRelease
{
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
} // namespace

QByteArray GifOf(const QImage& image)
{
    if (image.isNull())
    {
        return {};
    }
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    const QList<QRgb> colours = indexed.colorTable();
    if (colours.isEmpty() || colours.size() > 256)
    {
        return {};
    }
    // A colour map's size is a power of two, at least 2.
    const int bits = GifBitSize(static_cast<int>(colours.size()));
    const std::unique_ptr<ColorMapObject, MapRelease> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map)
    {
        return {};
    }
    // Pixels are stored as indexes, so the palette's order must be kept. Three colours need two
    // bits: the map then has four entries and the loop fills the first three.
    for (qsizetype i = 0; i < colours.size(); ++i)
    {
        map->Colors[i] = GifColorType{static_cast<GifByteType>(qRed(colours[i])),
                                      static_cast<GifByteType>(qGreen(colours[i])),
                                      static_cast<GifByteType>(qBlue(colours[i]))};
    }
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, &Append, &error);
    if (gif == nullptr)
    {
        return {};
    }
    bool written =
        EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map.get()) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; written && y < indexed.height(); ++y)
    {
        // giflib takes the row to write through a non-const pointer, and
        // only reads it.
        written = EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)),
                              indexed.width()) == GIF_OK;
    }
    // The close stands first in the condition so that it runs even after a failed row; it ends the
    // file and frees gif.
    written = EGifCloseFile(gif, &error) == GIF_OK && written;
    return written ? bytes : QByteArray();
}
} // namespace Snapwright
