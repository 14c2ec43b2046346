/*
 * Checks the comparison of dotted version texts under three rules for parts that are not plain
 * numbers, and the padding of parts for display or sorting as text. One table drives the
 * comparison, with a result for each rule per row.
 */
#include "platform/base/version.h"

#include <gtest/gtest.h>

namespace platform::base
{
namespace
{
// The results are 1, 0 or -1 for a against b; an empty optional means that the rule declines to
// compare the pair.
struct VersionCase
{
    const char* a;
    const char* b;
    std::optional<int> leadingDigits;
    std::optional<int> asText;
    std::optional<int> notComparable;
};

TEST(DottedVersions, CompareUnderEachRuleForANonNumberPart)
{
    // Missing parts count as 0, so "1.2" equals "1.2.0", and leading zeros do not matter. The
    // longest numbers exceed 64 bits yet still differ in their last digit. "2.7b" equals "2.7" by
    // its leading digits, but is greater as text.
    const VersionCase cases[] = {
        {"1.3.0", "1.2.100", 1, 1, 1},
        {"1.2", "1.2.0", 0, 0, 0},
        {"1.2.0.1", "1.2", 1, 1, 1},
        {"010.1", "10.01", 0, 0, 0},
        {"99999999999999999999999.1", "99999999999999999999998.9", 1, 1, 1},
        {"2.7b", "2.7", 0, 1, std::nullopt},
        {"2.beta", "2.0", 0, 1, std::nullopt},
        {"2.alpha", "2.beta", 0, -1, std::nullopt},
        {"", "0", 0, -1, std::nullopt},
        {"", "", 0, 0, std::nullopt},
        {"3", "2.9.9", 1, 1, 1},
    };
    for (const VersionCase& c : cases)
    {
        EXPECT_EQ(CompareDottedVersions(c.a, c.b, VersionText::LeadingDigits), c.leadingDigits)
            << c.a << " " << c.b;
        EXPECT_EQ(CompareDottedVersions(c.a, c.b, VersionText::ComparedAsText), c.asText)
            << c.a << " " << c.b;
        EXPECT_EQ(CompareDottedVersions(c.a, c.b, VersionText::NotComparable), c.notComparable)
            << c.a << " " << c.b;
        // Swapping the arguments must flip the sign. This rule has a result in each row, so
        // reading asText through * is valid.
        const auto swapped = CompareDottedVersions(c.b, c.a, VersionText::ComparedAsText);
        ASSERT_TRUE(swapped.has_value());
        EXPECT_EQ(*swapped, -*c.asText) << c.a << " " << c.b;
    }
}

TEST(DottedVersions, OneCharacterPartsArePaddedWithAZero)
{
    // Parts of exactly one character get a zero in front. Empty parts stay empty, as in "1..2" to
    // "01..02", and "AP1" is already longer than one.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.10", "01.02.10"}, {"0.0.0", "00.00.00"}, {"", ""},           {"1..2", "01..02"},
        {"AP1.2", "AP1.02"},    {"123", "123"},        {"4.7.", "04.07."},
    };
    for (const auto& [version, padded] : cases)
    {
        EXPECT_EQ(PadVersionParts(version), padded) << version;
    }
}
} // namespace
} // namespace platform::base
