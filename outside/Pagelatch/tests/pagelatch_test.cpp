// The document plug-in over documents the tests make: PDFs written with
// Qt's PDF writer (pages filled with colours, so a thumbnail shows which
// page it is), and, where LibreOffice is installed, an RTF document.

#include "outside/Pagelatch/Pagelatch.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A PDF of pages of the size (in points), each filled with its colour.
std::filesystem::path MakePdf(const std::filesystem::path& file, QSizeF points,
                              const std::vector<QColor>& pages)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    // Set before the painter begins, so that the first page already has this size.
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    // Without margins the writer's width and height span the whole page, and the colour reaches
    // its edges.
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        // The painter starts on a first page of its own; a newPage before the first colour would
        // leave that page blank.
        if (i > 0)
        {
            writer.newPage();
        }
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), pages[i]);
    }
    painter.end();
    return file;
}

// The picture a stream holds; the stream is released.
QImage Decoded(IStream* stream)
{
    QByteArray bytes;
    char chunk[4096];
    ULONG read = 0;
    // A null stream skips the loop and ends as a null image, so the tests can ask isNull() whether
    // there was a thumbnail. A read of 0 bytes marks the end even when it answers S_OK.
    while (stream != nullptr && stream->Read(chunk, sizeof(chunk), &read) == S_OK && read > 0)
    {
        bytes.append(chunk, static_cast<qsizetype>(read));
    }
    if (stream != nullptr)
    {
        stream->Release();
    }
    return QImage::fromData(bytes, "PNG");
}

// Gives each test a live instance of the plug-in and destroys it afterwards.
class PagelatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = NThumbnailPlugin_Create(nullptr);
        // A failed assertion here skips the test's body, while TearDown still runs.
        ASSERT_GT(m_instance, 0);
    }
    void TearDown() override { NThumbnailPlugin_Destroy(m_instance); }

    QImage Thumbnail(const std::filesystem::path& file, int width, int height)
    {
        // The temporary wide string lives until the whole expression ends, so the pointer holds
        // for the call.
        return Decoded(NThumbnailPlugin_GetThumbStream(
            m_instance, 0, platform::fs::WideFromPath(file).c_str(), width, height));
    }

    corvana::testing::ScopedRoot m_root;
    INT m_instance = 0;
};

TEST_F(PagelatchTest, APdfsFirstPageFillsTheBoxInItsProportions)
{
    // The expected sizes follow from the smaller of the two ratios: the strip gets min(200/1000,
    // 150/100) = 0.2 and so 200 by 20, the small page min(96/100, 96/50) = 0.96 and so 96 by 48.
    // "Landscape.PDF" also checks that the extension's case does not matter.
    const struct
    {
        const char* name;
        QSizeF page; // points
        int boxWidth, boxHeight;
        int width, height;
    } cases[] = {
        {"a4.pdf", {595, 842}, 200, 200, 141, 200},
        {"Landscape.PDF", {842, 595}, 200, 200, 200, 141},
        {"small.pdf", {100, 50}, 96, 96, 96, 48}, // a small page is rendered up into the box
        {"strip.pdf", {1000, 100}, 200, 150, 200, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::filesystem::path pdf =
            MakePdf(m_root.Root() / c.name, c.page, {Qt::red, Qt::blue});
        EXPECT_EQ(
            NThumbnailPlugin_IsSupportFile(m_instance, 0, platform::fs::WideFromPath(pdf).c_str()),
            TRUE);
        const QImage image = Thumbnail(pdf, c.boxWidth, c.boxHeight);
        ASSERT_FALSE(image.isNull());
        // Rounding may move a side by one pixel, but the checks after these allow none beyond the
        // box.
        EXPECT_NEAR(image.width(), c.width, 1);
        EXPECT_NEAR(image.height(), c.height, 1);
        EXPECT_LE(image.width(), c.boxWidth);
        EXPECT_LE(image.height(), c.boxHeight);
        // The middle lies away from the edges, where smoothing could mix the colour.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red))
            << "the first page, not the second";
    }
}

TEST_F(PagelatchTest, WhatIsNoReadablePdfGetsNoThumbnail)
{
    const std::filesystem::path broken = m_root.Root() / "broken.pdf";
    // The name and the header are those of a PDF, so the refusal has to come from reading the
    // content.
    std::ofstream(broken) << "%PDF-1.4 no more";
    const std::filesystem::path good = MakePdf(m_root.Root() / "good.pdf", {595, 842}, {Qt::red});
    const std::filesystem::path text = m_root.Root() / "notes.txt";
    std::ofstream(text) << "notes";
    EXPECT_TRUE(Thumbnail(broken, 200, 200).isNull());
    EXPECT_TRUE(Thumbnail(m_root.Root() / "missing.pdf", 200, 200).isNull());
    EXPECT_TRUE(Thumbnail(text, 200, 200).isNull());
    // This file is readable, which leaves the width of 0 as the reason for the refusal.
    EXPECT_TRUE(Thumbnail(good, 0, 200).isNull());
    EXPECT_EQ(NThumbnailPlugin_IsSupportFile(m_instance, 0, u"notes.txt"), FALSE);
    EXPECT_EQ(NThumbnailPlugin_IsSupportFile(m_instance, 0, nullptr), FALSE);
    // Starts out non-empty, so that the check below can tell an emptied path from an untouched
    // one.
    WCHAR path[260] = {u'x'};
    EXPECT_EQ(NThumbnailPlugin_GetThumbFile(m_instance, 0, u"good.pdf", 0, 0, path), -1);
    EXPECT_EQ(path[0], 0) << "the plug-in keeps no thumbnail files";
}

// Asks the shell, so the expectation does not rest on the plug-in's own search of the PATH.
bool OfficeInstalled()
{
    const std::string probe = "command -v soffice >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

TEST_F(PagelatchTest, AnOfficeDocumentGetsItsFirstPageThroughLibreOffice)
{
    if (!OfficeInstalled())
    {
        // Without LibreOffice the refusal of office names is still checked before the test is
        // skipped.
        EXPECT_EQ(NThumbnailPlugin_IsSupportFile(m_instance, 0, u"letter.rtf"), FALSE);
        GTEST_SKIP() << "LibreOffice is not installed here: office documents are not taken";
    }
    // A name that begins like an option is still read as the document.
    const std::filesystem::path rtf = m_root.Root() / "-letter.RTF";
    // The \page makes a second page, and the upper-case extension has to be recognised too.
    std::ofstream(rtf) << "{\\rtf1\\ansi {\\fs96 The first page}\\page {\\fs96 The second}\\par}";
    EXPECT_EQ(
        NThumbnailPlugin_IsSupportFile(m_instance, 0, platform::fs::WideFromPath(rtf).c_str()),
        TRUE);
    const QImage image = Thumbnail(rtf, 200, 200);
    ASSERT_FALSE(image.isNull());
    // A portrait page is bound by its height: A4 comes out about 141 pixels wide, US Letter about
    // 155.
    EXPECT_EQ(image.height(), 200);
    EXPECT_LT(image.width(), 200) << "a portrait page";
}

// Works without the fixture because it makes and destroys its instances itself.
TEST(Pagelatch, StaleAndForeignInstancesAreRefused)
{
    corvana::testing::ScopedRoot root;
    const INT gone = NThumbnailPlugin_Create(nullptr);
    NThumbnailPlugin_Destroy(gone);
    // Made after the first was destroyed, so a number given out again would show here.
    const INT later = NThumbnailPlugin_Create(nullptr);
    EXPECT_NE(later, gone) << "an instance is never made twice";
    // A readable PDF, so that a null stream below can be due to the instance alone.
    const std::filesystem::path pdf = MakePdf(root.Root() / "a.pdf", {595, 842}, {Qt::red});
    // In turn an instance already destroyed, the value for "none", a negative one and one not
    // handed out.
    for (const INT instance : {gone, 0, -4, later + 1})
    {
        EXPECT_EQ(NThumbnailPlugin_IsSupportFile(instance, 0, u"a.pdf"), FALSE) << instance;
        EXPECT_EQ(NThumbnailPlugin_GetThumbStream(
                      instance, 0, platform::fs::WideFromPath(pdf).c_str(), 200, 200),
                  nullptr);
        WCHAR path[260] = {u'x'};
        EXPECT_EQ(NThumbnailPlugin_GetThumbFile(instance, 0, u"a.doc", 0, 0, path), -1);
        // Both a live and a refused instance answer -1; the path left as it was tells them apart.
        EXPECT_EQ(path[0], u'x') << instance;
        // Destroying a refused instance must be harmless, which for `gone` means a second time.
        NThumbnailPlugin_Destroy(instance);
    }
    NThumbnailPlugin_Destroy(later);
}
} // namespace
