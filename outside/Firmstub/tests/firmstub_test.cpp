// The update calls handed to the update engine when it is there, and
// answered "not available" when it is not.

#include "outside/Firmstub/Firmstub.h"
#include "outside/Firmstub/tests/fake_firmlift.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
PhoneRecord Phone()
{
    // The copies below write no terminator; the texts end because the record starts out zeroed.
    PhoneRecord record{};
    std::u16string(u"A1B2C3D4E5").copy(record.wszSerialNumber, 63);
    std::u16string(u"RW512").copy(record.wszModel, 259);
    return record;
}

TEST(Firmstub, WithoutTheUpdateEngineNothingIsOffered)
{
    corvana::testing::ScopedRoot root(true);
    const PhoneRecord phone = Phone();
    EXPECT_FALSE(Firmstub_CheckUpdateRequest(&phone, u"RW512", 0));
    EXPECT_EQ(Firmstub_CheckUpgradeAvailability(0, &phone, u"192.168.16.2"),
              FIRMSTUB_E_NOT_AVAILABLE);
    // The events have no result to check: the case shows that both calls return without an engine,
    // the removal with a null address.
    Firmstub_SetWENKEvent(u"A1B2C3D4E5", u"192.168.16.2", 1);
    Firmstub_SetWENKEvent(u"A1B2C3D4E5", nullptr, 0);
    EXPECT_FALSE(Firmstub_CheckUpdateRequest(nullptr, u"RW512", 0));
}

// Once found, the engine stays loaded for the process: this case runs in
// a child, so that the other case still finds none.
TEST(Firmstub, TheCallsGoToTheUpdateEngineByName)
{
    corvana::testing::ScopedRoot root(true);
    const std::filesystem::path fake =
        std::filesystem::path(CORVANA_TEST_MODULE_DIR) / "fake_firmlift" / "Firmlift.so";
    std::filesystem::copy_file(fake, root.ProgramFolder() / "Firmlift.so");
    // The child's exit code names the step that failed, from 1 (engine not loaded) to 4 (other
    // calls than expected); 0 is a pass.
    const corvana::testing::ChildOutcome outcome = corvana::testing::RunInChild(
        [] { return true; },
        []
        {
            HMODULE engine = platform::module::LoadLibrary(u"Firmlift");
            if (!engine)
            {
                return 1;
            }
            // The module has one global state, so what is set here is what the engine called
            // through Firmstub answers.
            FakeFirmliftState& state = *platform::module::GetProc<FakeFirmliftState* (*)()>(
                engine, "FakeFirmlift_State")();
            const PhoneRecord phone = Phone();
            if (!Firmstub_CheckUpdateRequest(&phone, u"RW512 R1.2", 0))
            {
                return 2;
            }
            {
                // The lock ends with this block: the engine's functions take the same mutex, which
                // is not recursive, so holding it over the next calls would lock it twice in one
                // thread.
                std::lock_guard guard(state.lock);
                state.timeToCheck = false;
                state.checkResult = 1;
            }
            // The phone is still supported, so the FALSE comes from the time check alone; the 1 is
            // the engine's own result passed on.
            if (Firmstub_CheckUpdateRequest(&phone, u"RW512 R1.2", 0) ||
                Firmstub_CheckUpgradeAvailability(42, &phone, u"192.168.16.2") != 1)
            {
                return 3;
            }
            Firmstub_SetWENKEvent(u"A1B2C3D4E5", u"192.168.16.2", 1);
            Firmstub_SetWENKEvent(u"A1B2C3D4E5", nullptr, 0);
            // Support is asked before time, with the phone text first and the model second; 42 is
            // the option arriving as the parent window, and the serial number serves as the id.
            const std::vector<std::string> expected = {"supported RW512 R1.2 RW512",
                                                       "time A1B2C3D4E5",
                                                       "supported RW512 R1.2 RW512",
                                                       "time A1B2C3D4E5",
                                                       "check 42 192.168.16.2 A1B2C3D4E5",
                                                       "arrival 192.168.16.2 A1B2C3D4E5",
                                                       "removal A1B2C3D4E5"};
            std::lock_guard guard(state.lock);
            return state.calls == expected ? 0 : 4;
        });
    EXPECT_TRUE(outcome.prepared && !outcome.signalled);
    EXPECT_EQ(outcome.exitCode, 0);
}
} // namespace
