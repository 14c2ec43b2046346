#include "outside/Snapwright/Snapwright.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <QImage>
#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
class SnapwrightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(m_picture.string()), "PNG"));
    }

    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_picture = m_root.Root() / "red.png";
};

TEST_F(SnapwrightTest, ALoadedPictureIsMeasuredAndScaled)
{
    const INT64 handle = NSnapwright_Create(0, 0, 0, 0);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(
        NSnapwright_SetFile(handle, nullptr, platform::fs::WideFromPath(m_picture).c_str(), 0), 0);
    INT width = 0;
    INT height = 0;
    ASSERT_EQ(NSnapwright_GetResolution(handle, &width, &height, 0), 0);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 20);
    WCHAR type[64] = {};
    EXPECT_EQ(NSnapwright_GetImageType(handle, type, 0), 1);
    EXPECT_EQ(std::u16string(type), u"image/png");
    IStream* thumbnail = NSnapwright_GetThumbnail(handle, 10, 10, 0);
    ASSERT_NE(thumbnail, nullptr);
    thumbnail->Release();
    NSnapwright_Destroy(handle);
}

// A destroyed handle, one never given out and null are refused by every
// call, and a live picture beside them still answers.
TEST_F(SnapwrightTest, StaleAndForeignHandlesAreRefused)
{
    const std::u16string path = platform::fs::WideFromPath(m_picture);
    const INT64 live = NSnapwright_Create(0, 0, 0, 0);
    const INT64 gone = NSnapwright_Create(0, 0, 0, 0);
    ASSERT_EQ(NSnapwright_SetFile(gone, nullptr, path.c_str(), 0), 0);
    NSnapwright_Destroy(gone);
    const INT64 later = NSnapwright_Create(0, 0, 0, 0);
    EXPECT_NE(later, gone) << "a handle is never given out twice";
    NSnapwright_Destroy(later);
    ASSERT_EQ(NSnapwright_SetFile(live, nullptr, path.c_str(), 0), 0);

    const std::u16string output = platform::fs::WideFromPath(m_root.Root() / "out.jpg");
    for (const INT64 handle : {gone, later, INT64{0}, live + 1, INT64{0x7FFF0000}})
    {
        SCOPED_TRACE(handle);
        INT width = 7;
        INT height = 7;
        INT depth = 7;
        WCHAR type[64] = {u'x'};
        EXPECT_EQ(NSnapwright_SetFile(handle, nullptr, path.c_str(), 0), -1);
        EXPECT_EQ(NSnapwright_GetResolution(handle, &width, &height, 0), -1);
        EXPECT_EQ(NSnapwright_GetColorDepth(handle, &depth, 0), -1);
        EXPECT_EQ(NSnapwright_GetImageType(handle, type, 0), 0);
        EXPECT_EQ(NSnapwright_ResizeImage(handle, 10, 10, output.c_str(), 0), -1);
        EXPECT_EQ(NSnapwright_GetThumbnail(handle, 10, 10, 0), nullptr);
        NSnapwright_Destroy(handle);
        EXPECT_EQ(width + height + depth, 21);
        EXPECT_EQ(type[0], u'x');
    }
    EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "out.jpg"));
    INT depth = 0;
    EXPECT_EQ(NSnapwright_GetColorDepth(live, &depth, 0), 0);
    EXPECT_EQ(depth, 32);
    NSnapwright_Destroy(live);
}
} // namespace
