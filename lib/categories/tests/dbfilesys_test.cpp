// The cached view's own operations, reached through its object.

#include "lib/categories/model/CacheRecord.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/model/WinFileSys.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
namespace stdfs = std::filesystem;

// Puts a cached view on top of a plain file view, with its cache file below a root folder made for
// the test. A test calls OpenCache() itself, so that it can choose the filter or leave the cache
// closed.
class DBFileSysTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const stdfs::path built =
            stdfs::path(platform::module::GetModuleFileName(nullptr)).parent_path();
        stdfs::copy_file(built / "Cachery.so", m_root.ProgramFolder() / "Cachery.so");
        // The source is set before any cache file is opened. The view gets only a pointer, so
        // m_source has to live as long as m_view.
        m_view.SetProperty(enumDBFileSysProperty_SourceView, &m_source);
    }
    void OpenCache(const char16_t* filter)
    {
        // Null means that no filter is set at all. Where there is one, it is set before the cache
        // file.
        if (filter != nullptr)
        {
            // A failed ASSERT leaves only this helper, and the calling test runs on.
            ASSERT_TRUE(m_view.SetProperty(enumDBFileSysProperty_Filter, filter));
        }
        const std::u16string file =
            platform::base::Utf8ToUtf16((m_root.Root() / "NFileCache.cdb").string());
        ASSERT_TRUE(m_view.SetProperty(enumDBFileSysProperty_CacheFile, file.c_str()));
    }

    // Members are destroyed in reverse order: first the view, then its source, and last the root
    // with the cache file in it.
    corvana::testing::ScopedRoot m_root{true};
    CWinFileSys m_source;
    CDBFileSys m_view;
};

TEST_F(DBFileSysTest, TheFilterTakesWholeExtensionsOnly)
{
    OpenCache(u".mp3;.wma .ogg");
    // Semicolons and spaces both separate extensions, and case is ignored. A beginning such as
    // ".mp" or a longer ".mp34" does not match ".mp3", and the dot in "/m.mp3/x" belongs to a
    // folder, so that file has no extension.
    struct Case
    {
        const char16_t* pszPath;
        bool bCached;
    } const cases[] = {
        {u"/m/a.mp3", true},  {u"/m/a.MP3", true},   {u"/m/a.wma", true}, {u"/m/a.ogg", true},
        {u"/m/a.mp", false},  {u"/m/a.mp34", false}, {u"/m/a.m", false},  {u"/m/noext", false},
        {u"/m.mp3/x", false}, {u"/m/.", false},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(m_view.MatchExtension(test.pszPath), test.bCached)
            << platform::base::Utf16ToUtf8(test.pszPath);
    }
    // A view that was never given a filter accepts every file, even one without an extension.
    CDBFileSys unfiltered;
    EXPECT_TRUE(unfiltered.MatchExtension(u"/m/noext"));
}

TEST_F(DBFileSysTest, AppendingAnswersWhatTheLibraryDid)
{
    OpenCache(nullptr);
    FileItemInfo item;
    // The apostrophe must survive storing, since the lookup by the same path has to find the item.
    item.strPath = u"/m/Bob's.mp3";
    item.strName = u"Bob's.mp3";
    EXPECT_EQ(m_view.AppendItemToCache(item, 0), S_OK);
    FileItemInfo stored;
    EXPECT_EQ(m_view.GetItemInfo(u"/m/Bob's.mp3", stored), kViewOk);
    FileItemInfo nameless;
    // An item with neither path nor name is refused, and so is a complete item when no cache file
    // is open, as the next check shows.
    EXPECT_EQ(m_view.AppendItemToCache(nameless, 0), E_FAIL);
    CDBFileSys closed;
    EXPECT_EQ(closed.AppendItemToCache(item, 0), E_FAIL);
}

// Only the two system folders of the Windows folder themselves are
// dropped, asked again and again as a refresh does.
TEST_F(DBFileSysTest, OnlyTheWindowsSystemFoldersAreSystemFolders)
{
    const auto windows = platform::fs::GetKnownFolder(platform::fs::KnownFolder::Windows);
    ASSERT_TRUE(windows);
    const std::u16string base = platform::base::Utf8ToUtf16(windows->string()) + u"/";
    // The folder must be a direct child with exactly that name. A folder inside winsxs, the longer
    // name winsxs2, the Windows folder itself and a winsxs elsewhere are all ordinary folders.
    struct Case
    {
        std::u16string strFolder;
        bool bSystem;
    } const cases[] = {
        {base + u"winsxs/", true},
        {base + u"SoftwareDistribution/", true},
        {base + u"winsxs/x86/", false},
        {base + u"winsxs2/", false},
        {base, false},
        {u"/m/winsxs/", false},
    };
    // The second round catches an answer that depends on what earlier calls left behind.
    for (int round = 0; round < 2; ++round)
    {
        for (const Case& test : cases)
        {
            EXPECT_EQ(m_view.IsSystemFolder(test.strFolder), test.bSystem)
                << platform::base::Utf16ToUtf8(test.strFolder);
        }
    }
}

TEST_F(DBFileSysTest, TheSeventeenthHideRuleIsRefused)
{
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(
            m_view.AddHideFolder(0, u"/hidden" + platform::base::Utf8ToUtf16(std::to_string(i))));
    }
    // The first argument differs from that of the sixteen rules above, so the limit counts them
    // together and not per value.
    EXPECT_FALSE(m_view.AddHideFolder(1, u"more"));
    // A rule hides what lies below its folder at any depth. "/hidden3more" only begins with the
    // same text and stays visible.
    EXPECT_TRUE(m_view.IsHideItem(u"", u"/hidden3/below/x.mp3", u""));
    EXPECT_FALSE(m_view.IsHideItem(u"", u"/hidden3more/x.mp3", u""));
}
// A kept record is cleared for the next entry: each call gets exactly the
// record a zero-filled one would be, however long the texts before it were.
TEST(CacheRecord, EachFillIsTheRecordAZeroFilledOneWouldBe)
{
    // Long texts in nearly every field leave plenty behind in the kept record, which the narrow
    // item would expose if clearing missed a part.
    FileItemInfo wide;
    wide.strPath = u"/music/" + std::u16string(200, u'p') + u".mp3";
    wide.strName = std::u16string(200, u'n');
    wide.strThirdPath = u"/music/";
    wide.ullCreated = 0x1122334455667788;
    wide.ullModified = 0x0102030405060708;
    // The size needs more than 32 bits: the low half is 0x0C0D0E0F, checked below, and the rest is
    // 0x0A0B.
    wide.ullSize = 0x0A0B0C0D0E0F;
    for (int i = 0; i < kCustomAttributeCount; ++i)
    {
        wide.anIntegers[i] = i * 7;
        wide.astrTexts[i] = std::u16string(100 + i, u't');
    }
    FileItemInfo narrow;
    narrow.strPath = u"/m/a.mp3";
    narrow.strName = u"a.mp3";
    narrow.astrTexts[3] = u"x";
    FileItemInfo tooLong = wide;
    // A text of exactly kCacheItemTextLength characters is already too long.
    tooLong.astrTexts[5] = std::u16string(kCacheItemTextLength, u'l');

    // The reference comes from a record that has never been used. It is copied out because the
    // fill and its record end with the lambda.
    const auto expected = [](const FileItemInfo& item, DWORD flags, bool third)
    {
        CacheItemRecord record{};
        CCacheRecord fresh;
        const CCacheRecord::CFilled filled(fresh, item, flags, third);
        std::memcpy(&record, filled.Get(), sizeof record);
        return record;
    };
    // Comparing raw bytes also finds remains behind the end of a short text, which a text
    // comparison would miss.
    const auto same = [](const CacheItemRecord& a, const CacheItemRecord& b)
    { return std::memcmp(&a, &b, sizeof a) == 0; };

    CCacheRecord kept;
    {
        // This fill holds the kept record until the block closes, and the fills after it need it
        // back.
        const CCacheRecord::CFilled filled(kept, wide, 1, false);
        ASSERT_TRUE(filled);
        EXPECT_EQ(filled.Get()->dwSizeLow, 0x0C0D0E0Fu);
        // A fill while the kept record is held gets one of its own.
        const CCacheRecord::CFilled inner(kept, narrow, 0, true);
        EXPECT_NE(inner.Get(), filled.Get());
        EXPECT_TRUE(same(*inner.Get(), expected(narrow, 0, true)));
    }
    {
        // Even a refused fill may have written some fields, so the fills below also check that the
        // record is cleared after a failure.
        const CCacheRecord::CFilled filled(kept, tooLong, 0, false);
        EXPECT_FALSE(filled) << "a text that does not fit is not cut";
    }
    for (const bool third : {false, true})
    {
        const CCacheRecord::CFilled filled(kept, narrow, 2, third);
        ASSERT_TRUE(filled);
        EXPECT_TRUE(same(*filled.Get(), expected(narrow, 2, third)));
    }
    const CCacheRecord::CFilled empty(kept, FileItemInfo(), 0, false);
    CacheItemRecord zeros{};
    // An empty item is not all zeros: its integers are -1.
    std::fill(std::begin(zeros.anIntegers), std::end(zeros.anIntegers), -1);
    EXPECT_TRUE(same(*empty.Get(), zeros));
}
} // namespace
