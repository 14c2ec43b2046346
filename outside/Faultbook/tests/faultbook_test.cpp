#include "outside/Faultbook/Faultbook.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using PFN_FakeLedgerline_Lines = const std::vector<std::u16string>* (*)();

// Runs first: the logging library is looked for once, at the first report.
TEST(Faultbook, WritesEachReportToTheLog)
{
    corvana::testing::ScopedRoot root(true);
    std::filesystem::copy_file(platform::fs::ExecutableFolder() / "fake_ledgerline" /
                                   "Ledgerline.so",
                               root.ProgramFolder() / "Ledgerline.so");
    FaultbookErrorInfo info{0x5005, 0, {}};
    ASSERT_EQ(Faultbook_ReportError(nullptr, &info), 0);
    info.lErrorID = 0x5002;
    ASSERT_EQ(Faultbook_ReportError(nullptr, &info), 0);

    auto lines = platform::module::GetProc<PFN_FakeLedgerline_Lines>(
        platform::module::LoadLibrary(u"Ledgerline.dll"), "FakeLedgerline_Lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(*lines(), (std::vector<std::u16string>{u"Faultbook|3|Error 0x5005 reported",
                                                     u"Faultbook|3|Error 0x5002 reported"}));
}

TEST(Faultbook, StoresTheIdForTheCaller)
{
    FaultbookErrorInfo info{0x5003, 0, {}};
    LONG id = 0;
    EXPECT_EQ(Faultbook_ReportError(&id, &info), 0);
    EXPECT_EQ(id, 0x5003);
    EXPECT_EQ(Faultbook_ReportError(nullptr, &info), 0) << "a null id pointer is accepted";
    id = 7;
    EXPECT_EQ(Faultbook_ReportError(&id, nullptr), -1);
    EXPECT_EQ(id, 7);
}
} // namespace
