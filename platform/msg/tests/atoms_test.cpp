/*
 * Checks how names turn into atom numbers, through RegisterWindowMessageW and through the global
 * atom calls. The message tests run under a fixture with its own root, the plain atom tests need
 * none. Counted string atoms are released again as often as they were added, and the tests use
 * distinct names, so none depends on what another left behind.
 */
#include "platform/msg/atoms.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace platform::msg
{
namespace
{
// Registering a message makes the process listen on the session bus, whose
// socket lies in the runtime folder: below the test's own root.
class RegisteredMessage : public ::testing::Test
{
    corvana::testing::ScopedRoot m_root;
};

TEST_F(RegisteredMessage, OneNumberPerNameWithoutRegardToCase)
{
    UINT arrival = RegisterWindowMessageW(u"WM_TEST_DEVICE_ARRIVAL");
    EXPECT_GE(arrival, 0xC000u);
    EXPECT_LE(arrival, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"wm_test_device_arrival"), arrival);
    EXPECT_NE(RegisterWindowMessageW(u"WM_TEST_DEVICE_REMOVAL"), arrival);
}

TEST_F(RegisteredMessage, RefusesEmptyAndIntegerNames)
{
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(u"#12"), 0u);
}

TEST_F(RegisteredMessage, SurvivesDeletingItsAtom)
{
    UINT message = RegisterWindowMessageW(u"TestKeptMessage");
    // Two deletes would use up the count of an ordinary atom added twice. The registration must
    // outlast both, with the same number.
    GlobalDeleteAtom(static_cast<ATOM>(message));
    GlobalDeleteAtom(static_cast<ATOM>(message));
    EXPECT_EQ(GlobalFindAtomW(u"TestKeptMessage"), message);
}

TEST(Atom, CountsReferencesAndKeepsTheFirstSpelling)
{
    ATOM atom = GlobalAddAtomW(u"Ctrl+Test");
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(GlobalAddAtomW(u"CTRL+TEST"), atom);
    EXPECT_EQ(GlobalFindAtomW(u"ctrl+test"), atom);
    WCHAR name[32];
    EXPECT_EQ(GlobalGetAtomNameW(atom, name, 32), 9u);
    EXPECT_EQ(std::u16string(name), u"Ctrl+Test");
    GlobalDeleteAtom(atom);
    EXPECT_EQ(GlobalFindAtomW(u"Ctrl+Test"), atom);
    // Two adds made two references: the first delete left the atom to be found, this one removes
    // it.
    GlobalDeleteAtom(atom);
    EXPECT_EQ(GlobalFindAtomW(u"Ctrl+Test"), 0);
}

TEST(Atom, IntegerNamesAndLimits)
{
    struct Case
    {
        std::u16string name;
        ATOM expected;
    };
    // 49151 is 0xBFFF, the last number below the string atoms; 256 units is one over the longest
    // name.
    for (const Case& c : {Case{u"#123", 123}, Case{u"#0", 0}, Case{u"#49151", 49151}, Case{u"", 0},
                          Case{std::u16string(256, u'x'), 0}})
    {
        EXPECT_EQ(GlobalAddAtomW(c.name.c_str()), c.expected) << c.name.size();
    }
    WCHAR name[8];
    EXPECT_EQ(GlobalGetAtomNameW(123, name, 8), 4u);
    EXPECT_EQ(std::u16string(name), u"#123");
}

TEST(Atom, NameIsCutToTheBuffer)
{
    ATOM atom = GlobalAddAtomW(u"LongerAtomName");
    WCHAR name[5];
    // Five units hold four characters and the terminator, which the returned count leaves out.
    EXPECT_EQ(GlobalGetAtomNameW(atom, name, 5), 4u);
    EXPECT_EQ(std::u16string(name), u"Long");
    GlobalDeleteAtom(atom);
}
} // namespace
} // namespace platform::msg
