/*
 * Lets a test program draw without a display and judges its renders against stored pictures. A
 * global test environment, registered during static initialisation, picks Qt's offscreen platform
 * and a temporary root before the tests run, and releases the root after them.
 * CompareWithReference returns an empty text for a match, else a message and a saved render.
 */
#include "platform/ui/testing/offscreen.h"

#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

// Qt and fontconfig keep caches for the life of the process; they are not
// leaks of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:"
           "libglib\nleak:libdbus\n"
           "leak:libfreetype\n";
}

namespace platform::ui::testing
{
namespace
{
class OffscreenEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_root = std::make_unique<corvana::testing::ScopedRoot>();
        std::filesystem::path runtime = m_root->Root() / "runtime";
        std::filesystem::create_directories(runtime);
        // A runtime folder has to be its owner's alone; Qt checks the permissions of
        // XDG_RUNTIME_DIR.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<corvana::testing::ScopedRoot> m_root;
};

// The initialiser is what counts, as nothing reads the pointer. GoogleTest owns the environment
// and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);
} // namespace

std::string CompareWithReference(const QImage& actualImage, const std::string& referencePath,
                                 const std::string& failureFolder, int channelTolerance,
                                 double pixelTolerance)
{
    // Both pictures are brought to 32 bits a pixel, so that their scan lines can be read as QRgb.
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
        // Has to come before the pixel loop, which uses the render's bounds for both pictures.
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
                    // The channel that differs most decides: with a tolerance of 24, differences
                    // of 10, 30 and 0 count the pixel as off, while 24 passes.
                    int d = std::max({std::abs(qRed(a[x]) - qRed(r[x])),
                                      std::abs(qGreen(a[x]) - qGreen(r[x])),
                                      std::abs(qBlue(a[x]) - qBlue(r[x]))});
                    off += d > channelTolerance;
                }
            }
            // At 100 by 50 pixels and a tolerance of 0.002, 10 pixels may be off; 11 fail.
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
        // Clears the render an earlier failed run may have left.
        std::filesystem::remove(actualPath);
        return {};
    }
    std::filesystem::create_directories(failureFolder);
    actual.save(QString::fromStdString(actualPath), "PNG");
    problem << "; the render is in " << actualPath;
    return problem.str();
}
} // namespace platform::ui::testing
