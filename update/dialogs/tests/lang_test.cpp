// The dialogs' texts from "FWLLang.xml": the user's language and country,
// the fallback folders, English last, and what a broken file gives.

#include "platform/base/text.h"
#include "testing/scoped_root.h"
#include "update/dialogs/FWLLang.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace Firmlift
{
namespace
{
// Each test sets LANG, writes a language file inside the scoped root and asks GetString for a key.
// The file is rewritten several times in one process, so the expectations hold only if a lookup
// reflects the file as it is now.
class LangFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // LC_ALL and LC_MESSAGES outrank LANG in the usual locale order, so a value inherited from
        // the shell could hide the LANG a test sets.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    // The temporary stream truncates the old file and is closed at the end of the statement, so
    // the text is on disk before the next lookup.
    void Write(const std::string& text) { std::ofstream(GetLangFilePath()) << text; }
    corvana::testing::ScopedRoot m_root{true};
};

// One key in the folders given, each holding its folder's name.
std::string File(std::initializer_list<const char*> folders)
{
    std::string text = "<?xml version=\"1.0\"?><STRINGS><KEY>";
    for (const char* folder : folders)
    {
        text += std::string("<") + folder + ">" + folder + "</" + folder + ">";
    }
    // EMPTY_US sits inside KEY beside the language folders, as a child that no locale may pick.
    // File({"en", "fr"}) gives KEY the texts "en" and "fr", so the text found names the folder
    // chosen.
    return text + "<EMPTY_US><en-us></en-us><en>plain</en></EMPTY_US></KEY></STRINGS>";
}

TEST_F(LangFile, TheUsersFolderThenItsFallbackThenEnglish)
{
    // The Spanish rows fix the fallback order: es_MX tries es-mx, then es-la, then en, and passes
    // over a plain es, while es_ES takes es even when es-la is there.
    struct Case
    {
        const char* locale;
        std::initializer_list<const char*> folders;
        const char* found;
    } cases[] = {
        {"en_US.UTF-8", {"en"}, "en"},
        {"fr_BE.UTF-8", {"en", "fr", "fr-be"}, "fr-be"},
        {"fr_BE.UTF-8", {"en", "fr"}, "fr"},
        {"fr_BE", {"en"}, "en"},
        {"es_MX.UTF-8", {"en", "es", "es-la", "es-mx"}, "es-mx"},
        {"es_MX.UTF-8", {"en", "es", "es-la"}, "es-la"},
        {"es_MX.UTF-8", {"en", "es"}, "en"},
        {"es_ES.UTF-8", {"en", "es", "es-la"}, "es"},
        {"zh_HK.UTF-8", {"en", "zh-cn", "zh-tw"}, "zh-tw"},
        {"zh_SG.UTF-8", {"en", "zh-cn", "zh-tw"}, "zh-cn"},
        {"nn_NO.UTF-8", {"en", "nb"}, "nb"},
        {"C", {"en", "c"}, "en"},
        {"", {"en"}, "en"},
        // A locale that is no folder name never reaches the path expression.
        {"en_U'S]", {"en"}, "en"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.locale);
        setenv("LANG", c.locale, 1);
        Write(File(c.folders));
        EXPECT_EQ(GetString("KEY"), platform::base::Utf8ToUtf16(c.found));
    }
}

TEST_F(LangFile, AnEmptyNodeIsNotFoundAndNothingFoundIsEmpty)
{
    setenv("LANG", "en_US.UTF-8", 1);
    Write("<STRINGS><KEY><en-us></en-us><en>plain</en></KEY><NONE><de>nur</de></NONE></STRINGS>");
    EXPECT_EQ(GetString("KEY"), u"plain");
    EXPECT_EQ(GetString("NONE"), u"");
    EXPECT_EQ(GetString("MISSING"), u"");
    // The first text lacks only its closing STRINGS tag and holds a complete KEY, yet gives
    // nothing: a file that does not parse is not used in part.
    for (const char* broken : {"<STRINGS><KEY><en>plain</en></KEY>", "", "not xml at all"})
    {
        SCOPED_TRACE(broken);
        Write(broken);
        EXPECT_EQ(GetString("KEY"), u"");
    }
    std::filesystem::remove(GetLangFilePath());
    EXPECT_EQ(GetString("KEY"), u"");
}

TEST_F(LangFile, ATextIsKeptToItsLength)
{
    setenv("LANG", "en_US.UTF-8", 1);
    Write("<STRINGS><KEY><en>" + std::string(3000, 'a') + "</en></KEY></STRINGS>");
    EXPECT_EQ(GetString("KEY"), std::u16string(kMaxLangText, u'a'));
}

// Only %s and %% are replaced. A %s without a field becomes empty, so "%s %s %s" with "1" keeps
// its two spaces, and a field's own "%s%n" is not expanded again.
TEST(FillFields, OnlyTheKnownPlaceholdersAreFilled)
{
    const struct
    {
        const char16_t* text;
        std::vector<std::u16string> fields;
        const char16_t* filled;
    } cases[] = {
        {u"%s of %s", {u"1", u"2"}, u"1 of 2"},
        {u"%s %s %s", {u"1"}, u"1  "},
        {u"%n%x%d%p%", {u"1"}, u"%n%x%d%p%"},
        {u"100%% %s%%", {u"done"}, u"100% done%"},
        {u"%1$s %.1000s", {u"a"}, u"%1$s %.1000s"},
        {u"%s", {u"%s%n"}, u"%s%n"},
        {u"", {u"a"}, u""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FillFields(c.text, c.fields), c.filled) << platform::base::Utf16ToUtf8(c.text);
    }
}
} // namespace
} // namespace Firmlift
