#include "lib/plugins/thumbnails/PhotoThumbnail.h"
#include "lib/plugins/thumbnails/PluginThumbnail.h"
#include "lib/plugins/thumbnails/WQMThumbnail.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
TEST(PhotoThumbnail, KnowsPicturesByTheirExtension)
{
    CPhotoThumbnail maker;
    struct Case
    {
        const char16_t* name;
        bool picture;
    };
    const Case cases[] = {{u"/a/b.JPEG", true}, {u"c.TIF", true},  {u"d.tiff", true},
                          {u"e.png", true},     {u"f.jpe", false}, {u"g.mp3", false},
                          {u"jpg", false},      {u"", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(maker.IsSupportFile(0, c.name), c.picture) << platform::base::Utf16ToUtf8(c.name);
    }
}

TEST(WQMThumbnail, ADeviceFileIsNamedByItsHandleNeverByAnAddress)
{
    SourceInfo device{};
    device.kind = 1;
    SourceInfo other{};
    other.kind = 2;
    SourceInfo cd{};
    cd.kind = 3;
    EXPECT_EQ(CWQMThumbnail::BuildUri(nullptr, u"/m/a b.jpg", 7), u"/m/a b.jpg");
    EXPECT_EQ(CWQMThumbnail::BuildUri(&other, u"/m/a.jpg", 7), u"/m/a.jpg");
    EXPECT_EQ(CWQMThumbnail::BuildUri(&cd, u"/m/a.jpg", 7), u"");
    EXPECT_EQ(CWQMThumbnail::BuildUri(&device, u"{0001}/a?|*|b 100%.jpg", 7),
              u"nfile://wpd/%7B0001%7D/a%3F%7C%2A%7Cb%20100%25.jpg?|*|information=7");
}

// The document plug-in is taken from the program folder by its full path
// only, never from wherever else a library of its name lies.
TEST(PluginThumbnail, LoadsPagelatchOnlyFromTheProgramFolder)
{
    corvana::testing::ScopedRoot root(true);
    {
        CPluginThumbnail maker;
        EXPECT_FALSE(maker.Init());
    }
    // The build's own copy lies beside the test program.
    std::filesystem::copy_file(platform::module::GetModuleFileName(nullptr).parent_path() /
                                   "Pagelatch.so",
                               root.ProgramFolder() / "Pagelatch.so");
    CPluginThumbnail maker;
    EXPECT_TRUE(maker.Init());
    EXPECT_TRUE(maker.IsSupportFile(0, u"/docs/report.pdf"));
    EXPECT_FALSE(maker.IsSupportFile(0, u"/docs/report.txt"));
    // A document the plug-in cannot read gives no stream, and still S_OK.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(
        maker.LoadThumb(nullptr, u"/docs/report.pdf", 200, 200, false, nullptr, nullptr, &stream),
        S_OK);
    EXPECT_EQ(stream, nullptr);
}
} // namespace
