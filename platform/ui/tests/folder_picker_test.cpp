/*
 * Puts a scripted answer in place of the folder dialog and follows it through the shell calls:
 * SHBrowseForFolderW turns the answer into an item list, SHGetPathFromIDListW reads the path back
 * out of that list, and ILFree releases it. The script outlives the test that set it, so the
 * fixture clears it on the way out.
 */
#include "platform/ui/folder_picker.h"

#include <gtest/gtest.h>
#include <string>

namespace platform::ui
{
namespace
{
class FolderPicker : public ::testing::Test
{
protected:
    void TearDown() override { SetFolderPickerScript(nullptr); }
};

TEST_F(FolderPicker, AScriptedPickGivesThePathAndTheFoldersName)
{
    std::u16string askedTitle;
    SetFolderPickerScript(
        [&](const BROWSEINFOW& info)
        {
            askedTitle = info.lpszTitle ? info.lpszTitle : u"";
            return FolderPick{true, u"/home/user/Music/Backups/", true};
        });
    WCHAR name[MAX_PATH] = {};
    BROWSEINFOW info;
    info.lpszTitle = u"Choose";
    info.pszDisplayName = name;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(askedTitle, u"Choose");
    // The display name is the last folder of the path, without the trailing slash that the path
    // itself keeps.
    EXPECT_EQ(std::u16string(name), u"Backups");
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListW(item, path));
    EXPECT_EQ(std::u16string(path), u"/home/user/Music/Backups/");
    ILFree(item);
}

TEST_F(FolderPicker, ACancelGivesNothingAndAPlaceWithoutAPathGivesNoPath)
{
    SetFolderPickerScript([](const BROWSEINFOW&) { return FolderPick{}; });
    BROWSEINFOW info;
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    SetFolderPickerScript([](const BROWSEINFOW&) { return FolderPick{true, u"network", false}; });
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    ASSERT_NE(item, nullptr);
    // Starts non-empty, so the zero found afterwards proves that the failed call cleared the
    // buffer.
    WCHAR path[MAX_PATH] = {u'x'};
    EXPECT_FALSE(SHGetPathFromIDListW(item, path));
    EXPECT_EQ(path[0], 0);
    ILFree(item);
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}
} // namespace
} // namespace platform::ui
