/*
 * Checks a category against records built in memory: how its file list grows and sorts, what
 * filters and hide rules leave visible, how nodes are found, and when they die. The fixture shares
 * one view and one node index between its category and the records the helpers add. Tests whose
 * outcome depends on letter case in paths build their own index and a category on the stack, once
 * per rule, and call Release before that scope ends. Expectations read the file array for stored
 * order and GetItemID or GetNum for what is visible.
 */
#include "lib/categories/model/Category.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/NodeSort.h"
#include "lib/categories/model/WinFileSys.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace shelver_test
{
namespace
{
// The path lies under /m, the folder the categories here are made for, so path lookups can spell
// it out. With the default time and size, records differ by name and path alone.
FileItemInfo Record(const std::u16string& name, UINT64 modified = 0, UINT64 size = 0)
{
    FileItemInfo record;
    record.strPath = u"/m/" + name;
    record.strName = name;
    record.ullModified = modified;
    record.ullSize = size;
    return record;
}

class CategoryTest : public testing::Test
{
protected:
    // The body runs before the members are destroyed, so the category goes while the view and
    // index it points to still exist.
    ~CategoryTest() override { CCategory::Destroy(m_category); }

    // Reads the whole file array, so files hidden by a filter are listed too.
    std::vector<std::u16string> Names(CCategory& category)
    {
        std::vector<std::u16string> names;
        for (CFileNode* file : category.GetFileArray())
        {
            names.push_back(file->GetLabel());
        }
        return names;
    }
    // With a null second argument the file comes from the record; the sharing test does the
    // reverse and passes an existing node without a record.
    bool Add(const FileItemInfo& record) { return m_category->AddFile(&record, nullptr); }
    void AddNames(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
        {
            // A failed ASSERT leaves only this helper, not the test that called it, which goes on
            // with fewer files.
            ASSERT_TRUE(Add(Record(name)));
        }
    }

    corvana::testing::ScopedRoot m_root;
    CWinFileSys m_view;
    CNodeIndex m_index;
    // Declared last because it takes the addresses of the view and the index, which must be
    // constructed first.
    CCategory* m_category = new CCategory(&m_view, &m_index, u"/m");
};

TEST_F(CategoryTest, ListsGrowAndKeepTheirOrder)
{
    for (int i = 0; i < 1025; ++i)
    {
        // Letter and digit repeat together every 130 files, so the same path is added several
        // times; each still becomes an entry of its own.
        ASSERT_TRUE(Add(Record(u"f" + std::u16string(1, u'a' + i % 26) + u"." +
                               std::u16string(1, u'0' + i % 10))));
        // Looks at sizes 512, 513 and 1025, on both sides of 512 and just past 1024.
        if (i == 511 || i == 512 || i == 1024)
        {
            EXPECT_EQ(m_category->GetFileArray().size(), static_cast<std::size_t>(i + 1));
        }
    }
    // 511 % 26 is 17, letter r, and 511 % 10 is 1; 1024 gives 10, letter k, and 4. Files therefore
    // stay in the order they were added until a sort is asked for.
    EXPECT_EQ(m_category->GetFileArray()[511]->GetLabel(), u"fr.1");
    EXPECT_EQ(m_category->GetFileArray()[1024]->GetLabel(), u"fk.4");
    EXPECT_TRUE(m_category->GetCategoryArray().empty()) << "the lists grow independently";
    EXPECT_EQ(m_category->GetNum(false), 1025);
}

TEST_F(CategoryTest, ExtensionsDecideWhatIsSupported)
{
    // While no extension is registered, a path of four characters or more passes.
    EXPECT_TRUE(m_category->IsSupportedFile(u"a.bc"));
    EXPECT_FALSE(m_category->IsSupportedFile(u"a.b")) << "fewer than 4 characters";
    // An empty extension gives 1, one of 16 characters -1, and an accepted one 0; the loop below
    // shows that 15 characters still fit.
    EXPECT_EQ(m_category->AddExtension(u""), 1);
    EXPECT_EQ(m_category->AddExtension(std::u16string(16, u'x')), -1);
    EXPECT_EQ(m_category->AddExtension(u".mp3"), 0);
    EXPECT_TRUE(m_category->IsSupportedFile(u"/m/Song.MP3"));
    EXPECT_FALSE(m_category->IsSupportedFile(u"/m/Song.wma"));
    EXPECT_FALSE(m_category->IsSupportedFile(u"mp3")) << "an extension longer than the path";
    // Starts at 1 because .mp3 holds the first slot. The letters come round again after 26, so
    // repeated extensions use up slots as well.
    for (int i = 1; i < kMaxExtensions; ++i)
    {
        EXPECT_EQ(m_category->AddExtension(std::u16string(15, u'a' + i % 26)), 0);
    }
    // The result is 0 even when the table is full, so only the lookup that follows shows that
    // nothing was stored.
    EXPECT_EQ(m_category->AddExtension(u".wma"), 0) << "a 33rd is not stored";
    EXPECT_FALSE(m_category->IsSupportedFile(u"/m/Song.wma"));
}

TEST_F(CategoryTest, ValueFilterAndDistinctViewDecideVisibility)
{
    AddNames({u"1", u"2", u"3", u"4", u"5"});
    const std::vector<const char16_t*> values = {u"B", u"a", u"b", u"A", u"c"};
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        m_category->GetFileArray()[i]->SetCustomText(0, values[i]);
    }
    m_category->GetFileArray()[4]->SetCustomText(0, u"");
    // Mode 27 tests custom text 0, as mode 28 does text 1 in a later test. B and b match
    // regardless of case, the emptied fifth text passes too, and a and A are hidden.
    ASSERT_EQ(m_category->SetMatchMode(27, u"b"), S_OK);
    EXPECT_EQ(m_category->GetNum(false), 3) << "B, b and the one without a text";
    EXPECT_EQ(m_category->GetItemID(false, 0), m_category->GetFileArray()[0]->GetID());
    // The index counts visible files only: files 0, 2 and 4 are left, so index 2 is the fifth file
    // and index 3 is past the end, which gives 0.
    EXPECT_EQ(m_category->GetItemID(false, 2), m_category->GetFileArray()[4]->GetID());
    EXPECT_EQ(m_category->GetItemID(false, 3), 0u);

    m_category->GetFileArray()[4]->SetCustomText(0, u"c");
    // A null value shows one file per distinct text instead of matching one. In B, a, b, A, c the
    // first B and a stay, b and A repeat them without regard to case, and c is new.
    ASSERT_EQ(m_category->SetMatchMode(27, nullptr), S_OK);
    std::vector<bool> visible;
    for (CFileNode* file : m_category->GetFileArray())
    {
        visible.push_back(file->IsVisible());
    }
    EXPECT_EQ(visible, (std::vector<bool>{true, true, false, false, true}));
    ASSERT_EQ(m_category->SetMatchMode(5, nullptr), S_OK);
    EXPECT_EQ(m_category->GetNum(false), 5);
}

TEST_F(CategoryTest, CustomTextsAreEmptyUntilSetAndAgainAfterAReset)
{
    AddNames({u"a"});
    CFileNode* file = m_category->GetFileArray()[0];
    file->SetCustomText(2, u"");
    EXPECT_TRUE(file->GetCustomText(2).empty());
    file->SetCustomText(3, u"x");
    file->SetCustomInteger(3, 7);
    EXPECT_EQ(file->GetCustomText(3), u"x");
    EXPECT_TRUE(file->GetCustomText(15).empty());
    // A reset brings texts back to empty and integers to -1, the value that stands for unset.
    file->ResetCustomAttributes();
    for (int i = 0; i < kCustomAttributeCount; ++i)
    {
        EXPECT_TRUE(file->GetCustomText(i).empty()) << i;
        EXPECT_EQ(file->GetCustomInteger(i), -1) << i;
    }
    file->SetCustomText(15, u"y");
    EXPECT_EQ(file->GetCustomText(15), u"y");
}

TEST_F(CategoryTest, HiddenChildrenAreSkippedByIndex)
{
    AddNames({u"a", u"b", u"c"});
    m_category->GetFileArray()[0]->SetCustomText(1, u"x");
    m_category->GetFileArray()[1]->SetCustomText(1, u"x");
    m_category->GetFileArray()[2]->SetCustomText(1, u"y");
    ASSERT_EQ(m_category->SetMatchMode(28, u"y"), S_OK);
    EXPECT_EQ(m_category->GetItemID(false, 0), m_category->GetFileArray()[2]->GetID());
    ASSERT_EQ(m_category->SetMatchMode(28, u"z"), S_OK);
    EXPECT_EQ(m_category->GetItemID(false, 0), 0u);
}

TEST_F(CategoryTest, ManualOrderMovesChildren)
{
    AddNames({u"A", u"B", u"C", u"D", u"E"});
    EXPECT_FALSE(m_category->ChangeItemOrder(0, 2)) << "sorted by name: no manual order";
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"E"}));
    // Key 0 is the manual order; moves are refused under any sort key such as the initial one by
    // name.
    m_category->SetSortOrder(0, true);
    // The target is the final position: A is taken out first, then put at index 2 of what remains.
    EXPECT_TRUE(m_category->ChangeItemOrder(0, 2));
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"B", u"C", u"A", u"D", u"E"}));
    EXPECT_TRUE(m_category->ChangeItemOrder(4, 0));
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"E", u"B", u"C", u"A", u"D"}));
    // A move onto itself and a target past the last index, 4 here, both report false.
    EXPECT_FALSE(m_category->ChangeItemOrder(1, 1));
    EXPECT_FALSE(m_category->ChangeItemOrder(1, 5));
}

TEST_F(CategoryTest, SeveralChildrenMoveTogether)
{
    AddNames({u"A", u"B", u"C", u"D", u"E"});
    m_category->SetSortOrder(0, true);
    const INT32 picked[] = {1, 3};
    EXPECT_TRUE(m_category->ChangeItemsOrder(picked, 2, 0));
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"B", u"D", u"A", u"C", u"E"}));
    // The same indices now pick D and C from B, D, A, C, E. They keep their relative order and
    // follow the remaining B, A, E.
    EXPECT_TRUE(m_category->ChangeItemsOrder(picked, 2, 99)) << "the target is clamped";
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"B", u"A", u"E", u"D", u"C"}));
    EXPECT_FALSE(m_category->ChangeItemsOrder(nullptr, 2, 0));
    EXPECT_EQ(m_category->GetFileArray().size(), 5u);
}

TEST_F(CategoryTest, SortKeysOrderByTimeThenName)
{
    Add(Record(u"b", 2));
    Add(Record(u"a", 2));
    Add(Record(u"c", 1));
    // The low byte, 6, is the modified time and the next byte, 1, the name that settles ties. Bit
    // 25 makes the names follow the main direction; without it they run against it.
    const DWORD sameDirection = 6 | (1 << 8) | (1 << 25);
    m_category->SetSortOrder(static_cast<int>(sameDirection), true);
    m_category->Sort(false);
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"c", u"a", u"b"}));
    m_category->SetSortOrder(6 | (1 << 8), true);
    m_category->Sort(false);
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"c", u"b", u"a"}))
        << "names of equal times in the opposite direction";
    m_category->SetSortOrder(static_cast<int>(sameDirection), false);
    m_category->Sort(false);
    EXPECT_EQ(Names(*m_category), (std::vector<std::u16string>{u"b", u"a", u"c"}));
    EXPECT_LT(CompareNodes(m_category->GetFileArray()[1], m_category->GetFileArray()[0], 1), 0);
    EXPECT_EQ(CompareNodes(m_category, m_category->GetFileArray()[0], 4), 0)
        << "sizes of categories compare equal";
}

TEST_F(CategoryTest, NamesSortWithoutRegardToCase)
{
    AddNames({u"beta", u"Alpha", u"\u00C4ra", u"gamma"});
    m_category->Sort(false);
    // The last name is ordered by character value, not beside A: U+00C4 and its lower case U+00E4
    // both lie above g.
    EXPECT_EQ(Names(*m_category),
              (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma", u"\u00C4ra"}));
}

// Paths compare as the source's file system compares names: exactly on
// the PC's Linux file systems, with letter case folded on the phone's
// volumes. Names of rules and labels are matched without regard to case.
struct RuleCase
{
    // The rule goes to the index, which passes it on to path comparisons; bFolded is the outcome
    // expected when paths differ only by case.
    platform::fs::PathCase eRule;
    bool bFolded;
};
constexpr RuleCase kRules[] = {
    {platform::fs::PathCase::Exact, false},
    {platform::fs::PathCase::Folded, true},
};

TEST_F(CategoryTest, HideRulesMatchByKind)
{
    for (const RuleCase& rule : kRules)
    {
        SCOPED_TRACE(rule.bFolded ? "folded" : "exact");
        CNodeIndex index(rule.eRule);
        CCategory category(&m_view, &index, u"/m");
        // A folder rule covers the folder and what is below it, but ends at a separator, so
        // Skipped stays visible.
        EXPECT_EQ(category.AddHideRule(enumHideRuleKind_Folder, u"/m/Skip"), S_OK);
        EXPECT_EQ(category.AddHideRule(enumHideRuleKind_Name, u"thumbs.db"), S_OK);
        EXPECT_EQ(category.AddHideRule(enumHideRuleKind_NamePrefix, u"~"), S_OK);
        EXPECT_EQ(category.IsHiddenItem(u"", u"/m/skip/a.mp3", u"a.mp3"), rule.bFolded);
        EXPECT_TRUE(category.IsHiddenItem(u"", u"/m/Skip/a.mp3", u"a.mp3"));
        EXPECT_TRUE(category.IsHiddenItem(u"", u"/m/Skip", u"Skip"));
        EXPECT_FALSE(category.IsHiddenItem(u"", u"/m/Skipped/a.mp3", u"a.mp3"));
        EXPECT_TRUE(category.IsHiddenItem(u"", u"/m/Thumbs.db", u"Thumbs.db"));
        EXPECT_TRUE(category.IsHiddenItem(u"", u"/m/~x.mp3", u"~x.mp3"));
        // Three rules are already in, and identical ones each take a slot, so this fills the table
        // exactly and the next is refused.
        for (int i = 3; i < kMaxHideRules; ++i)
        {
            EXPECT_EQ(category.AddHideRule(enumHideRuleKind_Name, u"n"), S_OK);
        }
        EXPECT_EQ(category.AddHideRule(enumHideRuleKind_Name, u"n"), E_FAIL);
        category.Release();
    }
}

TEST_F(CategoryTest, FindItemByLabelOrPath)
{
    for (const RuleCase& rule : kRules)
    {
        SCOPED_TRACE(rule.bFolded ? "folded" : "exact");
        CNodeIndex index(rule.eRule);
        CCategory category(&m_view, &index, u"/m");
        for (const char16_t* name : {u"a.mp3", u"b.mp3", u"A.mp3"})
        {
            const FileItemInfo record = Record(name);
            ASSERT_TRUE(category.AddFile(&record, nullptr));
        }
        const std::vector<CFileNode*>& files = category.GetFileArray();
        EXPECT_EQ(category.FindItem(u"B.MP3", 1, false), files[1]->GetID()) << "by label";
        // Under folding a.mp3 and A.mp3 are one path held by two files, and the earlier wins;
        // compared exactly, only the third file has it.
        EXPECT_EQ(category.FindItem(u"/m/A.mp3", 3, false), files[rule.bFolded ? 0 : 2]->GetID())
            << "the first file of the path";
        EXPECT_EQ(category.FindItem(u"/M/b.mp3", 3, false), rule.bFolded ? files[1]->GetID() : 0u);
        EXPECT_EQ(category.FindItem(u"a.mp3", 2, false), 0u);
        EXPECT_EQ(category.FindItem(u"/m/c.mp3", 3, false), 0u);
        category.Release();
    }
}

TEST_F(CategoryTest, MarkAndSweepKeepsWhatIsStillThere)
{
    for (const RuleCase& rule : kRules)
    {
        SCOPED_TRACE(rule.bFolded ? "folded" : "exact");
        CNodeIndex index(rule.eRule);
        CCategory category(&m_view, &index, u"/m");
        for (const char16_t* name : {u"a", u"b", u"c"})
        {
            const FileItemInfo record = Record(name);
            ASSERT_TRUE(category.AddFile(&record, nullptr));
        }
        const ItemID b = category.GetFileArray()[1]->GetID();
        // Marks the present children; finding one again clears its mark, and the sweep removes
        // those still marked, here a and c.
        category.MarkChildren(false);
        bool found = false;
        EXPECT_EQ(category.FindOrAddChild(Record(u"B"), false, &found)->GetID() == b, rule.bFolded)
            << "another file where names differ by case";
        EXPECT_EQ(found, rule.bFolded);
        category.FindOrAddChild(Record(u"b"), false, &found);
        EXPECT_TRUE(found);
        category.FindOrAddChild(Record(u"d"), false, &found);
        EXPECT_FALSE(found);
        category.SweepChildren(false);
        EXPECT_EQ(Names(category), rule.bFolded ? (std::vector<std::u16string>{u"b", u"d"})
                                                : (std::vector<std::u16string>{u"b", u"B", u"d"}));
        // The old ID still leads to b, so the node was kept and not made anew.
        EXPECT_EQ(index.FindFile(b), category.GetFileArray()[0]);
        category.Release();
    }
}

TEST_F(CategoryTest, ANodeIsFoundByItsPathAfterEachChange)
{
    for (const RuleCase& rule : kRules)
    {
        SCOPED_TRACE(rule.bFolded ? "folded" : "exact");
        CNodeIndex index(rule.eRule);
        CCategory category(&m_view, &index, u"/m");
        const FileItemInfo record = Record(u"a.mp3");
        ASSERT_TRUE(category.AddFile(&record, nullptr));
        CFileNode* node = category.GetFileArray()[0];
        // Counts the nodes the index has under a path, so a stale entry left by a rename would
        // show.
        const auto holders = [&](std::u16string_view path) { return index.WithPath(path).size(); };
        // Case only, then a new name: the index follows each, and none leaves a trace.
        node->SetPath(u"/m/A.mp3");
        EXPECT_EQ(holders(u"/m/A.mp3"), 1u);
        EXPECT_EQ(holders(u"/m/a.mp3"), rule.bFolded ? 1u : 0u);
        node->SetPath(u"/m/b.mp3");
        EXPECT_EQ(holders(u"/m/b.mp3"), 1u);
        EXPECT_EQ(holders(u"/m/A.mp3"), 0u);
        EXPECT_EQ(holders(u"/m/a.mp3"), 0u);
        category.Release();
        EXPECT_EQ(holders(u"/m/b.mp3"), 0u);
    }
}

TEST_F(CategoryTest, SharedFileNodesLiveUntilTheirLastHolderGoes)
{
    auto* other = new CCategory(&m_view, &m_index, u"/other");
    AddNames({u"a"});
    CFileNode* node = m_category->GetFileArray()[0];
    // Both categories now hold one node, and the latest to take it becomes its parent.
    ASSERT_TRUE(other->AddFile(nullptr, node));
    EXPECT_EQ(node->GetParent(), other);
    m_category->SetAutoSave(false);
    other->RemoveFileAt(0);
    EXPECT_EQ(m_index.FindFile(node->GetID()), node) << "still held by the first category";
    EXPECT_EQ(node->GetParent(), m_category) << "its parent is one that still holds it";
    CFileNode::Release(node, nullptr);
    EXPECT_EQ(m_index.FindFile(node->GetID()), node) << "a null owner changes nothing";
    // Copied beforehand, because removing the last holder's entry destroys the node.
    const ItemID id = node->GetID();
    m_category->RemoveFileAt(0);
    EXPECT_EQ(m_index.Find(id), nullptr);
    CCategory::Destroy(other);
}
} // namespace
} // namespace shelver_test
