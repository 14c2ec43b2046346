// Texts too long for the fixed fields the category library keeps them in:
// a hide rule or a cache file path that does not fit is refused rather than
// cut to one that names another item or file.

#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/model/WinFileSys.h"
#include "platform/module/library.h"
#include "shelver_fixture.h"

namespace shelver_test
{
namespace
{
using LongTextsTest = ShelverTest;

TEST_F(LongTextsTest, AHideRuleThatDoesNotFitIsRefusedNotCut)
{
    // A path of 259 characters, the longest a view lists.
    const std::u16string path = Music(std::string(MAX_PATH - 6 - Music().size(), 'n') + ".mp3");
    ASSERT_EQ(path.size(), MAX_PATH - 1u);
    const std::u16string longer = path + u"x"; // cut, it would be the file's own path
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(api.AddHideFolder(session, 0, longer.c_str()), E_FAIL);
    EXPECT_EQ(api.AddHideFolder(session, 0, path.c_str()), S_OK) << "a rule that fits";

    CDBFileSys cache;
    EXPECT_FALSE(cache.AddHideFolder(0, longer));
    EXPECT_FALSE(cache.IsHideItem(u"", path, u""));
    EXPECT_TRUE(cache.AddHideFolder(0, path));
    EXPECT_TRUE(cache.IsHideItem(u"", path, u""));
}

TEST_F(LongTextsTest, ACacheFilePathThatDoesNotFitOpensNoCache)
{
    const stdfs::path built =
        stdfs::path(platform::module::GetModuleFileName(nullptr)).parent_path();
    stdfs::copy_file(built / "Cachery.so", m_root.ProgramFolder() / "Cachery.so");
    const std::u16string root = U16(m_root.Root().string()) + u"/";
    const std::u16string cut = root + std::u16string(MAX_PATH - 1 - root.size(), u'c');
    const std::u16string file = cut + u".cdb";
    CWinFileSys source;
    CDBFileSys view;
    ASSERT_TRUE(view.SetProperty(enumDBFileSysProperty_SourceView, &source));
    EXPECT_TRUE(view.SetProperty(enumDBFileSysProperty_CacheFile, file.c_str()));
    FileItemInfo item;
    item.strPath = U16((m_root.Root() / "a.mp3").string());
    item.strName = u"a.mp3";
    EXPECT_EQ(view.AppendItemToCache(item, 0), E_FAIL) << "no cache is open";
    EXPECT_FALSE(stdfs::exists(U8(cut))) << "nothing at the cut path";

    ASSERT_TRUE(view.SetProperty(enumDBFileSysProperty_CacheFile, cut.c_str()));
    EXPECT_EQ(view.AppendItemToCache(item, 0), S_OK) << "a path that fits";
    EXPECT_TRUE(stdfs::exists(U8(cut)));
}
} // namespace
} // namespace shelver_test
