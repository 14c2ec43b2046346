#pragma once

// Test support: the simulated phone as the phone link core meets it. The
// core's INI file names the phone's vendor (the maker's, as Plugmate reads
// it too) and leaves its modem alone, which has no tty behind it; the
// phone's test-command interface in its USB network mode ("phone.wenk.tcmd"
// of phone.fixture) takes the maker's vendor request, the configuration
// switch, and writes down each configuration it was asked for.

#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/device/usb_io.h"
#include "testing/device/simulated_devices.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvana::testing
{
inline void WritePhoneLinkIni(const std::filesystem::path& programFolder)
{
    std::ofstream(programFolder / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_1a2b\n[NEGLECT_MODEM]\nMODEM_MODE_PIDS=pid_3c4d\n";
}

// A test's own program folder with the core's INI file in it, and the
// simulated device tree of phone.fixture as the process's device backend.
class PhoneLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        WritePhoneLinkIni(m_root->ProgramFolder());
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromFile(DeviceFixturePath("phone.fixture"),
                                                                 Root() + "/volumes", &error);
        ASSERT_TRUE(m_devices) << error;
        platform::device::SetBackend(m_devices);
    }
    void TearDown() override
    {
        platform::device::SetBackend(nullptr);
        m_devices.reset();
        m_root.reset();
    }

    std::string Root() const { return m_root->Root().string(); }
    std::filesystem::path ProgramFolder() const { return m_root->ProgramFolder(); }
    platform::device::SimulatedBackend& Devices() { return *m_devices; }

    // A record's fixed text field up to its terminator.
    template <typename Char, std::size_t N>
    static std::basic_string<Char> Text(const Char (&field)[N])
    {
        return std::basic_string<Char>(field, std::find(field, field + N, Char{}));
    }

private:
    std::optional<ScopedRoot> m_root;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
};

class TestCommandInterface : public platform::device::IUsbInterfaceIo
{
public:
    platform::device::UsbTransferResult Control(const platform::device::UsbSetupPacket& setup,
                                                std::uint8_t* data, unsigned) override
    {
        std::lock_guard guard(m_lock);
        if (setup.requestType == 0x40 && setup.request == 1)
        {
            m_switches.push_back(setup.index);
        }
        if (setup.requestType & 0x80)
        {
            std::fill(data, data + setup.length, std::uint8_t{0});
        }
        return {platform::device::UsbTransferStatus::Completed, setup.length};
    }
    platform::device::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t length,
                                             unsigned) override
    {
        return {platform::device::UsbTransferStatus::Completed, length};
    }
    // The configurations asked for, in order.
    std::vector<int> Switches()
    {
        std::lock_guard guard(m_lock);
        return m_switches;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_switches;
};
} // namespace corvana::testing
