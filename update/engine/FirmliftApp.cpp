/*
 * Exports through which a host asks about a phone, runs an update session and passes on network
 * changes. Each goes through App(), which makes the single application object on first use, and
 * the session and network calls work on the state machine that object owns.
 * FWLCheckUpgradeAvailability fills in the device record, then blocks in the dialog host while the
 * machine runs. During that time the arrival and removal exports change the same record under the
 * machine's lock and send messages to the current state; in the idle state they do nothing.
 */
#include "update/engine/FirmliftApp.h"

#include "platform/base/last_error.h"
#include "platform/fs/folder_tree.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/Firmlift.h"
#include "update/engine/RoutingTable.h"
#include "update/engine/ServerLog.h"

#include <memory>
#include <mutex>
#include <string>

using platform::logging::GuardExport;

namespace Firmlift
{
namespace
{
// Sessions of different processes take turns through this name.
constexpr const char16_t* kSessionGate = u"Corvana Tamberline";

// Covers both the test and the making of g_app, so two first calls at once cannot make two
// machines.
std::mutex g_appLock;
std::unique_ptr<CFirmliftApp> g_app;
// One session start at a time in this process.
std::mutex g_sessionLock;
} // namespace

void CFirmliftApp::UseLogOfDataFolder()
{
    platform::fs::EnsureFolderTree(DataFolder());
    UtilityLog::UseEngineOutput(DataFolder() / "FWL.log");
}

CFirmliftApp::CFirmliftApp()
{
    FWL_LOG("CFirmliftApp::CFirmliftApp")
        << "FWL is loaded successfully===================================";
}

CFirmliftApp::~CFirmliftApp() = default;

CFirmliftApp& App()
{
    std::lock_guard guard(g_appLock);
    if (!g_app)
    {
        // The constructor below writes to the log, so the log gets its place first.
        CFirmliftApp::UseLogOfDataFolder();
        g_app = std::make_unique<CFirmliftApp>();
    }
    return *g_app;
}
} // namespace Firmlift

using namespace Firmlift;

int FWLCheckUpgradeAvailability(void* parent, const char* deviceAddress, char* deviceId)
{
    return GuardExport(
        "FWLCheckUpgradeAvailability", 1,
        [&]
        {
            const char* name = "FWLCheckUpgradeAvailability";
            CUpgradeStateMachine& machine = App().Machine();
            // A second caller gets 1 at once instead of waiting for a whole session, as the lock
            // is held until the dialog has closed. The state test also refuses a start while the
            // machine has not come back to idle.
            std::unique_lock start(g_sessionLock, std::try_to_lock);
            if (!start.owns_lock() || machine.CurrentStateId() != UpgradeStateInit)
            {
                return 1;
            }
            HANDLE gate = platform::sync::CreateMutex(TRUE, kSessionGate);
            // Read straight after CreateMutex, before another call can replace it. CreateMutex
            // gives a valid handle even when the name exists already, so the handle alone does not
            // show that another process runs a session.
            const DWORD created = platform::base::GetLastError();
            if (gate && (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED))
            {
                platform::sync::CloseHandle(gate);
                FWL_ERROR(name) << "Another FWP instance is running";
                return 1;
            }
            CFirmliftApp::UseLogOfDataFolder();
            machine.PrepareFolders();
            const std::string device = deviceId ? deviceId : "";
            FWL_LOG(name) << "New Update Request=============";
            FWL_LOG(name) << "FWL Version: " << GetFWLVersion();
            FWL_LOG(name) << "OS Info: " << GetOSInfoString();
            FWL_LOG(name) << "PC Info: " << GetPCInfoString();
            FWL_LOG(name) << "Work Device " << device;
            {
                // The USB exports use this record under the same lock. The scope ends before
                // DoModal, so the lock is not held through the session.
                std::lock_guard guard(machine.Lock());
                machine.DeviceInfo().SetDeviceAddress(deviceAddress ? deviceAddress : "");
                machine.DeviceInfo().SetWorkDeviceId(device);
                machine.DeviceInfo().SetConnected(true);
            }
            std::unique_ptr<IFWLDialogHost> host = CreateDialogHost(parent);
            machine.SetDialogHost(host.get());
            const DWORD delay = machine.Timings().kickOffDelayMs;
            // Returns when the session is over. The state is changed before UPGRADE_MSG_START is
            // sent because the idle state drops every message, so a start sent first would be
            // lost.
            host->DoModal(
                [&machine, delay]
                {
                    platform::sync::Sleep(delay);
                    machine.ChangeState(UpgradeStateReadCurrentDeviceInfo);
                    machine.HandleMessage(UPGRADE_MSG_START);
                });
            // The machine was given a bare pointer to the host, which dies with this scope, so the
            // pointer is taken back first.
            machine.SetDialogHost(nullptr);
            if (gate)
            {
                platform::sync::ReleaseMutex(gate);
                platform::sync::CloseHandle(gate);
            }
            return 0;
        });
}

bool FWLIsDeviceSupported(const char* first, const char* second)
{
    return GuardExport("FWLIsDeviceSupported", false,
                       [&]
                       {
                           // Called for its effect alone: the log is ready before the answer is
                           // written to it.
                           App();
                           const bool supported = IsDeviceSupported(first, second);
                           FWL_LOG("FWLIsDeviceSupported") << "Is device supported: " << supported;
                           return supported;
                       });
}

bool FWLIsDeviceTimeToCheck(const char* deviceId)
{
    return GuardExport(
        "FWLIsDeviceTimeToCheck", false,
        [&]
        {
            App();
            const char* name = "FWLIsDeviceTimeToCheck";
            const std::string device = deviceId ? deviceId : "";
            // This test also records today's call, so a second question for the same phone on one
            // day gets false, whatever the check stamp says. An empty id counts as called already.
            if (IsAPICalledToday(device))
            {
                FWL_LOG(name)
                    << "FWLIsDeviceTimeToCheck has been called today, do nothing for now...";
                return false;
            }
            const bool due = IsTimeToCheck(device);
            FWL_LOG(name) << "Device time to new software check: " << due;
            return due;
        });
}

void FWLNetworkUSBArrival(const char* deviceAddress, const char* deviceId)
{
    GuardExport("FWLNetworkUSBArrival",
                [&]
                {
                    CUpgradeStateMachine& machine = App().Machine();
                    std::lock_guard guard(machine.Lock());
                    if (machine.CurrentStateId() == UpgradeStateInit)
                    {
                        return;
                    }
                    const std::string device = deviceId ? deviceId : "";
                    FWL_LOG("FWLNetworkUSBArrival") << "Device " << device << " is connected";
                    UpgradeDeviceInfo& record = machine.DeviceInfo();
                    // While the session's phone is connected, a repeated arrival and the arrival
                    // of another phone are both dropped.
                    if (record.IsConnected())
                    {
                        return;
                    }
                    if (device == record.GetWorkDeviceId())
                    {
                        // The record is updated before the message, since the state that takes
                        // over may read the connection and the address.
                        record.SetConnected(true);
                        record.SetDeviceAddress(deviceAddress ? deviceAddress : "");
                        machine.HandleMessage(UPGRADE_MSG_DEVICE_ARRIVED);
                    }
                    else
                    {
                        machine.HandleMessage(UPGRADE_MSG_OTHER_DEVICE);
                    }
                });
}

void FWLNetworkUSBRemoval(const char* deviceId)
{
    GuardExport("FWLNetworkUSBRemoval",
                [&]
                {
                    CUpgradeStateMachine& machine = App().Machine();
                    std::lock_guard guard(machine.Lock());
                    if (machine.CurrentStateId() == UpgradeStateInit)
                    {
                        return;
                    }
                    const std::string device = deviceId ? deviceId : "";
                    FWL_LOG("FWLNetworkUSBRemoval") << "Device " << device << " is disconnected";
                    // Another phone going away does not touch the session.
                    if (device == machine.DeviceInfo().GetWorkDeviceId())
                    {
                        machine.DeviceInfo().SetConnected(false);
                        machine.HandleMessage(UPGRADE_MSG_DEVICE_REMOVED);
                    }
                });
}
