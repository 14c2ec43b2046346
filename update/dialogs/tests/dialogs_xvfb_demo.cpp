// Update dialogs on a real display for the display test: a session of the
// dialog manager that shows the dialogs of the states given on the command
// line one after the other. For each it prints "shown <key> <x> <y> <width>
// <height>" (the client area on the screen) and goes on once the file
// "<folder>/next-<n>" exists (n counted from 1); it ends after the last.

#include "platform/ui/window.h"
#include "update/dialogs/FWLDialogManager.h"
#include "update/engine/FirmliftApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace platform::ui;
using namespace Firmlift;

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::vector<int> states;
    for (int i = 2; i < argc; ++i)
    {
        states.push_back(std::atoi(argv[i]));
    }
    CUpgradeStateMachine& machine = App().Machine();
    machine.Upgrade().displayName = "Tessa 7";
    machine.Upgrade().intermediateTargetVersion = "plat.4.6.0.X200";
    machine.DeviceInfo().SetVorlisVersion("plat.4.5.7.X200");

    CFWLDialogManager manager(nullptr, [](int) {});
    manager.SetShownCallback(
        [&](int key)
        {
            CFWLDialog* dialog = manager.Dialog(key);
            RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_INVALIDATE);
            POINT origin{0, 0};
            ClientToScreen(dialog->GetSafeHwnd(), &origin);
            const SIZE size = dialog->ClientSize();
            std::printf("shown %d %d %d %d %d\n", key, static_cast<int>(origin.x),
                        static_cast<int>(origin.y), static_cast<int>(size.cx),
                        static_cast<int>(size.cy));
            std::fflush(stdout);
        });
    manager.DoModal(
        [&]
        {
            for (std::size_t n = 0; n < states.size(); ++n)
            {
                manager.RefreshUI(states[n]);
                if (states[n] == UpgradeStateDownloadFile)
                {
                    manager.RefreshProgressBar({64, "118.5", "75.8", 1});
                }
                const std::filesystem::path next = folder / ("next-" + std::to_string(n + 1));
                for (int i = 0; i < 600 && !std::filesystem::exists(next); ++i)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            manager.Close();
        });
    return 0;
}
