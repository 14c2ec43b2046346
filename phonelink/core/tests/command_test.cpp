// A test command from the export to the phone and back through the real
// core: the supervisor routes it to the launcher, the launcher's bus writes
// and reads through the core's USB session, and the session's transfers
// reach the protocols' simulated phone on the phone's claimed interface.

#include "phonelink/core/VYX.h"
#include "phonelink/protocols/BusApplication.h"
#include "phonelink/protocols/BusInterface.h"
#include "phonelink/protocols/tests/simulated_phone.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace dev = platform::device;

namespace
{
constexpr const char* kTree = R"(
[hub root]
vid = 1d6b
pid = 0002
class = 09
serial = 0000:00:14.0
[usb phone]
parent = root
vid = e3a6
pid = 2d5e
configuration = TCMD+MCU logging+DSP logging
serial = P1
port = 3
[interface phone.tcmd]
parent = phone
number = 8
class = ff-03-00
name = Corvana Test Command
)";

// The phone's interface as the core's USB session drives it, handed on to
// the simulated phone in the form of VYXWriteData / VYXReadData.
class PhoneFunction : public dev::IUsbInterfaceIo
{
public:
    explicit PhoneFunction(vyxtest::FakeCore& phoneSide) : m_phoneSide(phoneSide) {}

    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned timeoutMs) override
    {
        std::vector<BYTE> block{setup.requestType,
                                setup.request,
                                static_cast<BYTE>(setup.value),
                                static_cast<BYTE>(setup.value >> 8),
                                static_cast<BYTE>(setup.index),
                                static_cast<BYTE>(setup.index >> 8),
                                static_cast<BYTE>(setup.length),
                                static_cast<BYTE>(setup.length >> 8)};
        std::lock_guard hold(m_lock);
        if (setup.requestType & 0x80)
        {
            block.resize(8 + setup.length);
            DWORD length = static_cast<DWORD>(block.size());
            if (m_phoneSide.readData(0, 0, 4, block.data(), &length, timeoutMs) != 0)
            {
                return {dev::UsbTransferStatus::TimedOut, 0};
            }
            std::memcpy(data, block.data(), std::min<std::size_t>(length, setup.length));
            return {dev::UsbTransferStatus::Completed, std::min<std::size_t>(length, setup.length)};
        }
        block.insert(block.end(), data, data + setup.length);
        DWORD length = static_cast<DWORD>(block.size());
        const bool ok = m_phoneSide.writeData(0, 0, 4, block.data(), &length, timeoutMs) == 0;
        return {ok ? dev::UsbTransferStatus::Completed : dev::UsbTransferStatus::Stalled,
                setup.length};
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned timeoutMs) override
    {
        std::lock_guard hold(m_lock);
        DWORD n = static_cast<DWORD>(length);
        const int result = endpoint & 0x80 ? m_phoneSide.readData(0, 0, 2, data, &n, timeoutMs)
                                           : m_phoneSide.writeData(0, 0, 2, data, &n, timeoutMs);
        return {result == 0 ? dev::UsbTransferStatus::Completed : dev::UsbTransferStatus::TimedOut,
                n};
    }

private:
    std::mutex m_lock;
    vyxtest::FakeCore& m_phoneSide;
};

TEST(CoreCommands, ANamedCommandReachesThePhoneAndItsAnswerComesBack)
{
    corvana::testing::ScopedRoot root(true);
    std::ofstream(root.ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
    // The core's link, installed when the library was loaded.
    static IVYXCoreLink* const core = GetCoreLink();
    {
        // Only the simulated phone's side of the fake: the core stays the link.
        vyxtest::FakeCore phoneSide(root.ProgramFolder().string() + "/");
        SetCoreLink(core);
        std::vector<BYTE> answer{0x12, 0x34};
        vyxtest::SimulatedPhone phone(
            phoneSide, [&](const std::vector<BYTE>& request)
            { return std::optional(vyxtest::LegacyReply(request, answer)); });
        auto devices = dev::SimulatedBackend::FromText(kTree, (root.Root() / "v").string());
        ASSERT_TRUE(devices);
        devices->AttachUsbFunction("phone.tcmd", std::make_shared<PhoneFunction>(phoneSide));
        dev::SetBackend(devices);

        VYXInitParams params;
        params.scanFlags = 13;
        params.testCommandOption = 2; // the built-in tables
        ASSERT_EQ(VYXInitializeAndRegisterEx(&params), 0);
        int handle = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (VYXFindInterfaceHandle(0, "Corvana Test Command", &handle) != 0 &&
               std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(handle, -1);

        BYTE support = 0x01;
        BYTE reply[16] = {};
        int length = sizeof reply;
        EXPECT_EQ(VYXSendCommand(0, handle, "RSSI", &support, 1, reply, &length, 0, kTableTimeout),
                  0);
        ASSERT_EQ(length, 2);
        EXPECT_EQ(reply[0], 0x12);
        EXPECT_EQ(reply[1], 0x34);
        ASSERT_FALSE(phone.requests.empty());
        EXPECT_EQ(phone.requests.back()[3], 0x27);
        EXPECT_EQ(phone.interfaces.back(), 8);
        // Unknown devices and handles are refused before the launcher.
        EXPECT_EQ(VYXSendCommand(9, handle, "RSSI", &support, 1, reply, &length, 0, 100), 7);
        EXPECT_EQ(VYXSendRawCommand(9, handle, &support, 1, reply, &length, 0, 100), 54);
        EXPECT_EQ(VYXUninitialize(), 0);
        ShutdownBusApplication();
        dev::SetBackend(nullptr);
    }
    SetCoreLink(core); // the fake let go of it
}
} // namespace
