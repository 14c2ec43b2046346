#pragma once

// Test support for code that draws windows: Qt's offscreen platform, a
// temporary CORVANA_ROOT per test program, and renders compared with
// reference pictures kept beside the tests.

#include <QImage>
#include <string>

namespace platform::ui::testing
{
// Compares a render with a reference PNG; colour channels may differ by
// channelTolerance, and up to pixelTolerance of the pixels beyond it (font
// smoothing differs a little between machines). On a mismatch the render
// is written into failureFolder as "<name>.actual.png" and the message
// says where; the result is empty when they match.
std::string CompareWithReference(const QImage& actual, const std::string& referencePath,
                                 const std::string& failureFolder, int channelTolerance = 24,
                                 double pixelTolerance = 0.002);
} // namespace platform::ui::testing
