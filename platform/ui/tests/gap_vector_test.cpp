/*
 * Checks a sequence container that keeps a movable gap among its elements by making the same edits
 * to it and to a std::vector and comparing the two. A second test runs standard algorithms over
 * its iterators, where the gap must not show in distances, indexing or values.
 */
#include "platform/ui/controls/gap_vector.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{
using platform::ui::GapVector;

// Copies the rows out through the iterators, so a comparison with it tests iteration as well as
// content.
template <class T>
std::vector<T> Whole(const GapVector<T>& rows)
{
    return std::vector<T>(rows.begin(), rows.end());
}

// The rows stay in order through edits that walk through them and edits
// that jump about, whatever the gap does in between.
TEST(GapVector, KeepsTheOrderOfAPlainVectorThroughEveryKindOfEdit)
{
    GapVector<std::u16string> rows;
    std::vector<std::u16string> expected;
    auto insert = [&](std::size_t at, std::u16string text)
    {
        rows.insert(at, text);
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), text);
    };
    auto erase = [&](std::size_t at)
    {
        rows.erase(at);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (int i = 0; i < 100; ++i)
    {
        insert(expected.size(), u"row " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    }
    // Visits 99, 97 and so on down to 1. There the unsigned subtraction wraps to a huge value,
    // which fails the bound and ends the loop with 50 rows left.
    for (std::size_t at = expected.size() - 1; at < expected.size(); at -= 2)
    {
        erase(at); // every second row from the back
    }
    ASSERT_EQ(Whole(rows), expected);
    // The fixed seed repeats the same edits in every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i)
    {
        // The position may equal the size, which is valid for an insert but not for an erase,
        // hence the extra check below.
        const std::size_t at = random() % (expected.size() + 1);
        if (random() % 3 == 0 && at < expected.size())
        {
            erase(at);
        }
        else
        {
            insert(at, std::u16string(random() % 40, u'x'));
        }
        ASSERT_EQ(rows.size(), expected.size());
    }
    EXPECT_EQ(Whole(rows), expected);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(rows[i], expected[i]);
    }
    rows.reserve(2000);
    EXPECT_EQ(Whole(rows), expected);
    rows.clear();
    EXPECT_TRUE(rows.empty());
    rows.push_back(u"again");
    EXPECT_EQ(Whole(rows), std::vector<std::u16string>{u"again"});
}

TEST(GapVector, ItsIteratorsServeTheStandardAlgorithms)
{
    GapVector<int> rows;
    for (int value : {10, 20, 30, 40, 50})
    {
        rows.push_back(value);
    }
    rows.erase(1); // the gap now lies inside
    // The rows are now 10, 15, 30, 40, 50: the first above 35 is at index 3, and three exceed 20.
    rows.insert(1, 15);
    EXPECT_EQ(std::upper_bound(rows.begin(), rows.end(), 35) - rows.begin(), 3);
    EXPECT_EQ(*std::find(rows.begin(), rows.end(), 40), 40);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](int v) { return v > 20; }), 3);
    const GapVector<int>& view = rows;
    EXPECT_EQ(view.end() - view.begin(), 5);
    EXPECT_EQ(view.begin()[4], 50);
}
} // namespace
