/*
 * Drives the exported functions with small pictures made on the spot: one test loads, measures and
 * scales, one checks that dead or unknown handles are refused without side effects, and one
 * converts a picture to several types and decodes the results again. The fixture saves a red PNG
 * under a scoped root directory before each test.
 */
#include "outside/Snapwright/Snapwright.h"
#include "platform/com/stream_objects.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <QBuffer>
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
    // Built from m_root, so it has to be declared after it: members are initialised in the order
    // of their declaration.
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
    // The 40 by 20 picture is larger than the box, so this takes the scaling path.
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
    // The handle is loaded before it is destroyed, so the later refusals come from its destruction
    // and not from an empty picture.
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
        // Marker values: a refused call must not write to its outputs, so the three sevens still
        // add up to 21 below and type still starts with 'x'.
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
    // The file was saved from an RGB32 image, and Qt reads it back at 32 bits per pixel.
    EXPECT_EQ(depth, 32);
    NSnapwright_Destroy(live);
}

// Each type is written as a file of its own type, known by its first bytes,
// that reads back as the picture (a GIF with at most 256 colours).
TEST_F(SnapwrightTest, APictureIsWrittenAsTheTypeItIsAskedFor)
{
    QImage picture(64, 32, QImage::Format_ARGB32);
    for (int x = 0; x < picture.width(); ++x)
    {
        for (int y = 0; y < picture.height(); ++y)
        {
            // The right half is blue with alpha 0: if a writer merely dropped the transparency,
            // blue would show where the GIF case expects white.
            picture.setPixelColor(x, y, x < 32 ? QColor(Qt::red) : QColor(0, 0, 255, 0));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    // The TIFF mark is given with its length because a plain literal would end at its zero byte.
    // The ".tif" row expects a real TIFF, so it needs Qt's TIFF plug-in.
    const struct
    {
        const char16_t* type;
        std::string magic;
        int rightAlpha; // the transparent part as the type keeps it; -1: not looked at
        QColor right;
    } cases[] = {
        {u".gif", "GIF8", 255, Qt::white}, {u".tif", std::string("II*\0", 4), 0, {}},
        {u".bmp", "BM", -1, {}},           {u".jpg", "\xFF\xD8\xFF", -1, {}},
        {u".png", "\x89PNG", 0, {}},       {u".xyz", "\x89PNG", 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type, c.type + 4));
        IStream* source = platform::com::CreateMemoryStream(png.constData(),
                                                            static_cast<std::size_t>(png.size()));
        IStream* written = NSnapwright_CreateStreamByType(source, c.type);
        // Released before the result is read, so the written stream has to stand on its own.
        source->Release();
        ASSERT_NE(written, nullptr);
        QByteArray bytes;
        char chunk[4096];
        ULONG read = 0;
        while (written->Read(chunk, sizeof(chunk), &read) == S_OK && read > 0)
        {
            bytes.append(chunk, static_cast<qsizetype>(read));
        }
        written->Release();
        EXPECT_EQ(bytes.left(static_cast<qsizetype>(c.magic.size())).toStdString(), c.magic);
        const QImage back = QImage::fromData(bytes);
        ASSERT_EQ(back.size(), picture.size());
        // Both sample points, x = 10 and x = 50, lie well away from the colour border at x = 32,
        // and the limits leave room for JPEG's losses.
        const QColor left = back.pixelColor(10, 10);
        EXPECT_TRUE(left.red() > 240 && left.green() < 16 && left.blue() < 16)
            << left.name().toStdString();
        if (c.rightAlpha == 255)
        {
            EXPECT_EQ(back.pixelColor(50, 10), c.right);
        }
        else if (c.rightAlpha == 0)
        {
            EXPECT_EQ(back.pixelColor(50, 10).alpha(), 0);
        }
    }
}
} // namespace
