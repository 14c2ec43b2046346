/*
 * Tests error reporting against a fake logging library placed in a temporary program folder. The
 * environment copies the library there before the first test runs, and LoggedLines reads back what
 * the fake has recorded. The recorded lines are shared by the tests and pile up, so a test notes
 * the count first and looks only at what was added after it.
 */
#include "outside/Faultbook/Faultbook.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
using PFN_FakeLedgerline_Lines = const std::vector<std::u16string>* (*)();

// One program folder for the whole run, holding the fake logging library:
// Faultbook looks for its logger once, at the first report of the process,
// whichever test makes it.
class FakeLoggingEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_root = std::make_unique<corvana::testing::ScopedRoot>(true);
        std::filesystem::copy_file(std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                       "fake_ledgerline" / "Ledgerline.so",
                                   m_root->ProgramFolder() / "Ledgerline.so");
    }
    void TearDown() override { m_root.reset(); }

private:
    std::unique_ptr<corvana::testing::ScopedRoot> m_root;
};

// Initialising this global registers the environment before the tests are run. GoogleTest takes
// ownership of the object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new FakeLoggingEnvironment);

// The returned reference is to the fake's live list, not a copy: it grows with later reports, and
// iterators into it may then become invalid.
const std::vector<std::u16string>& LoggedLines()
{
    static const auto lines = platform::module::GetProc<PFN_FakeLedgerline_Lines>(
        platform::module::LoadLibrary(u"Ledgerline.dll"), "FakeLedgerline_Lines");
    return *lines();
}

TEST(Faultbook, WritesEachReportToTheLog)
{
    const std::size_t before = LoggedLines().size();
    FaultbookErrorInfo info{0x5005, 0, {}};
    ASSERT_EQ(Faultbook_ReportError(nullptr, &info), 0);
    info.lErrorID = 0x5002;
    ASSERT_EQ(Faultbook_ReportError(nullptr, &info), 0);

    const std::vector<std::u16string>& lines = LoggedLines();
    // The 3 is the error level, which the fake writes as a digit between the logger's tag and the
    // text.
    EXPECT_EQ(std::vector<std::u16string>(lines.begin() + before, lines.end()),
              (std::vector<std::u16string>{u"Faultbook|3|Error 0x5005 reported",
                                           u"Faultbook|3|Error 0x5002 reported"}));
}

// A logging library that throws makes the report fail instead of ending
// the program; the id still reaches the caller.
TEST(Faultbook, AnExceptionWhileReportingIsTheReportsFailure)
{
    const std::size_t before = LoggedLines().size();
    FaultbookErrorInfo info{0x5EEE, 0, {}};
    LONG id = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Faultbook_ReportError(&id, &info), -1);
    const std::string line = testing::internal::GetCapturedStderr();
    // The guard reports the swallowed exception on stderr, with both the export's name and the
    // exception's own text.
    EXPECT_NE(line.find("Faultbook_ReportError"), std::string::npos) << line;
    EXPECT_NE(line.find("the log is full"), std::string::npos) << line;
    EXPECT_EQ(id, 0x5EEE);
    // The fake throws before it adds the line, so the count stays as it was.
    EXPECT_EQ(LoggedLines().size(), before);
}

TEST(Faultbook, StoresTheIdForTheCaller)
{
    FaultbookErrorInfo info{0x5003, 0, {}};
    LONG id = 0;
    EXPECT_EQ(Faultbook_ReportError(&id, &info), 0);
    EXPECT_EQ(id, 0x5003);
    EXPECT_EQ(Faultbook_ReportError(nullptr, &info), 0) << "a null id pointer is accepted";
    // A value unlike any id reported here shows that a null record leaves the caller's variable
    // alone.
    id = 7;
    EXPECT_EQ(Faultbook_ReportError(&id, nullptr), -1);
    EXPECT_EQ(id, 7);
}
} // namespace
