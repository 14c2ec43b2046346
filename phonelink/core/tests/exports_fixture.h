/*
 * Sets up a scratch folder and a device tree for each test, starts the library on them and
 * collects what it reports. A test calls UseDevices, then ClientWindow if it wants messages, then
 * StartUp, and calls VYXUninitialize itself before TearDown takes the backend away. Messages reach
 * RecordingProc while the test pumps and land in g_received, where Got looks them up. In detection
 * mode the reports come through OnDetected into g_detected instead, which is guarded by its own
 * lock.
 */
#pragma once

// The library as the helper service uses it: loaded by name, its exports
// bound by name, with a simulated device tree in place of the machine's;
// what the exports tests share.

#include "phonelink/core/VYX.h"
#include "platform/base/guid.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/module/library.h"
#include "platform/msg/atoms.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/simulated_devices.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vyx_exports
{
namespace dev = platform::device;

// What a call that should succeed may wait: a loaded machine can take seconds
// to hand a queued device event to the worker.
inline constexpr DWORD kPatientMs = 20000;

// The static is set on the first call and kept for the whole process, so the tests share one
// loaded library, and a failed load stays null for later calls. SetUp checks for that.
inline HMODULE Library()
{
    static HMODULE module = platform::module::LoadLibrary("VYX.so");
    return module;
}

template <class Function>
inline Function Bind(const char* name)
{
    return reinterpret_cast<Function>(platform::module::GetProcAddress(Library(), name));
}
// The type comes from the declaration in the header and the lookup from the same name as text, so
// the two cannot drift apart. Inside decltype the export is only named, never used, so the test
// needs no link to it.
#define VYX(name) Bind<decltype(&name)>(#name)

// The maker's phone, a second one that comes later and another maker's
// device with the maker's interface names.
inline std::string PhonesTree()
{
    corvana::testing::PhoneNode phone;
    phone.manufacturer = "Corvana";
    phone.product = "Corvana Test Phone";
    phone.logger = true;
    corvana::testing::PhoneNode second;
    second.name = "phone2";
    second.pid = "2d5f";
    second.serial = "P2";
    second.port = 5;
    second.product = "Second Phone";
    // In the tree but not attached: it shows up only once a test lets phone2 arrive.
    second.present = false;
    return corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture(phone) +
           "[usb other]\nparent = root\nvid = 1234\npid = 0001\n"
           "configuration = TCMD+MCU logging+DSP logging\nserial = com5\nport = 4\n"
           "[interface other.tcmd]\nparent = other\nnumber = 0\nclass = ff-03-00\n"
           "name = Corvana Test Command\n" +
           corvana::testing::TestCommandPhoneFixture(second);
}
inline const std::string kTree = PhonesTree();

// A phone's test-command interface that answers each bulk read with what
// the last bulk write sent.
class EchoFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket& setup, std::uint8_t* data,
                                   unsigned) override
    {
        // The top bit of the request type marks a transfer to the host. The buffer is then filled
        // with the request number, so request 1 with length 3 reads back as 1, 1, 1; a request the
        // other way is just acknowledged.
        if (setup.requestType & 0x80)
        {
            std::memset(data, setup.request, setup.length);
        }
        return {dev::UsbTransferStatus::Completed, setup.length};
    }
    dev::UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned) override
    {
        std::lock_guard hold(m_lock);
        // The same bit in an endpoint address marks a read, so 0x81 reads and 0x01 writes.
        if (endpoint & 0x80)
        {
            // A read never gets more than the last write left, and nothing before the first write.
            // The data is not used up: a second read returns it again.
            const std::size_t n = std::min(length, m_last.size());
            std::memcpy(data, m_last.data(), n);
            return {dev::UsbTransferStatus::Completed, n};
        }
        m_last.assign(data, data + length);
        return {dev::UsbTransferStatus::Completed, length};
    }

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_last;
};

struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
inline std::vector<Received> g_received;

inline LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered messages are numbered from 0xC000 up; those below are ordinary window messages
    // and would only clutter the record.
    if (message >= 0xC000)
    {
        g_received.push_back({message, wParam, lParam});
        return 0;
    }
    return platform::msg::DefWindowProcW(window, message, wParam, lParam);
}

// The number belongs to the name and is not fixed in advance, so the test registers the same name
// again to learn which number to look for.
inline UINT Registered(const char16_t* name)
{
    return platform::msg::RegisterWindowMessageW(name);
}

class VYXExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Library(), nullptr) << platform::module::GetLastLoadError();
        m_root.emplace(true);
        std::ofstream(m_root->ProgramFolder() / "VYX.ini") << "[VYX_VIDS]\nVID_0=vid_e3a6\n";
        // The record is global and would otherwise carry messages over from the test before.
        g_received.clear();
    }

    void TearDown() override
    {
        if (m_window)
        {
            platform::msg::DestroyWindow(m_window);
        }
        dev::SetBackend(nullptr);
        m_root.reset();
    }

    // Echo functions go on before the backend is installed, so the interfaces can answer as soon
    // as the library sees them. The names are attached whatever the tree holds; a test that needs
    // another behaviour attaches its own function under the same name afterwards.
    void UseDevices(const std::string& tree)
    {
        std::string error;
        m_devices =
            dev::SimulatedBackend::FromText(tree, (m_root->Root() / "volumes").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        m_devices->AttachUsbFunction("phone.tcmd", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("phone.mcu", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("phone2.tcmd", std::make_shared<EchoFunction>());
        m_devices->AttachUsbFunction("other.tcmd", std::make_shared<EchoFunction>());
        dev::SetBackend(m_devices);
    }

    // Only the latest window is remembered for TearDown, so a test that opens several destroys the
    // earlier ones itself.
    HWND ClientWindow(
        platform::msg::HiddenWindowKind kind = platform::msg::HiddenWindowKind::MessageOnly)
    {
        m_window = platform::msg::CreateHiddenWindow(RecordingProc, nullptr, nullptr, kind);
        return m_window;
    }

    int StartUp(HWND window, DWORD scanFlags = 13, DWORD switchMode = 0x10000000)
    {
        VYXInitParams params;
        params.scanFlags = scanFlags;
        params.hNotifyWnd = window;
        // Without a window nothing is registered for messages, and such a test has to poll, for
        // example with Devices.
        params.registerFlags = window ? VYX_REGISTER_NOTIFY_WINDOW : 0;
        params.defaultSwitchMode = switchMode;
        return VYX(VYXInitializeAndRegisterEx)(&params);
    }

    static bool PumpUntil(const std::function<bool()>& done)
    {
        return corvana::testing::PumpMessagesUntil(done);
    }

    // Searches everything since the last clear and removes nothing, so it tells that a message
    // came, not how often or in which order.
    bool Got(const char16_t* name, WPARAM deviceId, LPARAM kind)
    {
        const UINT number = Registered(name);
        return std::any_of(g_received.begin(), g_received.end(),
                           [&](const Received& r) {
                               return r.message == number && r.wParam == deviceId &&
                                      r.lParam == kind;
                           });
    }

    std::vector<WORD> Devices()
    {
        CArray<WORD, WORD> list;
        VYX(VYXGetDeviceList)(&list);
        return std::vector<WORD>(list.GetData(), list.GetData() + list.GetSize());
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    HWND m_window = nullptr;
};

// What the detection callbacks were told, in order.
struct Detected
{
    ULONG_PTR context;
    std::string path;
    std::string product; // "(none)" for a null product string
    DWORD removal;
    int classCode;
    WORD deviceId;
};
inline std::mutex g_detectedLock;
inline std::vector<Detected> g_detected;

inline void OnDetected(ULONG_PTR context, VYXDeviceNotification* record)
{
    std::lock_guard hold(g_detectedLock);
    // The texts are copied into the entry, which thus does not depend on the record once the
    // callback returns. A null product is replaced because a string cannot be built from a null
    // pointer.
    g_detected.push_back({context, record->devicePath,
                          record->productString ? record->productString : "(none)", record->removal,
                          record->classCode, record->deviceId});
}
} // namespace vyx_exports
