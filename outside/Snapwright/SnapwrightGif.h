#pragma once

// GIFs, which Qt reads but does not write, written through giflib: the
// picture is reduced to a palette of at most 256 colours (Qt's dithering),
// and what was transparent is laid on white.

#include <QByteArray>
#include <QImage>

namespace Snapwright
{
// The picture as a GIF file; empty when it cannot be written.
QByteArray GifOf(const QImage& image);
} // namespace Snapwright
