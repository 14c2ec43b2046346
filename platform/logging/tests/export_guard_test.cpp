/*
 * Checks that a guarded body's result comes back unchanged, and that an exception becomes the
 * failure value and a line on stderr, which each throwing test captures around the guarded call.
 */
#include "platform/logging/export_guard.h"
#include "platform/logging/ledgerline_client.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

using platform::logging::GuardExport;

namespace
{
// The error line also goes to the logging library's own files: below the
// test's root, and closed with it.
class ExportGuard : public testing::Test
{
protected:
    void TearDown() override { Ledgerline::CloseLogging(); }

    // gtest runs TearDown before it destroys the fixture, so logging is shut down while this root
    // still exists.
    corvana::testing::ScopedRoot m_root;
};

TEST_F(ExportGuard, PassesTheBodysResultThrough)
{
    // The failure value differs from the result, so 7 can only come from the body.
    EXPECT_EQ(GuardExport("NTest_Ok", -1, [] { return 7; }), 7);
}

TEST_F(ExportGuard, TurnsEveryExceptionIntoTheFailureAndAnErrorLine)
{
    struct Case
    {
        void (*raise)();
        const char* expectedWhat;
    };
    // The first two rows reach the std::exception handler and report what(); the int reaches the
    // catch-all, which passes null and gets the fixed text.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {[] { throw std::runtime_error("disk gone"); }, "disk gone"},
        {[] { throw 42; }, "not a std::exception"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        const int result = GuardExport("NTest_Start", 0x7001,
                                       [&]() -> int
                                       {
                                           c.raise();
                                           return 0;
                                       });
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0x7001);
        EXPECT_NE(line.find("NTest_Start"), std::string::npos) << line;
        EXPECT_NE(line.find(c.expectedWhat), std::string::npos) << line;
    }
}

TEST_F(ExportGuard, AVoidExportSwallowsItsException)
{
    testing::internal::CaptureStderr();
    bool ran = false;
    GuardExport("NTest_Destroy",
                [&]
                {
                    // Set before the throw, so it shows the body was entered even though it never
                    // finishes.
                    ran = true;
                    throw std::length_error("too long");
                });
    EXPECT_TRUE(ran);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
}
} // namespace
