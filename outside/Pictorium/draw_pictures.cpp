// Makes the image module (a resource file of PNG pictures by id):
//   draw_pictures <Pictorium.res>
// Every picture is drawn here from a small description, in one plain
// style: flat shapes in the suite's few colours on a transparent ground.

#include "platform/module/resource_file.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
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

// A phone seen from the front: body, screen and button.
void Phone(QPainter& p, const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    const QRectF body(w * 0.3, h * 0.06, w * 0.4, h * 0.88);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawRoundedRect(body, w * 0.06, w * 0.06);
    p.setBrush(kBlue);
    p.drawRect(QRectF(w * 0.34, h * 0.14, w * 0.32, h * 0.62));
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(w * 0.46, h * 0.8, w * 0.08, h * 0.08));
}

// A computer screen on a stand.
void Computer(QPainter& p, const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.12, w * 0.84, h * 0.58), w * 0.04, w * 0.04);
    p.drawRect(QRectF(w * 0.44, h * 0.7, w * 0.12, h * 0.12));
    p.drawRect(QRectF(w * 0.28, h * 0.82, w * 0.44, h * 0.06));
    p.setBrush(kBlue);
    p.drawRect(QRectF(w * 0.14, h * 0.18, w * 0.72, h * 0.46));
}

// A broad arrow, to the right or to the left.
void Arrow(QPainter& p, const QSizeF& size, bool toRight)
{
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    path.moveTo(w * 0.1, h * 0.38);
    path.lineTo(w * 0.6, h * 0.38);
    path.lineTo(w * 0.6, h * 0.2);
    path.lineTo(w * 0.92, h * 0.5);
    path.lineTo(w * 0.6, h * 0.8);
    path.lineTo(w * 0.6, h * 0.62);
    path.lineTo(w * 0.1, h * 0.62);
    path.closeSubpath();
    if (!toRight)
    {
        p.translate(w, 0);
        p.scale(-1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawPath(path);
}

// The program's mark: a blue rounded square with a white phone outline.
void ProgramMark(QPainter& p, const QSizeF& size)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(0, 0, w, h), w * 0.18, w * 0.18);
    p.setPen(QPen(kWhite, std::max(1.0, w * 0.08)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w * 0.34, h * 0.16, w * 0.32, h * 0.68), w * 0.06, w * 0.06);
}

// A banner: a band of the suite's blue with a lighter stripe.
void Banner(QPainter& p, const QSizeF& size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(QPointF(0, 0), size));
    p.setBrush(QColor(0x40, 0x9A, 0xE6));
    p.drawRect(QRectF(0, size.height() * 0.7, size.width(), size.height() * 0.08));
}

// The band with the maker's or the product's name on it, in white.
void Wordmark(QPainter& p, const QSizeF& size, const char* name, double height, QPointF at)
{
    Banner(p, size);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(size.height() * height));
    font.setLetterSpacing(QFont::PercentageSpacing, 110);
    p.setFont(font);
    p.setPen(kWhite);
    p.drawText(QRectF(QPointF(size.width() * at.x(), size.height() * at.y()), size),
               Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(name));
}

// The fitness device's network marks: a tick, a padlock, and four signal
// bars of which the strength class lights 4 - class (0 strongest).
void Tick(QPainter& p, const QSizeF& size, const QColor& color)
{
    p.setPen(QPen(color, size.width() * 0.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(size.width() * 0.15, size.height() * 0.55);
    path.lineTo(size.width() * 0.42, size.height() * 0.8);
    path.lineTo(size.width() * 0.88, size.height() * 0.25);
    p.drawPath(path);
}

void Padlock(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(QPen(color, w * 0.16));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(w * 0.25, h * 0.12, w * 0.5, h * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(w * 0.25, h * 0.37), QPointF(w * 0.25, h * 0.5));
    p.drawLine(QPointF(w * 0.75, h * 0.37), QPointF(w * 0.75, h * 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(w * 0.1, h * 0.48, w * 0.8, h * 0.46), w * 0.1, w * 0.1);
}

void SignalBars(QPainter& p, const QSizeF& size, int signalClass, const QColor& lit)
{
    const double bar = size.width() / 4.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i)
    {
        const double height = size.height() * (i + 1) / 4.0;
        p.setBrush(i < 4 - signalClass ? lit : QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(QRectF(i * bar + bar * 0.15, size.height() - height, bar * 0.7, height));
    }
}

// The media kinds of the main window's pages, each in the colour of its
// row: a note, a landscape, a film strip, a microphone, a person.
void Note(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(w * 0.14, h * 0.62, w * 0.3, h * 0.24));
    p.drawEllipse(QRectF(w * 0.56, h * 0.52, w * 0.3, h * 0.24));
    p.drawRect(QRectF(w * 0.36, h * 0.16, w * 0.08, h * 0.6));
    p.drawRect(QRectF(w * 0.78, h * 0.08, w * 0.08, h * 0.58));
    QPainterPath beam;
    beam.moveTo(w * 0.36, h * 0.16);
    beam.lineTo(w * 0.86, h * 0.06);
    beam.lineTo(w * 0.86, h * 0.2);
    beam.lineTo(w * 0.36, h * 0.3);
    beam.closeSubpath();
    p.drawPath(beam);
}

void Landscape(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(QPen(color, w * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w * 0.1, h * 0.18, w * 0.8, h * 0.64), w * 0.05, w * 0.05);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath hills;
    hills.moveTo(w * 0.14, h * 0.78);
    hills.lineTo(w * 0.4, h * 0.44);
    hills.lineTo(w * 0.58, h * 0.64);
    hills.lineTo(w * 0.7, h * 0.52);
    hills.lineTo(w * 0.86, h * 0.78);
    hills.closeSubpath();
    p.drawPath(hills);
    p.drawEllipse(QRectF(w * 0.62, h * 0.26, w * 0.14, h * 0.14));
}

void Film(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(w * 0.14, h * 0.12, w * 0.72, h * 0.76), w * 0.05, w * 0.05);
    p.setBrush(kWhite);
    for (int i = 0; i < 4; ++i)
    {
        const double y = h * (0.18 + 0.18 * i);
        p.drawRect(QRectF(w * 0.18, y, w * 0.08, h * 0.1));
        p.drawRect(QRectF(w * 0.74, y, w * 0.08, h * 0.1));
    }
    p.drawRect(QRectF(w * 0.32, h * 0.2, w * 0.36, h * 0.26));
    p.drawRect(QRectF(w * 0.32, h * 0.54, w * 0.36, h * 0.26));
}

void Microphone(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(w * 0.36, h * 0.08, w * 0.28, h * 0.5), w * 0.14, w * 0.14);
    p.drawRect(QRectF(w * 0.46, h * 0.7, w * 0.08, h * 0.14));
    p.drawRect(QRectF(w * 0.3, h * 0.84, w * 0.4, h * 0.06));
    p.setPen(QPen(color, w * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(w * 0.26, h * 0.3, w * 0.48, h * 0.42), 180 * 16, 180 * 16);
}

void Person(QPainter& p, const QSizeF& size, const QColor& color)
{
    const double w = size.width();
    const double h = size.height();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(w * 0.34, h * 0.1, w * 0.32, h * 0.32));
    QPainterPath body;
    body.moveTo(w * 0.16, h * 0.9);
    body.cubicTo(w * 0.16, h * 0.5, w * 0.84, h * 0.5, w * 0.84, h * 0.9);
    body.closeSubpath();
    p.drawPath(body);
}

// A storage kind's swatch in the legend, in its segment's colour.
void Swatch(QPainter& p, const QSizeF& size, const QColor& color)
{
    p.setPen(QPen(QColor(0x66, 0x66, 0x66), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 1.5, size.width() - 3, size.height() - 3), 2, 2);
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
        {101, 32, 32, &ProgramMark}, // the program
        {135, 50, 50, [](QPainter& p, const QSizeF& s) { Badge(p, s, kAmber, false); }}, // warning
        {136, 50, 50,
         [](QPainter& p, const QSizeF& s) { Badge(p, s, kBlue, true); }},        // information
        {137, 96, 96, &Computer},                                                // the PC
        {138, 96, 96, [](QPainter& p, const QSizeF& s) { Arrow(p, s, false); }}, // backup
        {139, 96, 96, [](QPainter& p, const QSizeF& s) { Arrow(p, s, true); }},  // restore
        {140, 96, 96,
         [](QPainter& p, const QSizeF& s)
         {
             // both ways: the upper arrow to the right, the lower one back
             p.save();
             p.translate(0, -s.height() * 0.18);
             Arrow(p, s, true);
             p.restore();
             p.translate(0, s.height() * 0.18);
             Arrow(p, s, false);
         }},
        {141, 96, 96, &Phone},     // the phone
        {142, 96, 96, &Magnifier}, // looking at what to sync
        {144, 96, 96, &Phone},     // the default phone
        {145, 96, 96, &Phone},
        {177, 183, 115, &Computer}, // the program update check
        {179, 167, 122, &Computer}, // no phone: the PC
        {184, 96, 26,
         [](QPainter& p, const QSizeF& s)
         { Wordmark(p, s, "CORVANA", 0.5, QPointF(0.08, 0.12)); }}, // the maker's logo
        {187, 46, 89, &Phone},                                      // no phone: the phone
        {189, 16, 16, &Magnifier},                                  // search
        {191, 16, 16, &Cross},                                      // clear the search
        {225, 45, 45, &Phone},                                      // the phone software update
        {228, 603, 190,
         [](QPainter& p, const QSizeF& s)
         { Wordmark(p, s, "CORVANA TESSALY", 0.16, QPointF(0.06, 0.25)); }}, // the about banner
    };
    static const std::vector<Picture> fitness = []
    {
        // Each network mark in the list's look and in the chosen row's (white).
        std::vector<Picture> marks{
            {210, 10, 16, [](QPainter& p, const QSizeF& s) { Tick(p, s, kBlue); }},
            {211, 10, 16, [](QPainter& p, const QSizeF& s) { Tick(p, s, kWhite); }},
            {212, 11, 16, [](QPainter& p, const QSizeF& s) { Padlock(p, s, kGrey); }},
            {213, 11, 16, [](QPainter& p, const QSizeF& s) { Padlock(p, s, kWhite); }},
            {222, 300, 160, &Computer}, // the set-up finished
            {223, 143, 95, &Phone},     // the phone syncs its workouts
            {224, 152, 95, &Computer},  // and they show on the web
        };
        for (int level = 0; level < 4; ++level)
        {
            const UINT id = 214 + 2 * static_cast<UINT>(level);
            marks.push_back({id, 17, 14, [level](QPainter& p, const QSizeF& s) {
                                 SignalBars(p, s, level, kBlue);
                             }});
            marks.push_back({id + 1, 17, 14, [level](QPainter& p, const QSizeF& s) {
                                 SignalBars(p, s, level, kWhite);
                             }});
        }
        return marks;
    }();
    // The pages' rows: the selected row's picture (even id), then the
    // other rows' (odd id), music, photos, videos, podcasts, contacts.
    static const std::vector<Picture> pages = []
    {
        using Draw = void (*)(QPainter&, const QSizeF&, const QColor&);
        const Draw kinds[] = {&Note, &Landscape, &Film, &Microphone, &Person};
        std::vector<Picture> rows;
        for (UINT i = 0; i < 5; ++i)
        {
            const Draw draw = kinds[i];
            rows.push_back(
                {146 + 2 * i, 48, 48, [draw](QPainter& p, const QSizeF& s) { draw(p, s, kBlue); }});
            rows.push_back(
                {147 + 2 * i, 48, 48, [draw](QPainter& p, const QSizeF& s) { draw(p, s, kGrey); }});
        }
        return rows;
    }();
    // The storage legend: music, videos, free, photos, podcasts, other.
    static const std::vector<Picture> legend = []
    {
        const QColor colours[] = {QColor(0x57, 0xA4, 0xD9), QColor(0x72, 0xD6, 0x54),
                                  QColor(0xFF, 0xFF, 0xFF), QColor(0xFE, 0x87, 0x54),
                                  QColor(0xEC, 0xD8, 0x29), QColor(0xCE, 0xCE, 0xCE)};
        std::vector<Picture> swatches;
        for (UINT i = 0; i < 6; ++i)
        {
            const QColor colour = colours[i];
            swatches.push_back({156 + i, 16, 16,
                                [colour](QPainter& p, const QSizeF& s) { Swatch(p, s, colour); }});
        }
        return swatches;
    }();
    static const std::vector<Picture> all = [&]
    {
        std::vector<Picture> joined = pictures;
        joined.insert(joined.end(), legend.begin(), legend.end());
        joined.insert(joined.end(), fitness.begin(), fitness.end());
        joined.insert(joined.end(), pages.begin(), pages.end());
        return joined;
    }();
    return all;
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
    // The names on the logo and the banner are drawn in a font of the system's.
    QGuiApplication application(argc, argv);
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
