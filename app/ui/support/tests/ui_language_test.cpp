/*
 * Checks how language ids map to folder names and how a stored three-letter code comes back as an
 * id. The table cases need no store, while each store test begins with its own ScopedRoot and
 * expects no language to be set yet.
 */
#include "app/ui/support/UILanguage.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
struct FolderCase
{
    DWORD id;
    const char16_t* folder;
};

class LanguageFolders : public testing::TestWithParam<FolderCase>
{
};

TEST_P(LanguageFolders, NameTheFolderOfEachLanguage)
{
    // Five characters such as de-DE and the terminator fill this exactly.
    WCHAR folder[6] = {};
    EXPECT_TRUE(GetLanguageFolder(GetParam().id, folder));
    EXPECT_EQ(std::u16string(folder), GetParam().folder);
}

// Two Spanish ids share es-ES, and ids without a folder, 0 among them, fall back to en-US.
INSTANTIATE_TEST_SUITE_P(Table, LanguageFolders,
                         testing::Values(FolderCase{1031, u"de-DE"}, FolderCase{1034, u"es-ES"},
                                         FolderCase{3082, u"es-ES"}, FolderCase{13322, u"es-CL"},
                                         FolderCase{1028, u"zh-TW"}, FolderCase{1033, u"en-US"},
                                         FolderCase{0, u"en-US"}, FolderCase{1048, u"en-US"}));

TEST(LanguageStore, ACodeStoredIsReadBackAsItsLanguageId)
{
    corvana::testing::ScopedRoot root;
    EXPECT_EQ(GetUILanguageId(), 0);
    SetUILanguageCode(u"DEU");
    EXPECT_EQ(GetUILanguageId(), 1031);
    WCHAR code[128] = u"unchanged";
    GetUILanguageCode(code);
    EXPECT_EQ(std::u16string(code), u"DEU");
    SetUILanguageCode(u"enu");
    EXPECT_EQ(GetUILanguageId(), 1033);
}

TEST(LanguageStore, AnUnknownCodeIsNotStored)
{
    corvana::testing::ScopedRoot root;
    SetUILanguageCode(u"FRA");
    SetUILanguageCode(u"XXX");
    SetUILanguageCode(nullptr);
    // 1036 belongs to FRA, so neither the unknown code nor null replaced it.
    EXPECT_EQ(GetUILanguageId(), 1036);
}

TEST(LanguageStore, WithoutAStoreTheCallersBufferIsKept)
{
    corvana::testing::ScopedRoot root;
    WCHAR code[128] = u"ENU";
    GetUILanguageCode(code);
    EXPECT_EQ(std::u16string(code), u"ENU");
}
} // namespace
