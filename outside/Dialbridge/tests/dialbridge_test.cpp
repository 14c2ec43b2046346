// The phone SDK over the phone link core, with the simulated phone in its
// USB network mode (the maker's test-command interface beside its network
// adapter) as the core's phone.

#include "outside/Dialbridge/Dialbridge.h"
#include "platform/base/text.h"
#include "platform/device/simulated_backend.h"
#include "platform/device/usb_io.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/device/phone_link.h"
#include "testing/device/simulated_devices.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
namespace dev = platform::device;

// Runs each test with the simulated phone in its USB network mode. Start adds to m_started for
// each start it makes, and TearDown makes that many NPhone_Uninitialize calls, so a test that ends
// its sessions itself has to set the count back.
class PhoneSdk : public corvana::testing::PhoneLinkTest
{
protected:
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Attached before the phone arrives, so the test-command interface is already served when
        // the arrival is noticed.
        Devices().AttachUsbFunction("phone.wenk.tcmd", m_testCommand);
        Devices().Remove("phone");
        Devices().Arrive("phone.wenk");
    }
    void TearDown() override
    {
        // The sessions end before the base class takes its surroundings down. The count finishes
        // at -1, which does no harm because GoogleTest builds a new fixture for each test.
        while (m_started-- > 0)
        {
            (void)NPhone_Uninitialize(0);
        }
        PhoneLinkTest::TearDown();
    }

    // Starts the SDK and waits until the core knows the phone: its connection id.
    std::optional<std::uint32_t> Start()
    {
        std::int32_t result = -1;
        EXPECT_EQ(NPhone_Initialize(0, 0, &result), 1) << result;
        // A failed expectation above does not leave the function, so a failed start is counted
        // too; TearDown ignores what the matching NPhone_Uninitialize returns.
        ++m_started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::int32_t count = 0;
        // The phone may become known only after NPhone_Initialize has returned, so both an error
        // code and a count of zero mean "not yet" until the 20 seconds are over.
        while (NPhone_GetConnectionNum(&count) != 0 || count == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "the core never saw the phone";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        PhoneRecord record{};
        EXPECT_EQ(NPhone_GetConnection(0, &record), 0);
        // The record carries the id as decimal text, while NPhone_GetConnectionByID takes a
        // number.
        return static_cast<std::uint32_t>(
            std::stoul(platform::base::Utf16ToUtf8(Text(record.wszConnectionId))));
    }

    // Held by the fixture as well as handed to the device, so a test can still read the recorded
    // switches afterwards.
    std::shared_ptr<corvana::testing::TestCommandInterface> m_testCommand =
        std::make_shared<corvana::testing::TestCommandInterface>();
    int m_started = 0;
};

TEST_F(PhoneSdk, WithoutTheCoresIniFileTheSdkDoesNotStart)
{
    std::filesystem::remove(ProgramFolder() / "VYX.ini");
    std::int32_t result = -1;
    // NPhone_Initialize answers 1 for success and 0 for failure, with the core's code in `result`;
    // the query calls return the code itself, where 0 is success.
    EXPECT_EQ(NPhone_Initialize(0, 0, &result), 0);
    EXPECT_EQ(result, 120);
    std::int32_t count = 0;
    EXPECT_EQ(NPhone_GetConnectionNum(&count), 124);
    // The failed start must not have written a new file in place of the removed one.
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() / "VYX.ini"));
}

TEST_F(PhoneSdk, NothingAnswersBeforeTheSdkIsStarted)
{
    std::int32_t count = 0;
    EXPECT_EQ(NPhone_GetConnectionNum(&count), 124);
    PhoneRecord record{};
    EXPECT_EQ(NPhone_GetConnectionByID(1, &record, 0), 124);
    EXPECT_EQ(NPhone_SwitchMode(u"1", 1, nullptr), 124);
    // Ending a session that was never started answers 0; ending a started one answers 1.
    EXPECT_EQ(NPhone_Uninitialize(0), 0);
}

TEST_F(PhoneSdk, AConnectionIsThePhoneTheCoreKnows)
{
    const std::optional<std::uint32_t> started = Start();
    ASSERT_TRUE(started);
    const std::uint32_t id = *started;
    PhoneRecord record{};
    ASSERT_EQ(NPhone_GetConnectionByID(id, &record, 0), 0);
    EXPECT_EQ(Text(record.wszSerialNumber), u"A1B2C3D4E5");
    EXPECT_EQ(Text(record.wszModel), u"RW512");
    EXPECT_EQ(record.lProductId, 0x3c4f);
    EXPECT_EQ(Text(record.wszConnectionId), platform::base::Utf8ToUtf16(std::to_string(id)));
    // The next number is a well-formed id that no phone has, which gives 7 (unknown device).
    // 0x10000 does not fit the 16-bit device id the core uses, which gives 4 (invalid argument);
    // cut to 16 bits it would have become 0.
    EXPECT_EQ(NPhone_GetConnectionByID(id + 1, &record, 0), 7);
    EXPECT_EQ(NPhone_GetConnectionByID(0x10000, &record, 0), 4);

    WCHAR text[128] = {};
    ASSERT_EQ(NPhone_GetProperty(id, NPHONE_PROP_PRODUCT, text, 0), 0);
    EXPECT_EQ(Text(text), u"RW512");
    ASSERT_EQ(NPhone_GetProperty(id, NPHONE_PROP_SERIAL, text, 0), 0);
    EXPECT_EQ(Text(text), u"A1B2C3D4E5");
    // Its test-command interface can be had.
    EXPECT_EQ(NPhone_GetProperty(id, NPHONE_PROP_TEST_COMMAND, nullptr, 0), 0);
    std::int32_t mode = 0x10000000;
    EXPECT_EQ(NPhone_GetProperty(id, NPHONE_PROP_AUTO_SWITCH, &mode, 0), 0);
    EXPECT_NE(NPhone_GetProperty(id, 3, text, 0), 0);
    // The product text needs a buffer to go to, so null is an invalid argument here, although the
    // test-command property above accepts it.
    EXPECT_EQ(NPhone_GetProperty(id, NPHONE_PROP_PRODUCT, nullptr, 0), 4);
}

TEST_F(PhoneSdk, ASwitchIsTheMakersRequestForTheModesConfiguration)
{
    const std::optional<std::uint32_t> started = Start();
    ASSERT_TRUE(started);
    const std::uint32_t id = *started;
    const std::u16string text = platform::base::Utf8ToUtf16(std::to_string(id));
    const std::int32_t seenThrough = 2;
    EXPECT_EQ(NPhone_SwitchMode(text.c_str(), 1, &seenThrough), 0);
    EXPECT_EQ(NPhone_SwitchMode(text.c_str(), 4, nullptr), 0);
    // No digits at all, a text that does not start with a digit, and a number above 65535, the
    // largest 16-bit id.
    for (const char16_t* bad : {u"", u"x1", u"70000"})
    {
        EXPECT_EQ(NPhone_SwitchMode(bad, 1, nullptr), 4);
    }
    // The id is good this time, so it is the mode that is refused.
    EXPECT_EQ(NPhone_SwitchMode(text.c_str(), 3, nullptr), 4);
    // The four refused calls left no trace: the phone saw just the two accepted modes, in the
    // order of the calls.
    EXPECT_EQ(m_testCommand->Switches(), (std::vector<int>{1, 4}));
}

// The core's arrivals reach the process's top-level windows, where the
// device facade's listeners hear them.
TEST_F(PhoneSdk, TheCoresArrivalsReachTheTopLevelWindows)
{
    // Static because the window procedure is a lambda without captures, which cannot reach a local
    // of the test. It outlives the test body, so it is cleared in case the test is repeated in one
    // process.
    static std::vector<std::pair<WPARAM, LPARAM>> arrivals;
    arrivals.clear();
    HWND listener = platform::msg::CreateHiddenWindow(
        [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
        {
            // A registered message gets its number at run time, so it is looked up by name and
            // cannot be a case label.
            if (message == platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"))
            {
                arrivals.emplace_back(wParam, lParam);
                return 1;
            }
            return platform::msg::DefWindowProcW(hwnd, message, wParam, lParam);
        },
        nullptr, nullptr, platform::msg::HiddenWindowKind::TopLevel);
    // The listener has to exist before Start, or an arrival announced during the start would find
    // no window.
    ASSERT_TRUE(listener);
    const std::optional<std::uint32_t> id = Start();
    ASSERT_TRUE(id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrivals.empty() && std::chrono::steady_clock::now() < deadline)
    {
        MSG msg;
        // Messages posted to the listener wait in this thread's queue until they are dispatched
        // here; sleeping alone would never fill `arrivals`.
        while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
        {
            platform::msg::DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::msg::DestroyWindow(listener);
    // The test-command interface, under the phone's connection id.
    EXPECT_EQ(arrivals, (std::vector<std::pair<WPARAM, LPARAM>>{{*id, 2}}));
}

TEST_F(PhoneSdk, TheCoreRunsWhileAnySessionNeedsIt)
{
    const std::optional<std::uint32_t> started = Start();
    ASSERT_TRUE(started);
    const std::uint32_t id = *started;
    std::int32_t result = -1;
    // This second start bypasses Start and is not counted in m_started. The first
    // NPhone_Uninitialize therefore leaves one session, and the phone can still be queried.
    ASSERT_EQ(NPhone_Initialize(0, 0, &result), 1);
    ASSERT_EQ(NPhone_Uninitialize(0), 1);
    PhoneRecord record{};
    EXPECT_EQ(NPhone_GetConnectionByID(id, &record, 0), 0);
    ASSERT_EQ(NPhone_Uninitialize(0), 1);
    // Both sessions are already ended, so TearDown must not end one more.
    m_started = 0;
    EXPECT_EQ(NPhone_GetConnectionByID(id, &record, 0), 124);
}
} // namespace
