/*
 * Checks the text helpers for trimming, comparing, splitting and model names, and the CAPILoader
 * class that loads libraries from the program folder. The text tests are tables or direct calls
 * and share no state. The loader tests copy a probe library and a recording logger into a scoped
 * program folder, then judge the loader by its module handle and by the lines it logged. Those
 * lines collect in one list for the whole run, so each test reads from the point where it began.
 */
#include "app/ui/support/APILoader.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>

namespace
{
TEST(Trimming, WorksInPlaceAndAnswersWhereTheTextStarts)
{
    WCHAR padded[] = u"  ab  ";
    WCHAR* start = TrimSpaces(padded);
    // Trailing spaces are cut off in the buffer itself, but leading ones stay and are skipped by
    // the returned pointer. That pointer leads into the caller's array and is not a separate
    // allocation.
    EXPECT_EQ(std::u16string(padded), u"  ab");
    EXPECT_EQ(start, padded + 2);
    WCHAR spaces[] = u"   ";
    EXPECT_EQ(std::u16string(TrimSpaces(spaces)), u"");
    // Only U+0020 is a space.
    WCHAR tabbed[] = u"\tab\t ";
    EXPECT_EQ(std::u16string(TrimSpaces(tabbed)), u"\tab\t");
    // The literal ends in two backslashes, and both have to go.
    WCHAR path[] = u"path\\\\";
    EXPECT_EQ(std::u16string(TrimRightChar(path, u'\\')), u"path");
    EXPECT_EQ(TrimSpaces(nullptr), nullptr);
    EXPECT_EQ(TrimRightSpaces(nullptr), nullptr);
}

using Comparison = bool (*)(const WCHAR*, const WCHAR*);

struct CompareCase
{
    const char* name;
    Comparison compare;
    const WCHAR* text;
    const WCHAR* other;
    bool expected;
};

class Comparisons : public testing::TestWithParam<CompareCase>
{
};

TEST_P(Comparisons, IgnoreCaseAndRefuseNull)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.compare(c.text, c.other), c.expected) << c.name;
}

// An empty part matches, except that ContainsNoCase finds nothing in an empty text, not even an
// empty part. The tests are named by index because GoogleTest does not allow spaces in names, and
// the case names have them.
INSTANTIATE_TEST_SUITE_P(
    Texts, Comparisons,
    testing::Values(CompareCase{"equals", EqualsNoCase, u"Tab", u"tAB", true},
                    CompareCase{"equals null", EqualsNoCase, u"Tab", nullptr, false},
                    CompareCase{"ends", EndsWithNoCase, u"Song.MP3", u".mp3", true},
                    CompareCase{"ends inside", EndsWithNoCase, u"a.mp3.txt", u".mp3", false},
                    CompareCase{"ends empty", EndsWithNoCase, u"a", u"", true},
                    CompareCase{"ends longer", EndsWithNoCase, u"mp3", u".mp3", false},
                    CompareCase{"starts empty", StartsWithNoCase, u"abc", u"", true},
                    CompareCase{"starts longer", StartsWithNoCase, u"ab", u"abc", false},
                    CompareCase{"starts", StartsWithNoCase, u"Corvana Tab", u"CORVANA", true},
                    CompareCase{"starts null", StartsWithNoCase, nullptr, u"", false},
                    CompareCase{"contains", ContainsNoCase, u"My Corvana Tab", u"corvana", true},
                    CompareCase{"contains at end", ContainsNoCase, u"abc", u"BC", true},
                    CompareCase{"contains past end", ContainsNoCase, u"abc", u"bcd", false},
                    CompareCase{"empty text", ContainsNoCase, u"", u"", false},
                    CompareCase{"empty part", ContainsNoCase, u"a", u"", true}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::to_string(info.index); });

struct ListCase
{
    const WCHAR* list;
    const WCHAR* item;
    const WCHAR* delimiters;
    bool expected;
};

TEST(IsInList, TokensAreCutAtEveryDelimiterAndNotTrimmed)
{
    // Cutting "ALPHA, BETA" at the comma leaves " BETA" with its space, so "BETA" does not match
    // and " beta" does. With null delimiters it is enough that the item occurs inside the list.
    // Empty tokens do not count, so ";;;" does not hold the empty item.
    const ListCase cases[] = {
        {u"ALPHA,BETA", u"beta", u",", true},   {u"ALPHA, BETA", u"BETA", u",", false},
        {u"ALPHA, BETA", u" beta", u",", true}, {u"ALPHABETA", u"beta", nullptr, true},
        {u";;a;;b;", u"b", u";", true},         {u";;;", u"", u";", false},
        {u"a|b,c", u"c", u"|,", true},          {nullptr, u"a", u",", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(IsInList(cases[i].list, cases[i].item, cases[i].delimiters), cases[i].expected)
            << "case " << i;
    }
}

TEST(Splitting, PiecesAreTrimmedAndEmptyOnesDropped)
{
    using Pieces = std::vector<std::u16string>;
    // The commas give " a ", " ", "b" and an empty end. Trimming comes before the test for
    // emptiness, so the lone space is dropped too.
    EXPECT_EQ(SplitCommaList(u" a , ,b,"), (Pieces{u"a", u"b"}));
    EXPECT_EQ(SplitCommaList(u"one"), (Pieces{u"one"}));
    EXPECT_EQ(SplitCommaList(u"  "), Pieces{});
    EXPECT_EQ(SplitList(u"a;b | c", u";|"), (Pieces{u"a", u"b", u"c"}));
    // Tabs are kept, as trimming removes plain spaces only.
    EXPECT_EQ(SplitList(u"\ta\t", u","), (Pieces{u"\ta\t"}));
    EXPECT_EQ(SplitList(nullptr, u","), Pieces{});
}

TEST(ModelNames, TheMakersNameGoesWhereverItStands)
{
    // Removal goes on until the name is gone: taking the inner "corvana" out of "corcorvanavana"
    // joins the rest into another one, which goes as well. The remainder is put in lower case,
    // though "Ü" keeps its form.
    const std::pair<const WCHAR*, std::u16string> normal[] = {
        {u"Corvana Tab 2", u" tab 2"},
        {u"CORVANACORVANA", u""},
        {u"corcorvanavana X", u" x"},
        {u"Ünï Tab", u"Ünï tab"},
    };
    for (const auto& [name, expected] : normal)
    {
        // The result is an array that the caller owns, hence the array form of unique_ptr.
        std::unique_ptr<WCHAR[]> result(NormalizeModelName(name));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::u16string(result.get()), expected);
    }
    EXPECT_EQ(StripMakerPrefix(u"CORVANA Tab 2"), u"Tab 2");
    // The name goes together with the space after it, even at the end of a text. Without such a
    // space it stays, as in "Corvana" alone, and of two names only the first is removed.
    EXPECT_EQ(StripMakerPrefix(u"Tab by Corvana "), u"Tab by ");
    EXPECT_EQ(StripMakerPrefix(u"Corvana"), u"Corvana");
    EXPECT_EQ(StripMakerPrefix(u"corvana corvana X"), u"corvana X");
}

// The loader's tests are the only ones here that log: the first of them to
// run binds the recording logging library, which stays loaded for the rest.
class Loader : public testing::Test
{
protected:
    // Both libraries have to be in the program folder before LoggedLines asks for the logger,
    // because the first such request in the run loads the logging library from there.
    void SetUp() override
    {
        const std::filesystem::path modules(CORVANA_TEST_MODULE_DIR);
        std::filesystem::copy_file(modules / "module_probe" / "ModuleProbe.so",
                                   m_root.ProgramFolder() / "ModuleProbe.so");
        std::filesystem::copy_file(modules / "recording_ledgerline" / "Ledgerline.so",
                                   m_root.ProgramFolder() / "Ledgerline.so");
        m_lines = LoggedLines();
        ASSERT_NE(m_lines, nullptr);
        // The list still holds the lines of earlier tests, so its present size marks where this
        // test starts.
        m_linesBefore = m_lines->size();
    }
    // What the loader logged since the test began.
    std::vector<std::u16string> Logged() const
    {
        return {m_lines->begin() + static_cast<std::ptrdiff_t>(m_linesBefore), m_lines->end()};
    }
    // Moves the program folder so deep that the probe's path there has
    // exactly the given number of characters.
    void DeepenProgramFolderTo(std::size_t pathLength)
    {
        const std::u16string name = u"/ModuleProbe.so";
        std::filesystem::path folder = m_root.Root() / "d";
        // Counts the folder "d" and the file name with its slash; the folder name is then padded
        // with "x" up to the wanted length. With a base of 40 and a target of 258, that is 218 of
        // them.
        const std::size_t base = platform::fs::WideFromPath(folder).size() + name.size();
        // The lengths are unsigned, so a base above the target would make the subtraction below
        // wrap to a huge number.
        ASSERT_LT(base, pathLength);
        folder += std::string(pathLength - base, 'x');
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(m_root.ProgramFolder() / "ModuleProbe.so",
                                   folder / "ModuleProbe.so");
        // The scoped root puts the variable back when it goes.
        setenv("CORVANA_PROGRAM_DIR", folder.c_str(), 1);
    }

    corvana::testing::ScopedRoot m_root{true};
    // Points at the library's live list, which grows while a test runs.
    const std::vector<std::u16string>* m_lines = nullptr;
    std::size_t m_linesBefore = 0;

private:
    // The lines of the copy of the library that the logger was bound to
    // (a later test's program folder holds another file of the same name).
    static const std::vector<std::u16string>* LoggedLines()
    {
        Dl_info info;
        Ledgerline::ILogger* logger = GetDeviceMgtLogger();
        // The logger object lies inside the recording library, so dladdr can tell from its address
        // which file was loaded.
        if (!logger || !dladdr(logger, &info) || !info.dli_fname)
        {
            return nullptr;
        }
        // RTLD_NOLOAD gives a handle only to a library that is already loaded. A plain load could
        // bring in a second copy whose list is empty.
        void* library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        using Lines = const std::vector<std::u16string>* (*)();
        auto lines = library ? reinterpret_cast<Lines>(dlsym(library, "RecordingLedgerline_Lines"))
                             : nullptr;
        return lines ? lines() : nullptr;
    }
};

TEST_F(Loader, LoadsFromTheProgramFolderAndFreesOnDestruction)
{
    auto loader = std::make_unique<CAPILoader>(u"ModuleProbe.so");
    ASSERT_NE(loader->m_hModule, nullptr);
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(
        platform::module::GetProcAddress(loader->m_hModule, "ModuleProbe_Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Destroys the loader before the lines are compared, so that the destructor's entry is among
    // them.
    loader.reset();
    EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"Info|CAPILoader contructor",
                                                     u"Info|~CAPILoader destructor"}));
    // Moves the mark past the two lines just checked.
    m_linesBefore = m_lines->size();
    // The temporary is gone by the end of this statement, yet no destructor line is expected: with
    // nothing loaded, only the error and the constructor are logged, in that order.
    EXPECT_EQ(CAPILoader(u"NoSuchLibrary.so").m_hModule, nullptr);
    EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"Info|LoadLibrary:NoSuchLibrary.so errored",
                                                     u"Info|CAPILoader contructor"}));
    EXPECT_EQ(CAPILoader(u"").m_hModule, nullptr);
    EXPECT_EQ(CAPILoader(nullptr).m_hModule, nullptr);
}

// A library whose path in the program folder is too long is not loaded by
// its bare name, which the loader would look up elsewhere.
TEST_F(Loader, APathBeyondTheLimitLoadsNothingRatherThanTheBareName)
{
    // With MAX_PATH at 260, a path of 258 characters still loads and one of 259 does not. Both
    // folders hold a copy of the probe, so the length is all that differs.
    DeepenProgramFolderTo(MAX_PATH - 2);
    EXPECT_NE(CAPILoader(u"ModuleProbe.so").m_hModule, nullptr);
    DeepenProgramFolderTo(MAX_PATH - 1);
    EXPECT_EQ(CAPILoader(u"ModuleProbe.so").m_hModule, nullptr);
}
} // namespace
