// The MAPI kind's category list: stable ids, free colours, reported saves.

#include "platform/fs/atomic_file.h"
#include "server/addressbook/CategoryManager.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
// Drives CCategoryManager over a categories.xml below a ScopedRoot, and checks both what its calls
// return and what is left on disk. Each test gives a manager the file's path and calls Init before
// changing the list. Lasting ids are proved by a second manager that loads what the first one
// saved. A file put in place beforehand fixes the starting colours or makes loading fail, and a
// directory in the file's place makes saving fail.
TEST(CategoryList, IdsComeFromTheCategoryAndLastAcrossLoads)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "book" / "categories.xml";
    std::u16string stored;
    {
        CCategoryManager manager(file);
        ASSERT_TRUE(manager.Init());
        CategoryInfo* added = manager.AddCategory(u"Familie", true);
        ASSERT_NE(added, nullptr);
        stored = added->bstrGUID;
        // This name is never passed to AddCategory. Its id must therefore follow from the name
        // alone, ignoring case, for the second manager to arrive at the same one below.
        manager.AddCategoryMember(u"Nur in Kontakten", u"AB");
        ASSERT_TRUE(manager.UpdateCategory(stored, u"Familie (neu)"));
    }
    CCategoryManager again(file);
    ASSERT_TRUE(again.Init());
    CategoryInfo* renamed = again.FindCategoryByName(u"Familie (neu)");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->bstrGUID, stored) << "a renamed category keeps its id";
    again.AddCategoryMember(u"nur in kontakten", u"AB");
    EXPECT_EQ(again.FindCategoryByName(u"Nur in Kontakten")->bstrGUID,
              CCategoryManager::GuidOfName(u"NUR IN KONTAKTEN"));
    EXPECT_EQ(CCategoryManager::GuidOfName(u"a"), CCategoryManager::GuidOfName(u"A"));
    EXPECT_NE(CCategoryManager::GuidOfName(u"a"), CCategoryManager::GuidOfName(u"b"));
    // A GUID as braced text has 32 digits, 4 hyphens and 2 braces, 38 characters in all.
    EXPECT_EQ(CCategoryManager::GuidOfName(u"a").size(), 38u);
}

TEST(CategoryList, AnAutomaticColourIsNoneInUse)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "categories.xml";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(
        file, "<?xml version=\"1.0\"?><categories><category name=\"A\" color=\"1\" guid=\"{1}\"/>"
              "<category name=\"B\" color=\"0\" guid=\"{2}\"/><category name=\"C\" color=\"3\" "
              "guid=\"{3}\"/>"
              "</categories>"));
    CCategoryManager manager(file);
    ASSERT_TRUE(manager.Init());
    // Colours 1, 0 and 3 are taken, so D gets 2, and once D holds that, E gets 4.
    CategoryInfo* added = manager.AddCategory(u"D", true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->lColor, 2) << "one pass in list order would give 1, which A has";
    EXPECT_EQ(manager.AddCategory(u"E", true)->lColor, 4);
}

TEST(CategoryList, AFailedSaveChangesNothingAndIsReported)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "categories.xml";
    CCategoryManager manager(file);
    ASSERT_TRUE(manager.Init());
    CategoryInfo* kept = manager.AddCategory(u"Kept", false);
    ASSERT_NE(kept, nullptr);
    const std::u16string guid = kept->bstrGUID;
    std::filesystem::remove(file);
    // A directory with something in it cannot be replaced by a file, so from here on every save
    // fails.
    std::filesystem::create_directories(file / "blocked");
    EXPECT_EQ(manager.AddCategory(u"New", true), nullptr);
    EXPECT_EQ(manager.FindCategoryByName(u"New"), nullptr);
    EXPECT_FALSE(manager.UpdateCategory(guid, u"Renamed"));
    EXPECT_NE(manager.FindCategoryByName(u"Kept"), nullptr);
    EXPECT_FALSE(manager.DeleteCategory(guid));
    EXPECT_NE(manager.FindCategoryByGuid(guid), nullptr);
}

TEST(CategoryList, AListThatDoesNotParseIsNeverWrittenOver)
{
    corvana::testing::ScopedRoot root;
    const auto file = root.Root() / "categories.xml";
    const std::string broken = "<categories><category name=\"A\"";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(file, broken));
    CCategoryManager manager(file);
    EXPECT_FALSE(manager.Init());
    EXPECT_EQ(manager.AddCategory(u"B", true), nullptr);
    // Compared as raw text, so even a tidied rewrite of the broken list would fail.
    EXPECT_EQ(platform::fs::ReadFileContent(file), broken);
}
} // namespace
