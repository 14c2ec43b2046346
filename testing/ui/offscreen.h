#pragma once

// Test support for code that draws windows: renders compared with reference
// pictures kept beside the tests. (The offscreen platform itself comes with
// corvana_test's OFFSCREEN flag.)

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace corvana::testing
{
// Compares a render with a reference PNG; colour channels may differ by
// channelTolerance, and up to pixelTolerance of the pixels beyond it (font
// smoothing differs a little between machines). On a mismatch the render
// is written into failureFolder as "<name>.actual.png" and the message
// says where; the result is empty when they match.
inline std::string CompareWithReference(const QImage& actualImage, const std::string& referencePath,
                                        const std::string& failureFolder, int channelTolerance = 24,
                                        double pixelTolerance = 0.002)
{
    QImage actual = actualImage.convertToFormat(QImage::Format_RGB32);
    std::filesystem::path name = std::filesystem::path(referencePath).stem();
    std::string actualPath = (std::filesystem::path(failureFolder) / name).string() + ".actual.png";
    QImage reference(QString::fromStdString(referencePath));
    std::ostringstream problem;
    if (reference.isNull())
    {
        problem << "no reference picture " << referencePath;
    }
    else
    {
        reference = reference.convertToFormat(QImage::Format_RGB32);
        if (reference.size() != actual.size())
        {
            problem << "size " << actual.width() << "x" << actual.height()
                    << " differs from the reference's " << reference.width() << "x"
                    << reference.height();
        }
        else
        {
            long long off = 0;
            for (int y = 0; y < actual.height(); ++y)
            {
                const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
                const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
                for (int x = 0; x < actual.width(); ++x)
                {
                    int d = std::max({std::abs(qRed(a[x]) - qRed(r[x])),
                                      std::abs(qGreen(a[x]) - qGreen(r[x])),
                                      std::abs(qBlue(a[x]) - qBlue(r[x]))});
                    off += d > channelTolerance;
                }
            }
            double share =
                static_cast<double>(off) / (static_cast<double>(actual.width()) * actual.height());
            if (share > pixelTolerance)
            {
                problem << off << " pixels differ from the reference";
            }
        }
    }
    if (problem.str().empty())
    {
        std::filesystem::remove(actualPath);
        return {};
    }
    std::filesystem::create_directories(failureFolder);
    actual.save(QString::fromStdString(actualPath), "PNG");
    problem << "; the render is in " << actualPath;
    return problem.str();
}
} // namespace corvana::testing
