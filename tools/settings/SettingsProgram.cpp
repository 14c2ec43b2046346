/*
 * Runs the settings program from its arguments to its exit code. The start-up values are read
 * first, then a named mutex decides whether this instance goes on or raises the one already
 * running. After that the UI is set up, the resource modules are loaded and one modal window is
 * shown.
 */
#include "tools/settings/SettingsProgram.h"

#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/base/debug_output.h"
#include "platform/base/last_error.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"
#include "platform/ui/application.h"
#include "tools/settings/SettingsStartup.h"
#include "tools/settings/SettingsWindow.h"

#include <cstdio>

int RunSettingsProgram(const std::vector<std::u16string>& args)
{
    for (const std::u16string& arg : args)
    {
        platform::base::OutputDebugStringW((arg + u"\n").c_str());
    }
    const SettingsStartup startup = ReadSettingsStartup(args);

    HANDLE mutex = platform::sync::CreateMutex(FALSE, kSettingsMutexName);
    if (mutex == nullptr)
    {
        std::fprintf(stderr, "TSYCC: its instance lock cannot be made (error %u)\n",
                     static_cast<unsigned>(platform::base::GetLastError()));
        return 1;
    }
    // A handle comes back even when the mutex exists already, so the last error alone tells the
    // two cases apart; no other call may come between.
    if (platform::base::GetLastError() == ERROR_ALREADY_EXISTS)
    {
        ActivateRunningInstance();
        platform::sync::CloseHandle(mutex);
        return 1;
    }

    platform::ui::EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    SetStringModuleName(kSettingsStringModule);
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        std::fprintf(stderr, "TSYCC: the resource modules are missing\n");
        FreeResourceModules(&resources);
        platform::sync::CloseHandle(mutex);
        return 1;
    }
    const RECT rect = CenterWindowRect(500, 300);
    {
        // The block destroys the window before the resource modules it points to are freed.
        CMainWnd window(&rect, &resources, startup.workingFolder, startup.hideLanguage);
        (void)window.Show();
    }
    FreeResourceModules(&resources);
    platform::sync::CloseHandle(mutex);
    return 0;
}
