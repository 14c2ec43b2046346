// Where the counterpart of a folder album lies in the other side's library,
// linked from the engine's objects.

#include "lib/albumsync/Tidewell.h"
#include "testing/scoped_root.h"

#include <cctype>
#include <gtest/gtest.h>

namespace
{
// The import rows of the table spell this name out in their paths, so a change here must be made
// there too or they no longer exercise the import rule.
constexpr std::u16string_view kImportFolderName = u"Corvana Tessaly Import";

// The views don't own their text: rows are built from literals, which outlive the registration of
// the tests.
struct TargetCase
{
    const char* name;
    std::u16string_view path;  // the album's folder
    // Compared by whole folder names, without regard to letter case or a closing separator.
    std::u16string_view first; // the first folder of its side's library
    std::u16string_view base;  // the other side's folder of the whole library
    char16_t separator;        // the other side's
    // Empty for the import folder itself, which has no counterpart path.
    std::u16string_view target;
};

class FolderAlbumTargets : public ::testing::TestWithParam<TargetCase>
{
protected:
    // Built anew for each row, as each parameter runs on its own fixture object.
    corvana::testing::ScopedRoot m_root;
};

TEST_P(FolderAlbumTargets, KeepTheFoldersPlace)
{
    const TargetCase& c = GetParam();
    // Four of the arguments are string views in a row, so swapping two would still compile.
    EXPECT_EQ(FolderAlbumTarget(c.path, c.first, c.base, kImportFolderName, c.separator), c.target);
}

// Below the library, the rest of the path moves under the base: /home/u/Pictures/Trip/Day loses
// /home/u/Pictures and becomes E:\Pics\Trip\Day. Outside it, the whole path goes under the base
// without its drive colon or leading separators, so D:\Trips\Rome ends in D\Trips\Rome. Below the
// import folder the base is left out, giving \DCIM\Cam, except for the older DeviceRoot layout,
// which is placed like an ordinary folder.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderAlbumTargets,
    ::testing::Values(
        TargetCase{"the library itself", u"/home/u/Pictures", u"/home/u/Pictures", u"E:\\Pics",
                   u'\\', u"E:\\Pics"},
        TargetCase{"below the library", u"/home/u/Pictures/Trip/Day", u"/home/u/Pictures",
                   u"E:\\Pics", u'\\', u"E:\\Pics\\Trip\\Day"},
        TargetCase{"letter case and a closing separator", u"/home/u/pictures/Trip",
                   u"/home/u/Pictures/", u"E:\\Pics", u'\\', u"E:\\Pics\\Trip"},
        TargetCase{"a base that ends with its separator", u"/home/u/Pictures/Trip",
                   u"/home/u/Pictures", u"E:\\", u'\\', u"E:\\Trip"},
        TargetCase{"a sibling that starts alike", u"/home/u/PicturesOld/Trip", u"/home/u/Pictures",
                   u"E:\\Pics", u'\\', u"E:\\Pics\\home\\u\\PicturesOld\\Trip"},
        TargetCase{"imported from the phone", u"/home/u/Pictures/Corvana Tessaly Import/DCIM/Cam",
                   u"/home/u/Pictures", u"E:\\Pics", u'\\', u"\\DCIM\\Cam"},
        TargetCase{"the import folder itself", u"/home/u/Pictures/Corvana Tessaly Import",
                   u"/home/u/Pictures", u"E:\\Pics", u'\\', u""},
        TargetCase{"a folder named like the import folder",
                   u"/home/u/Pictures/Corvana Tessaly Imports/A", u"/home/u/Pictures", u"E:\\Pics",
                   u'\\', u"E:\\Pics\\Corvana Tessaly Imports\\A"},
        TargetCase{"imported by an older version",
                   u"/home/u/Pictures/Corvana Tessaly Import/DeviceRoot/mobile/picture/A",
                   u"/home/u/Pictures", u"E:\\Pics", u'\\',
                   u"E:\\Pics\\Corvana Tessaly Import\\DeviceRoot\\mobile\\picture\\A"},
        TargetCase{"a drive path elsewhere", u"D:\\Trips\\Rome", u"C:\\Pictures", u"E:\\Pics",
                   u'\\', u"E:\\Pics\\D\\Trips\\Rome"},
        TargetCase{"a network path", u"\\\\server\\share\\Rome", u"C:\\Pictures", u"E:\\Pics",
                   u'\\', u"E:\\Pics\\server\\share\\Rome"},
        TargetCase{"a phone folder on the PC", u"\\DCIM\\Trip", u"\\DCIM", u"/home/u/Pictures",
                   u'/', u"/home/u/Pictures/Trip"},
        TargetCase{"a phone folder outside its library", u"\\Other\\Trip", u"\\DCIM",
                   u"/home/u/Pictures", u'/', u"/home/u/Pictures/Other/Trip"}),
    [](const ::testing::TestParamInfo<TargetCase>& info)
    {
        std::string name = info.param.name;
        for (char& c : name)
        {
            // Test names may hold only letters, digits and underscores, and must differ after this
            // replacement. The cast matters because isalnum is undefined for negative char values.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });
} // namespace
