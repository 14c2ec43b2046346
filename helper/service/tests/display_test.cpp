// The service started as its user unit starts it at log-in, before the
// desktop has a display: it starts no tray agent (which would find no
// display) and says that it waits; once the desktop tells the user's
// service manager its display (python3-dbusmock's systemd template on a
// private user bus stands in for the manager), the service starts the
// agent, the installed program, on that display: the test's own X server.
// The service starts an agent only where none of its user runs, so the
// case runs where it sees only its own processes.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ServiceMain.h"
#include "helper/service/ServiceSettings.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/msg/queue.h"
#include "platform/proc/process_snapshot.h"
#include "testing/dbus_mock.h"
#include "testing/message_pump.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"
#include "testing/xvfb_server.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
// What a step that should happen may take on a loaded machine.
constexpr std::chrono::seconds kDisplayPatience{60};

std::string Log()
{
    return platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
}

bool AgentRuns()
{
    for (const platform::proc::ProcessEntry& entry : platform::proc::SnapshotProcesses())
    {
        if (entry.ownerUid == geteuid() &&
            platform::base::Utf16ToUtf8(entry.exeFile) == "CorvaHelperAgent")
        {
            return true;
        }
    }
    return false;
}

TEST(ServiceWithoutADisplay, WaitsForTheDesktopsDisplayThenStartsTheAgentOnIt)
{
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    ASSERT_FALSE(AgentRuns());
    corvana::testing::ScopedRoot root(true);
    const corvana::testing::NoBus noLogind(corvana::testing::DbusMock::Bus::System, root.Root());
    corvana::testing::XvfbServer server;
    ASSERT_TRUE(server.Running());
    corvana::testing::DbusMock manager(root.Root() / "bus",
                                       corvana::testing::DbusMock::Bus::Session, "systemd",
                                       "org.freedesktop.systemd1", "/org/freedesktop/systemd1");
    ASSERT_TRUE(manager.Started());
    const auto setEnvironment = [&](const std::string& entries)
    {
        return manager
            .Python("bus.get_object('org.freedesktop.systemd1', '/org/freedesktop/systemd1').Set("
                    "'org.freedesktop.systemd1.Manager', 'Environment', dbus.Array([" +
                    entries +
                    "], signature='s'), dbus_interface='org.freedesktop.DBus.Properties')")
            .Succeeded();
    };
    ASSERT_TRUE(manager
                    .Python("mock.AddProperty('org.freedesktop.systemd1.Manager', 'Environment', "
                            "dbus.Array(['LANG=C.UTF-8'], signature='s'))")
                    .Succeeded());
    // The unit's environment at log-in: no display, and no platform of Qt's.
    const corvana::testing::ScopedVariable noDisplay("DISPLAY", std::nullopt);
    const corvana::testing::ScopedVariable noWayland("WAYLAND_DISPLAY", std::nullopt);
    const corvana::testing::ScopedVariable noPlatform("QT_QPA_PLATFORM", std::nullopt);
    // The agent of the installation beside the service.
    std::filesystem::create_symlink(std::string(std::getenv("CORVANA_BIN_DIR")) +
                                        "/CorvaHelperAgent",
                                    root.ProgramFolder() / "CorvaHelperAgent");
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
    UtilityLog::Init();

    int exitCode = -1;
    std::thread service([&] { exitCode = ServiceStart(DefaultServiceOptions()); });
    EXPECT_TRUE(corvana::testing::PumpMessagesUntil(
        [] { return Log().find("the session has no display yet") != std::string::npos; },
        kDisplayPatience));
    // A round of the wait and more: still no agent.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(CCorvaConnectServer::kDisplayWaitMs * 3 / 2));
    EXPECT_FALSE(AgentRuns());

    // The desktop imports its display into the service manager.
    ASSERT_TRUE(setEnvironment("'LANG=C.UTF-8', 'DISPLAY=" + server.Display() + "'"));
    EXPECT_TRUE(corvana::testing::PumpMessagesUntil(
        [&]
        {
            return Log().find("starting the agent on DISPLAY=" + server.Display() +
                              " of the service manager") != std::string::npos;
        },
        kDisplayPatience));
    EXPECT_TRUE(corvana::testing::PumpMessagesUntil(
        [] { return Log().find("HANDSHAKE COMPLETED") != std::string::npos; }, kDisplayPatience));
    EXPECT_TRUE(AgentRuns());
    EXPECT_EQ(Log().find("no display for the tray icon"), std::string::npos);

    // The service's stop ends the agent too.
    RequestServiceStop();
    service.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(corvana::testing::PumpMessagesUntil([] { return !AgentRuns(); }, kDisplayPatience));
    if (HasFailure())
    {
        std::cerr << Log();
    }
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
    }
}
} // namespace
