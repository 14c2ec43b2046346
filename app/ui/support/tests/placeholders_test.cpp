/*
 * Checks the replacement of bracketed placeholders in texts and the filling of resource formats
 * with arguments. Each replacement case goes through ReplacePlaceholders, which works in the
 * caller's buffer, and through GetReplacedLength, which has to agree on the length. The format
 * cases expect either a finished text or no value at all.
 */
#include "app/ui/support/Placeholders.h"

#include <gtest/gtest.h>

namespace
{
struct ReplaceCase
{
    const char16_t* text;
    const char16_t* replaced;
};

class PlaceholderReplacement : public testing::TestWithParam<ReplaceCase>
{
};

TEST_P(PlaceholderReplacement, ReplacesEveryOccurrenceOfEveryPlaceholder)
{
    // The zero fill supplies the terminator, because copying from a string_view brings none along.
    WCHAR buffer[260] = {};
    std::u16string_view text(GetParam().text);
    std::copy(text.begin(), text.end(), buffer);
    // True is also expected for "plain", so it does not tell whether anything was replaced.
    EXPECT_TRUE(ReplacePlaceholders(buffer, 260));
    EXPECT_EQ(std::u16string(buffer), GetParam().replaced);
    EXPECT_EQ(GetReplacedLength(GetParam().text),
              static_cast<int>(std::u16string(GetParam().replaced).size()));
}

// Names match by exact case, and only the innermost brackets belong to a placeholder:
// "[[SAMPLE_EMAIL]]" keeps its outer pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlaceholderReplacement,
    testing::Values(ReplaceCase{u"Close [WINDOWS_MEDIA_PLAYER] and [WINDOWS_MEDIA_PLAYER].",
                                u"Close Windows Media Player and Windows Media Player."},
                    ReplaceCase{u"[CORVANA_TESSALY_APPLICATION_NAME] [CORVA_Q2_MARKET_NAME]",
                                u"CORVANA TESSALY STRDX"},
                    ReplaceCase{u"[CORVA_COMMON_INSTALLER]", u"Pavonne"},
                    ReplaceCase{u"[windows_media_player] stays", u"[windows_media_player] stays"},
                    ReplaceCase{u"[[SAMPLE_EMAIL]]", u"[name@example.com]"},
                    ReplaceCase{u"plain", u"plain"}));

TEST(Placeholders, AnEmptyTextIsLeftAlone)
{
    WCHAR buffer[4] = {};
    EXPECT_FALSE(ReplacePlaceholders(buffer, 4));
    EXPECT_EQ(GetReplacedLength(u""), 0);
    EXPECT_EQ(GetReplacedLength(nullptr), 0);
}

TEST(Placeholders, TheResultIsCutToTheBuffer)
{
    std::u16string_view text = u"[WINDOWS_MEDIA_PLAYER]";
    WCHAR buffer[64] = {};
    std::copy(text.begin(), text.end(), buffer);
    // The size counts the terminator, so 12 leaves room for 11 characters, "Windows Med". The
    // source text, 22 characters long, may itself exceed that size.
    EXPECT_TRUE(ReplacePlaceholders(buffer, 12));
    EXPECT_EQ(std::u16string(buffer), u"Windows Med");
}

TEST(ResourceFormat, GivesAFormatOnlyTheArgumentsItsConversionsTake)
{
    struct Case
    {
        std::u16string format;
        std::vector<std::u16string> arguments;
        std::optional<std::u16string> result;
    };
    // Conversions and arguments have to match in number and kind. "%%" takes no argument, "%d" and
    // "%n" are refused although the count fits, and an argument left over is refused as well.
    const Case cases[] = {
        {u"Folder %s is not local.", {u"/media/x"}, u"Folder /media/x is not local."},
        {u"100%% of %s", {u"a"}, u"100% of a"},
        {u"%s and %s", {u"a"}, std::nullopt},
        {u"%d files", {u"a"}, std::nullopt},
        {u"%n", {u"a"}, std::nullopt},
        {u"no conversion", {u"a"}, std::nullopt},
        {u"trailing %", {u"a"}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FormatResourceText(c.format, c.arguments), c.result);
    }
}
} // namespace
