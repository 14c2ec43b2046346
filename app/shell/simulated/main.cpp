// TSY on the simulated phone of testing/device: the phone's device tree
// (mass storage with internal memory and a memory card, MTP, modem and USB
// network) and its MTP side become the device layer's backends, so the
// device facade lists it as it lists a real phone. Its services (the
// companion app's contacts service, the portal and the fitness agent) run
// on the loopback while the program runs. Its volumes lie below
// CORVANA_ROOT; the PC's music, photos and videos are made with ffmpeg in
// the home folder when the root is new (DemoMedia.h). A second start while
// the program runs only raises its window. The COM servers the program
// creates are registered as the installer registers them.
//
//   TSY-simulated             the suite on the simulated phone
//   TSY-simulated --real      the suite on this machine's own devices
//   TSY-simulated --script <shot-prefix>
//       as the first, then the scripted session of the tests on its own
//       (ScriptedSession.h).
//
// On the simulated phone, SIGUSR1 pulls its cable out at any moment (no
// eject: its files are out of reach and its services stop answering) and
// SIGUSR2 plugs it in again; each says so on standard output.

#include "app/shell/main/TSYApp.h"
#include "app/shell/simulated/DemoMedia.h"
#include "app/shell/simulated/LoopbackAddress.h"
#include "app/shell/simulated/ScriptedSession.h"
#include "platform/device/device_service.h"
#include "platform/ui/window.h"
#include "platform/wpd/device.h"
#include "testing/device/phone_cable.h"
#include "testing/device/plugged_phone.h"
#include "testing/net/phone_services.h"
#include "tools/installer/ProgramServers.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// The phone plugged in: its volumes and objects below CORVANA_ROOT.
corvana::testing::PluggedPhone g_phone;

// The cable's signals reach a thread of their own through a pipe, so the
// phone goes whatever the program's threads are doing.
int g_cableSignals[2] = {-1, -1};

void OnCableSignal(int signal)
{
    const char which = signal == SIGUSR1 ? 'o' : 'i';
    static_cast<void>(write(g_cableSignals[1], &which, 1));
}

void WatchTheCable(corvana::testing::PhoneCable* cable)
{
    std::thread(
        [cable]
        {
            char which = 0;
            while (read(g_cableSignals[0], &which, 1) == 1)
            {
                const bool changed = which == 'o' ? cable->PullOut() : cable->PlugIn();
                std::printf("%s%s\n", which == 'o' ? "phone pulled out" : "phone plugged in",
                            changed ? "" : " (it was already)");
                std::fflush(stdout);
            }
        })
        .detach();
    struct sigaction action
    {
    };
    action.sa_handler = &OnCableSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);
    std::printf("phone cable: kill -USR1 %d pulls it out, kill -USR2 %d plugs it in again\n",
                static_cast<int>(getpid()), static_cast<int>(getpid()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bool real = false;
    std::string shots;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--real")
        {
            real = true;
        }
        else if (arg == "--script" && i + 1 < argc)
        {
            shots = argv[++i];
        }
        else
        {
            std::fprintf(stderr, "usage: TSY-simulated [--real] [--script <shot-prefix>]\n");
            return 2;
        }
    }
    std::string unregistered;
    if (!RegisterProgramServers(&unregistered))
    {
        std::fprintf(stderr, "TSY-simulated: not registered: %s\n", unregistered.c_str());
        return 1;
    }
    // A second start only hands over to the running window: it plugs in no
    // phone of its own, makes nothing and names no cable of its own.
    std::optional<CInstanceLock> instance = CInstanceLock::OfSession();
    std::optional<corvana::testing::PhoneServices> services;
    if (!real && instance)
    {
        const char* root = std::getenv("CORVANA_ROOT");
        const char* home = std::getenv("HOME");
        if (root == nullptr || home == nullptr)
        {
            std::fprintf(stderr, "TSY-simulated: CORVANA_ROOT and HOME must be set\n");
            return 2;
        }
        std::string error;
        std::optional<corvana::testing::PluggedPhone> phone =
            corvana::testing::PlugInSimulatedPhone(root, &error);
        if (!phone)
        {
            std::fprintf(stderr, "TSY-simulated: the simulated phone: %s\n", error.c_str());
            return 1;
        }
        g_phone = std::move(*phone);
        static_cast<void>(MakeDemoFilesOnce(root, home, g_phone.internalVolume));
        try
        {
            services.emplace();
        }
        catch (const std::exception& failure)
        {
            std::fprintf(stderr, "TSY-simulated: the phone's services: %s\n", failure.what());
            return 1;
        }
        std::printf("services companion %d portal %d agent %d\n", services->Companion().Port(),
                    services->Portal().Port(), services->Agent().Port());
        std::fflush(stdout);
        if (pipe2(g_cableSignals, O_CLOEXEC) == 0)
        {
            static corvana::testing::PhoneCable cable(
                g_phone,
                [&services](bool in)
                {
                    if (services)
                    {
                        static_cast<void>(services->Companion().Control(in ? "back" : "away"));
                    }
                });
            WatchTheCable(&cable);
        }
        platform::ui::SetTimer(nullptr, 0, 300, &UseLoopbackAddress);
    }
    if (!shots.empty() && instance)
    {
        StartScriptedSession(shots, g_phone);
    }
    const int result = TsyMain(argc, argv, std::move(instance));
    services.reset();
    platform::wpd::SetBackend(nullptr);
    platform::device::SetBackend(nullptr);
    return result;
}
