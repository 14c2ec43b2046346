/*
 * Checks the printf-style formatter in its char and char16_t forms. Most tests fill a table of
 * Case rows with finished results and hand it to ExpectAll. The test of huge widths goes another
 * way: WithinMemory forks a child with limited memory, AllBounded runs BoundedCase rows there, and
 * the verdict returns as an exit status, since expectations recorded in the child would not reach
 * the parent. Very long floating-point text is compared with what snprintf writes for the same
 * format and value.
 */
#include "platform/base/format.h"
#include "platform/base/wintypes.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The sanitizers' hook on every allocation; null in a build without one. The
// test asks at run time rather than by the preprocessor, so that every
// build compiles, and warns about, the same code.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*))
    __attribute__((weak));

namespace platform::base
{
namespace
{
// One table row. The result is stored, not the call, so the whole table has been formatted before
// ExpectAll compares its first row; a crash in a row therefore shows no label.
template <typename Ch>
struct Case
{
    const char* what;
    std::basic_string<Ch> got;
    std::basic_string<Ch> expected;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide those after it. Callers name Ch
// themselves because it cannot be deduced from nested braces.
template <typename Ch>
void ExpectAll(std::initializer_list<Case<Ch>> cases)
{
    for (const Case<Ch>& c : cases)
    {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

// Typed LONG so that the %ld row passes exactly that type; the %d behind it shows that the next
// argument is still read correctly.
const LONG kMinusFive = -5;

// In a wide format plain %s and %c take char16_t, while %S, %C and the h prefix take char text,
// read as UTF-8: the bytes C3 A9 become the one unit U+00E9. The last row converts a long text
// before two shorter ones, so leftovers of an earlier conversion would show up in a later one.
TEST(FormatWide, TextArgumentsFollowTheFormatsWidth)
{
    ExpectAll<char16_t>({
        {"%s is wide", Format(u"<%s>", u"caf\u00E9"), u"<caf\u00E9>"},
        {"%S is narrow", Format(u"<%S>", "caf\xC3\xA9"), u"<caf\u00E9>"},
        {"%hs is narrow", Format(u"<%hs>", "x"), u"<x>"},
        {"%ls and %ws are wide", Format(u"<%ls%ws>", u"a", u"b"), u"<ab>"},
        {"%c is wide", Format(u"%c", u'\u20AC'), u"\u20AC"},
        {"%C is narrow", Format(u"%C", 'z'), u"z"},
        {"%hc is narrow, %lc wide", Format(u"%hc%lc", 'n', u'w'), u"nw"},
        {"null text",
         Format(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
         u"(null)|(null)"},
        {"supplementary text", Format(u"%s", u"\U0001F3B5"), u"\U0001F3B5"},
        {"converted texts one after another", Format(u"%S|%hs|%hc", "a longer one", "ab", 'c'),
         u"a longer one|ab|c"},
    });
}

// The mirror image of the wide test: here %S, %C and %ls take char16_t and are written as UTF-8,
// so U+20AC becomes three bytes. A lone surrogate has no UTF-8 form and is expected as U+FFFD, the
// bytes EF BF BD.
TEST(FormatNarrow, TextArgumentsFollowTheFormatsWidth)
{
    ExpectAll<char>({
        {"%s is narrow", Format("<%s>", "caf\xC3\xA9"), "<caf\xC3\xA9>"},
        {"%S is wide", Format("<%S>", u"caf\u00E9"), "<caf\xC3\xA9>"},
        {"%ls is wide", Format("<%ls>", u"\u20AC"), "<\xE2\x82\xAC>"},
        {"%hs is narrow", Format("<%hs>", "n"), "<n>"},
        {"%C is wide", Format("%C", u'\u00E9'), "\xC3\xA9"},
        {"%c is narrow", Format("%c", 'q'), "q"},
        {"lone surrogate", Format("%S", std::u16string(1, char16_t(0xD800)).c_str()),
         "\xEF\xBF\xBD"},
        {"converted texts one after another", Format("%S|%ls|%C", u"a longer one", u"\u00E9", u'c'),
         "a longer one|\xC3\xA9|c"},
    });
}

// The values are chosen so that a wrong size changes the text: 1 << 33 would print as 0 if %Iu
// were cut to 32 bits. The short sizes do cut: 70000 - 65536 is 4464 for %hd, and 300 - 256 is 44
// for %hhu. INT64_MIN matters because its magnitude does not fit a signed 64-bit integer.
TEST(FormatNarrow, IntegerSizesAreThoseOfWindows)
{
    ExpectAll<char>({
        {"%d", Format("%d", -42), "-42"},
        {"%i", Format("%i", 7), "7"},
        {"%u of -1", Format("%u", -1), "4294967295"},
        {"%ld takes a LONG", Format("%ld|%d", kMinusFive, 3), "-5|3"},
        {"%lu", Format("%lu", DWORD(4000000000u)), "4000000000"},
        {"%I64d min", Format("%I64d", INT64_MIN), "-9223372036854775808"},
        {"%I64u max", Format("%I64u", UINT64_MAX), "18446744073709551615"},
        {"%I64x", Format("%I64x", std::uint64_t(0xDEADBEEFCAFEull)), "deadbeefcafe"},
        {"%I64d then %d", Format("%I64d %d", std::int64_t(1) << 40, 9), "1099511627776 9"},
        {"%lld", Format("%lld", -1234567890123ll), "-1234567890123"},
        {"%I32d", Format("%I32d|%d", -3, 4), "-3|4"},
        {"%jd", Format("%jd", std::int64_t(-1) << 40), "-1099511627776"},
        {"%Iu is pointer-sized", Format("%Iu", SIZE_T(1) << 33), "8589934592"},
        {"%zu", Format("%zu", SIZE_T(12)), "12"},
        {"%hd cuts to 16 bits", Format("%hd", 70000), "4464"},
        {"%hhu cuts to 8 bits", Format("%hhu", 300), "44"},
        {"%x %X", Format("%x %X", 0xABCDu, 0xABCDu), "abcd ABCD"},
        {"%o", Format("%o", 8), "10"},
        {"%16ld%16ld", Format("%16ld%16ld", LONG(-1), LONG(30)),
         "              -1              30"},
    });
}

// Covers how the flags combine. The width includes the sign and the 0x prefix, so %#06x of 255 is
// 0x00ff. A precision on an integer switches the zero flag off, so %08.3d of 7 is padded with
// blanks to "     007". A negative star width means left-aligned with its absolute value, and a
// negative star precision counts as none given. The largest octal value has 22 digits, to which
// the # flag adds a leading 0.
TEST(FormatNarrow, FlagsWidthAndPrecision)
{
    ExpectAll<char>({
        {"width", Format("[%5d]", 42), "[   42]"},
        {"left", Format("[%-5d]", 42), "[42   ]"},
        {"zero", Format("[%05d]", -42), "[-0042]"},
        {"plus", Format("[%+d|%+d]", 5, -5), "[+5|-5]"},
        {"space", Format("[% d]", 5), "[ 5]"},
        {"alt hex", Format("[%#x|%#X|%#x]", 255, 255, 0), "[0xff|0XFF|0]"},
        {"alt hex zero-padded", Format("[%#06x]", 255), "[0x00ff]"},
        {"alt octal", Format("[%#o]", 8), "[010]"},
        {"alt octal of the largest", Format("[%#llo]", UINT64_MAX), "[01777777777777777777777]"},
        {"precision on integers", Format("[%.3d|%08.3d]", 7, 7), "[007|     007]"},
        {"precision 0 of 0", Format("[%.0d]", 0), "[]"},
        {"%02X bytes", Format("%02X%02X", 0x0A, 0xFF), "0AFF"},
        {"%#010x", Format("%#010x", 0x1F), "0x0000001f"},
        {"star width", Format("[%*d]", 5, 42), "[   42]"},
        {"negative star width is left", Format("[%*d]", -5, 42), "[42   ]"},
        {"star precision", Format("[%.*s]", 2, "abcdef"), "[ab]"},
        {"negative star precision is none", Format("[%.*s]", -1, "abc"), "[abc]"},
        {"both stars", Format("[%*.*f]", 8, 2, 3.14159), "[    3.14]"},
        {"string width", Format("[%5s|%-5s]", "ab", "cd"), "[   ab|cd   ]"},
        {"zero flag pads text", Format("[%05s]", "ab"), "[000ab]"},
        {"char width", Format("[%3c]", 'x'), "[  x]"},
        {"percent", Format("100%%"), "100%"},
    });
}

// 2.25, 2.5 and -1.25 are exact in binary and lie halfway between two results, so these rows pin
// rounding to the even digit: 2.2, 2 and -1.2. Pointers print as 16 upper-case hex digits without
// a prefix.
TEST(FormatNarrow, FloatingPointAndPointers)
{
    int probe = 0;
    ExpectAll<char>({
        {"%f", Format("%f", 1.5), "1.500000"},
        {"%.1f", Format("%.1f", 2.25), "2.2"},
        {"%.0f", Format("%.0f", 2.5), "2"},
        {"%10.3f", Format("[%10.3f]", 3.14159), "[     3.142]"},
        {"%-8.1f", Format("[%-8.1f]", -1.25), "[-1.2    ]"},
        {"%e", Format("%e", 12345.678), "1.234568e+04"},
        {"%E", Format("%E", 0.5), "5.000000E-01"},
        {"%g", Format("%g %g", 0.0001, 1e20), "0.0001 1e+20"},
        {"%+.2f", Format("%+.2f", 1.0), "+1.00"},
        {"%lf", Format("%lf", 0.25), "0.250000"},
        {"%p", Format("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
        {"%p width", Format("[%20p]", reinterpret_cast<void*>(0xAB)), "[    00000000000000AB]"},
        {"%n stores nothing", Format("%d%n%d", 1, &probe, 2), "12"},
    });
    // %n has to take its pointer argument, or the 2 after it would not print, yet must leave the
    // target alone.
    EXPECT_EQ(probe, 0);
}

// Repeats a selection of the narrow rows, since the wide form has to give the same digits, signs
// and padding in char16_t units.
TEST(FormatWide, NumbersAndPaddingMatchTheNarrowForm)
{
    ExpectAll<char16_t>({
        {"%d", Format(u"%d|%5d|%-5d|%05d", -1, 2, 3, -4), u"-1|    2|3    |-0004"},
        {"%I64d", Format(u"%I64d", INT64_MAX), u"9223372036854775807"},
        {"%x", Format(u"%#x %08X", 0xBEEFu, 0xBEEFu), u"0xbeef 0000BEEF"},
        {"%.1f", Format(u"%.1f GB", 1.25), u"1.2 GB"},
        {"%04d-%02d-%02d", Format(u"%04d-%02d-%02d %02d:%02d:%02d.%03d", 2024, 3, 9, 7, 5, 1, 42),
         u"2024-03-09 07:05:01.042"},
        {"%p", Format(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF"},
        {"%%", Format(u"%d%%", 50), u"50%"},
    });
}

TEST(FormatWide, PrecisionNeverSplitsACharacter)
{
    // Precision counts char16_t units. The note takes two of them, so after "a" a precision of 2
    // has room for only half of it and stops at "a", while 3 takes the whole pair.
    ExpectAll<char16_t>({
        {"surrogate pair kept whole", Format(u"[%.2s]", u"a\U0001F3B5b"), u"[a]"},
        {"pair fits", Format(u"[%.3s]", u"a\U0001F3B5b"), u"[a\U0001F3B5]"},
        {"precision on narrow text", Format(u"[%.3S]", "abcdef"), u"[abc]"},
    });
    // Here the units are UTF-8 bytes, also for wide arguments: with %.3S the "a" takes one byte
    // and U+00E9 two, which leaves no room for the "z".
    ExpectAll<char>({
        {"utf-8 sequence kept whole", Format("[%.2s]", "a\xC3\xA9z"), "[a]"},
        {"wide text cut in utf-8 units", Format("[%.3S]", u"a\u00E9z"), "[a\xC3\xA9]"},
    });
}

TEST(FormatEdges, OddFormats)
{
    // An unknown conversion takes no argument, so the 4 is still there for the %d behind it. A
    // lone percent at the end prints nothing, and text that came from an argument is not scanned
    // for conversions again.
    ExpectAll<char>({
        {"unknown conversion prints its letter", Format("%y-%d", 4), "y-4"},
        {"trailing percent", Format("abc%"), "abc"},
        {"null format", Format(static_cast<const char*>(nullptr)), ""},
        {"percent in an argument is text", Format("%s", "%d%s"), "%d%s"},
    });
    EXPECT_EQ(Format(static_cast<const char16_t*>(nullptr)), u"");
}

// Gives FormatAppendV the va_list it needs from an ordinary call. The text is taken by value, so
// the caller's literal becomes a buffer of its own that is extended and returned.
template <typename Ch>
std::basic_string<Ch> Appended(std::basic_string<Ch> text, const Ch* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatAppendV(text, format, args);
    va_end(args);
    return text;
}

// A line put together in one buffer: what it held stays, and widths count
// from the argument, not from the buffer's start.
TEST(FormatAppend, KeepsWhatTheTextHeld)
{
    // In the second row the 7 gets four blanks before it, five columns in all, although "abc"
    // already stands in the buffer. An empty or null format leaves the text as it was.
    ExpectAll<char16_t>({
        {"after a prefix", Appended<char16_t>(u"12:00\t", u"%s -> %s", u"a", u"b"),
         u"12:00\ta -> b"},
        {"width of its own", Appended<char16_t>(u"abc", u"%5d|%-3s|", 7, u"x"), u"abc    7|x  |"},
        {"empty format", Appended<char16_t>(u"abc", u""), u"abc"},
        {"null format", Appended<char16_t>(u"abc", nullptr), u"abc"},
    });
    ExpectAll<char>({
        {"after a prefix", Appended<char>("12:00\t", "%S (%x)", u"caf\u00E9", 255u),
         "12:00\tcaf\xC3\xA9 (ff)"},
    });
}

TEST(FormatToBuffer, CutsAndAlwaysTerminates)
{
    // Filled with marks so that the checks can tell what was written. Of five units one goes to
    // the terminator: seven letters are cut to "abcd" with -1, while "1234" just fits and returns
    // its length.
    char16_t wide[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(FormatToBuffer(wide, 5, u"%s", u"abcdefg"), -1);
    EXPECT_EQ(std::u16string(wide), u"abcd");
    EXPECT_EQ(FormatToBuffer(wide, 5, u"%d", 1234), 4);
    EXPECT_EQ(std::u16string(wide), u"1234");

    char narrow[4] = {'#', '#', '#', '#'};
    // With a count of 0 there is no room even for the terminator, so the buffer must stay
    // untouched; with 1 the terminator is the one thing written.
    EXPECT_EQ(FormatToBuffer(narrow, 0, "%d", 1), -1);
    EXPECT_EQ(narrow[0], '#');
    EXPECT_EQ(FormatToBuffer(narrow, 1, "%d", 1), -1);
    EXPECT_EQ(narrow[0], '\0');
    EXPECT_EQ(CopyToBuffer(narrow, 4, "xyz"), 3);
    EXPECT_STREQ(narrow, "xyz");
}

TEST(CopyWhole, CopiesTheWholeTextOrEmptiesTheBuffer)
{
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_TRUE(CopyWhole(wide, std::u16string_view(u"abc")));
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Four letters need five units, so the copy is refused and the old "abc" is cleared as well,
    // rather than leaving a cut or stale text.
    EXPECT_FALSE(CopyWhole(wide, std::u16string_view(u"abcd")));
    EXPECT_EQ(wide[0], u'\0');
    char narrow[1] = {'#'};
    // An empty text needs just its terminator and so fits a buffer of one.
    EXPECT_TRUE(CopyWhole(narrow, std::string_view()));
    EXPECT_FALSE(CopyWhole(narrow, std::string_view("x")));
    EXPECT_FALSE(CopyWhole(static_cast<char*>(nullptr), 0, "x"));
}
// Runs the function in a child process that may allocate no block above
// `limit` bytes: under a sanitizer (whose shadow memory no address space
// limit would leave room for) a larger request ends the child at once;
// elsewhere its address space is held to what it has plus the limit. True
// when the function returned true within it.
bool WithinMemory(std::size_t limit, const std::function<bool()>& body)
{
    // Static because the allocation hook is a plain function pointer: its lambda cannot capture,
    // but it can read a static. It is set before fork, so the child inherits the value.
    static std::size_t s_limit;
    s_limit = limit;
    pid_t child = fork();
    if (child == 0)
    {
        // The address of a weak symbol is null when nothing defines it, which tells the two kinds
        // of build apart at run time.
        if (__sanitizer_install_malloc_and_free_hooks)
        {
            const int installed = __sanitizer_install_malloc_and_free_hooks(
                [](const volatile void*, std::size_t size)
                {
                    if (size > s_limit)
                    {
                        // _exit ends the child without running exit handlers, which belong to the
                        // parent's test run.
                        _exit(3);
                    }
                },
                [](const volatile void*) {});
            // Zero means the hook was not installed. The limit would then go unchecked, so the
            // child reports this with a status of its own instead of passing.
            if (installed == 0)
            {
                _exit(4);
            }
        }
        else
        {
            // The first number in statm is the process's total size in pages. The cap is that size
            // in bytes plus limit, so a larger request fails and arrives below as std::bad_alloc.
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t room = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + limit;
            const rlimit cap{room, room};
            setrlimit(RLIMIT_AS, &cap);
        }
        try
        {
            // The exit status carries the verdict: 0 for true, 1 for false, 3 for a block above
            // the limit, 4 for a missing hook.
            _exit(body() ? 0 : 1);
        }
        catch (const std::bad_alloc&)
        {
            _exit(3);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Statuses 3 and 4 get messages of their own; a plain false or a child ended by a signal only
    // makes the function return false.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "a block above the limit";
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << "no allocation hook";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Unlike Case, a row holds the call itself, so that AllBounded can supply the buffer. The result
// is -1 where the text is cut, otherwise its length.
template <typename Ch>
struct BoundedCase
{
    const char* what;
    std::function<int(Ch* buffer, std::size_t count)> format;
    std::basic_string<Ch> expected; // in a buffer of 16 units
    int result;
};

// Runs in the child of WithinMemory, so it reports mismatches on stderr and returns a bool instead
// of using expectations. It goes on after a mismatch, so one run lists the failing rows of its
// table.
template <typename Ch>
bool AllBounded(std::initializer_list<BoundedCase<Ch>> cases)
{
    bool ok = true;
    for (const BoundedCase<Ch>& c : cases)
    {
        Ch buffer[16];
        const int result = c.format(buffer, 16);
        if (result != c.result || buffer != c.expected)
        {
            std::fprintf(stderr, "%s: %d\n", c.what, result);
            ok = false;
        }
    }
    return ok;
}

// A width or precision far past the buffer costs no more than the buffer:
// the result is cut at its end and no block near the asked size is made.
TEST(FormatToBuffer, HugeWidthsAndPrecisionsStopAtTheBuffersEnd)
{
    using Wide = BoundedCase<char16_t>;
    using Narrow = BoundedCase<char>;
    // Fifteen units, as the sixteenth of the buffer holds the terminator.
    const std::u16string spaces(15, u' ');
    const std::u16string zeros(15, u'0');
    // The limit is 1 MiB, while the widths and precisions ask for 500 million units and more, so
    // building the full text first would exceed it.
    EXPECT_TRUE(WithinMemory(
        1 << 20,
        [&]
        {
            // Expected texts are the first 15 units of the full result. A right-aligned 7 lies far
            // past the end, so only blanks remain; with the zero flag the sign of -7 comes first,
            // then 14 zeros. INT_MIN as a star width has no positive counterpart in an int. Three
            // rows differ in kind: %g drops trailing zeros, so 1.5 fits and returns 3; inf ignores
            // the precision; and a zero-filled inf is padded with blanks.
            return AllBounded<char16_t>({
                       Wide{"width 500000000",
                            [](auto* b, auto n) { return FormatToBuffer(b, n, u"%500000000d", 7); },
                            spaces, -1},
                       Wide{"largest width",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%2147483647d", 7); },
                            spaces, -1},
                       Wide{"left-aligned",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%-2147483647d|", 7); },
                            u"7" + spaces.substr(1), -1},
                       Wide{"zero flag",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%02147483647d", -7); },
                            u"-" + zeros.substr(1), -1},
                       Wide{"integer precision",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647x", 255); },
                            zeros, -1},
                       Wide{"star width",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%*s", INT_MAX, u"x"); },
                            spaces, -1},
                       Wide{"negative star width",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%*c", INT_MIN, u'x'); },
                            u"x" + spaces.substr(1), -1},
                       Wide{"pointer width",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%2147483647p", nullptr); },
                            spaces, -1},
                       Wide{"%f precision",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647f", 1.5); },
                            u"1.5" + zeros.substr(3), -1},
                       Wide{"%f width",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%2147483647.1f", 1.5); },
                            spaces, -1},
                       Wide{"%e both",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%-2147483647.2147483647e", -1.5); },
                            u"-1.5" + zeros.substr(4), -1},
                       Wide{"%#g precision",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%#.2147483647g", 1.5); },
                            u"1.5" + zeros.substr(3), -1},
                       Wide{"%a precision",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647a", 1.0); },
                            u"0x1." + zeros.substr(4), -1},
                       Wide{"%Lf precision",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647Lf", 1.5L); },
                            u"1.5" + zeros.substr(3), -1},
                       Wide{"%g trims its zeros",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647g", 1.5); },
                            u"1.5", 3},
                       Wide{"inf has no digits",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%.2147483647f", HUGE_VAL); },
                            u"inf", 3},
                       Wide{"zero-filled inf",
                            [](auto* b, auto n)
                            { return FormatToBuffer(b, n, u"%02147483647f", HUGE_VAL); },
                            spaces, -1},
                   }) &&
                   AllBounded<char>({
                       Narrow{"narrow width",
                              [](auto* b, auto n)
                              { return FormatToBuffer(b, n, "%2147483647u", 7u); },
                              std::string(15, ' '), -1},
                       Narrow{"narrow %f",
                              [](auto* b, auto n)
                              { return FormatToBuffer(b, n, "%+.2147483647f", 2.0); },
                              "+2." + std::string(12, '0'), -1},
                       Narrow{"narrow text",
                              [](auto* b, auto n)
                              { return FormatToBuffer(b, n, "%-2147483647s", "ab"); },
                              "ab" + std::string(13, ' '), -1},
                   });
        }));
}

// Beyond the exact digits of a double (1074) and of a long double (16445)
// the C library's own text is the reference, cut or not.
TEST(FormatNarrow, LongFloatingPointMatchesTheCLibrary)
{
    const char* const formats[] = {"%.1500f",      "%+.1500e",     "%#.1500g",
                                   "%.1500g",      "%-1600.1500a", "%01600.1500f",
                                   "% 1700.1200e", "%1600.1200f",  "%01600f"};
    // Picks the extremes: the smallest subnormal, which has the most fraction digits, a value near
    // the largest double, one that binary cannot hold exactly, and zero, infinity and a negated
    // NaN, which take paths of their own.
    const double values[] = {1.5, -0.1, 4.9e-324, 1.7e308, 0.0, HUGE_VAL, -NAN};
    for (const char* format : formats)
    {
        for (double value : values)
        {
            // Room enough for the longest text here: 1.7e308 under %.1500f has 309 digits, a point
            // and 1500 decimals. snprintf returns the length without the terminator, and the
            // resize trims to it.
            std::string expected(4096, '\0');
            expected.resize(static_cast<std::size_t>(
                std::snprintf(expected.data(), expected.size(), format, value)));
            EXPECT_EQ(Format(format, value), expected) << format << " " << value;
            char cut[64];
            // A text of 64 characters already counts as cut, because the terminator needs the last
            // place. Cut or whole, the buffer must hold the first 63 characters of the reference.
            const int whole = static_cast<int>(expected.size());
            EXPECT_EQ(FormatToBuffer(cut, sizeof(cut), format, value),
                      whole < static_cast<int>(sizeof(cut)) ? whole : -1);
            EXPECT_EQ(std::string(cut), expected.substr(0, sizeof(cut) - 1)) << format;
        }
    }
    const char* const longFormats[] = {"%.17000Lf", "%#.17000Lg", "%-17100.16600Le"};
    for (const char* format : longFormats)
    {
        // The last two values lie outside the range of a double, so a detour through double would
        // turn them into zero and infinity. The longest text, 1e4000 with 17000 decimals, takes
        // about 21000 characters of the 40000.
        for (long double value : {1.5L, -3.25e-4000L, 1e4000L})
        {
            std::string expected(40000, '\0');
            expected.resize(static_cast<std::size_t>(
                std::snprintf(expected.data(), expected.size(), format, value)));
            EXPECT_EQ(Format(format, value), expected) << format;
        }
    }
}
} // namespace
} // namespace platform::base
