/*
 * Checks the string, array and list classes at their edges. String cuts clamp to the text, whereas
 * array indexes outside the bounds and reads from an empty list throw std::out_of_range. List
 * positions stay valid while other elements come and go.
 */
#include "platform/base/mfc_collections.h"
#include "platform/base/mfc_string.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
TEST(MfcString, CutsClampToTheText)
{
    const CString text("Corvana Boot");
    // A count beyond the 12 characters gives the whole text, and a negative count gives none.
    // Mid(-3, 2) raises its start to 0 and still takes two characters, "Co".
    struct Case
    {
        CString got;
        const char* expected;
    } cases[] = {
        {text.Left(7), "Corvana"},
        {text.Left(99), "Corvana Boot"},
        {text.Left(-1), ""},
        {text.Mid(8), "Boot"},
        {text.Mid(8, 2), "Bo"},
        {text.Mid(40), ""},
        {text.Mid(-3, 2), "Co"},
        {text.Right(4), "Boot"},
        {text.Right(50), "Corvana Boot"},
        {text.Right(0), ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(MfcString, SearchesReplacesAndTrims)
{
    CString text("  vid_1A2B&pid_3C4D;  ");
    // The two leading blanks count, which puts '&' at 10 and "pid" at 11; a search from 12 starts
    // just past its first letter and misses.
    EXPECT_EQ(text.Find("pid"), 11);
    EXPECT_EQ(text.Find("pid", 12), -1);
    EXPECT_EQ(text.Find('&'), 10);
    EXPECT_EQ(text.Find("x", 99), -1);
    EXPECT_EQ(text.ReverseFind(' '), 21);
    text.Trim();
    EXPECT_EQ(text, "vid_1A2B&pid_3C4D;");
    text.MakeLower();
    EXPECT_EQ(text, "vid_1a2b&pid_3c4d;");
    // A replacement that contains what it replaces is not replaced again.
    CString names("a_b_c");
    EXPECT_EQ(names.Replace("_", "__"), 2);
    EXPECT_EQ(names, "a__b__c");
    // The two underscores became four above, so this call counts 4.
    EXPECT_EQ(names.Replace('_', ' '), 4);
    EXPECT_EQ(CString("Corvana").CompareNoCase("CORVANA"), 0);
    // By plain character codes 'a' (0x61) comes after 'B' (0x42); the negative result shows that
    // case is folded before ordering.
    EXPECT_LT(CString("a").CompareNoCase("B"), 0);
    CString formatted;
    formatted.Format("%s.%d", "0.3", 2);
    EXPECT_EQ(formatted, "0.3.2");
    EXPECT_EQ(CString("x") + "y" + CString("z"), "xyz");
}

TEST(MfcCollections, ArrayRefusesIndexesOutsideIt)
{
    CArray<int> values;
    EXPECT_EQ(values.Add(4), 0);
    EXPECT_EQ(values.Add(5), 1);
    values.InsertAt(0, 3);
    EXPECT_EQ(values[0], 3);
    // The array is 3, 4, 5 at this point, so 4 goes and 5 moves to index 1.
    values.RemoveAt(1);
    EXPECT_EQ(values.GetSize(), 2);
    EXPECT_EQ(values[1], 5);
    EXPECT_THROW(values.GetAt(2), std::out_of_range);
    EXPECT_THROW(values.GetAt(-1), std::out_of_range);
    // Index 1 exists, but two elements from there would run past the size of 2.
    EXPECT_THROW(values.RemoveAt(1, 2), std::out_of_range);
    values.SetSize(4);
    EXPECT_EQ(values[3], 0);
}

TEST(MfcCollections, ListPositionsSurviveOtherRemovals)
{
    CList<std::string> list;
    list.AddTail("b");
    // This position is kept while both neighbours are removed, and must still lead to "c".
    const POSITION c = list.AddTail("c");
    list.AddHead("a");
    list.RemoveHead();
    list.RemoveAt(list.Find("b"));
    EXPECT_EQ(list.GetAt(c), "c");
    EXPECT_EQ(list.GetCount(), 1);
    std::string walk;
    list.AddTail("d");
    // GetNext returns the element at p and moves p on; p becomes null after the tail, which ends
    // the loop.
    for (POSITION p = list.GetHeadPosition(); p;)
    {
        walk += list.GetNext(p);
    }
    EXPECT_EQ(walk, "cd");
    EXPECT_EQ(list.RemoveTail(), "d");
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_THROW(list.GetHead(), std::out_of_range);
}
} // namespace
