// Makes the image module (a resource file of PNG pictures by id):
//   draw_pictures <Pictorium.res>
// Every picture is drawn here from a small description, in one plain
// style: flat shapes in the suite's few colours on a transparent ground.

#include "platform/module/resource_file.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace
{
const QColor kBlue(0x00, 0x78, 0xD7);
const QColor kAmber(0xF2, 0xA9, 0x00);
const QColor kGrey(0x76, 0x76, 0x76);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// A round badge with a bar and a dot: "i" (dot on top) or "!" (dot below).
void Badge(QPainter& p, const QSizeF& size, const QColor& color, bool dotOnTop)
{
    QRectF disc(1, 1, size.width() - 2, size.height() - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(disc);
    const double w = size.width();
    const double h = size.height();
    p.setBrush(kWhite);
    QRectF bar(w * 0.44, dotOnTop ? h * 0.42 : h * 0.2, w * 0.12, h * 0.38);
    QRectF dot(w * 0.43, dotOnTop ? h * 0.2 : h * 0.66, w * 0.14, h * 0.14);
    p.drawRoundedRect(bar, w * 0.03, w * 0.03);
    p.drawEllipse(dot);
}

void Magnifier(QPainter& p, const QSizeF& size)
{
    p.setPen(QPen(kGrey, size.width() * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double d = size.width() * 0.56;
    p.drawEllipse(QRectF(size.width() * 0.12, size.height() * 0.12, d, d));
    p.drawLine(QPointF(size.width() * 0.6, size.height() * 0.6),
               QPointF(size.width() * 0.88, size.height() * 0.88));
}

void Cross(QPainter& p, const QSizeF& size)
{
    p.setPen(QPen(kGrey, size.width() * 0.12, Qt::SolidLine, Qt::RoundCap));
    const double a = size.width() * 0.25;
    const double b = size.width() * 0.75;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
}

struct Picture
{
    UINT id;
    int width;
    int height;
    std::function<void(QPainter&, const QSizeF&)> draw;
};

const std::vector<Picture>& Pictures()
{
    static const std::vector<Picture> pictures{
        {135, 50, 50, [](QPainter& p, const QSizeF& s) { Badge(p, s, kAmber, false); }}, // warning
        {136, 50, 50,
         [](QPainter& p, const QSizeF& s) { Badge(p, s, kBlue, true); }}, // information
        {189, 16, 16, &Magnifier},                                        // search
        {191, 16, 16, &Cross},                                            // clear the search
    };
    return pictures;
}

std::vector<BYTE> Png(const Picture& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.draw(painter, QSizeF(picture.width, picture.height));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: draw_pictures <output>\n");
        return 2;
    }
    std::vector<platform::module::ResourceEntry> entries;
    for (const Picture& picture : Pictures())
    {
        entries.push_back({platform::module::RESOURCE_TYPE_IMAGE, picture.id, Png(picture)});
    }
    if (!platform::module::WriteResourceFile(argv[1], entries))
    {
        std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
