/*
 * Gathers what the settings window needs before it opens: folders, the hide-language flag and its
 * rectangle. The working folder is sought in three steps, each tried when the one before gave
 * nothing: the first argument, the last used profile's mapped folder, the local data folder. It
 * also finds and raises the window of a running instance.
 */
#include "tools/settings/SettingsStartup.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/SettingsFolders.h"
#include "app/ui/support/FolderHelpers.h"
#include "platform/base/debug_output.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window.h"
#include "tools/settings/SettingsFiles.h"

#include <filesystem>
#include <system_error>

namespace
{
// The provider kind whose section a file's setting lives in.
INT32 KindOfSection(const char16_t* section)
{
    // The view makes this a comparison of text, not of pointers. Any other section name counts as
    // a profile section.
    return std::u16string_view(section) == u"Halden.TSY.Infrastructure.ApplicationSettings"
               ? enumConfigurationKind_Application
               : enumConfigurationKind_Profile;
}
} // namespace

bool ReadUserSetting(const std::u16string& file, const char16_t* section, const char16_t* key,
                     std::u16string* value)
{
    // These early returns leave the caller's value untouched.
    if (key == nullptr || value == nullptr || section == nullptr || !IsPlainFile(file))
    {
        return false;
    }
    // Only an existing file is loaded, so nothing is made or written here.
    CConfigurationProvider provider(KindOfSection(section));
    if (!provider.Load(nullptr, file.c_str()))
    {
        return false;
    }
    return provider.HasUserValue(key, value);
}

bool ReadHideLanguageFlag()
{
    const std::u16string ini = ProgramFolderText() + u"PhoneIcon.ini";
    if (!IsPlainFile(ini))
    {
        return false;
    }
    return platform::config::GetPrivateProfileInt(u"TSYCC CONFIG", u"IsHideLanguage", 0,
                                                  ini.c_str()) != 0;
}

SettingsStartup ReadSettingsStartup(const std::vector<std::u16string>& args)
{
    SettingsStartup startup;
    WCHAR folder[MAX_PATH] = {};
    // A failure is not fatal: the folder stays empty, and with no argument the working folder is
    // then empty too.
    if (CreateZoriDataFolder(folder))
    {
        startup.localDataFolder = folder;
    }
    else
    {
        platform::base::OutputDebugStringW(u"TSYCC: the local data folder cannot be made\n");
    }
    if (!args.empty())
    {
        startup.workingFolder = args.front();
    }
    else if (!startup.localDataFolder.empty())
    {
        std::u16string profile;
        // Two files are chained: the application settings name the profile file, which in turn
        // holds the mapped folder. If either step fails, the fallback below applies.
        if (ReadUserSetting(JoinFolder(startup.localDataFolder, u"Application.config"),
                            u"Halden.TSY.Infrastructure.ApplicationSettings", u"LastUsedProfile",
                            &profile))
        {
            (void)ReadUserSetting(profile, u"Halden.TSY.Infrastructure.ProfileSettings",
                                  u"MappedFolder", &startup.workingFolder);
        }
    }
    if (startup.workingFolder.empty())
    {
        startup.workingFolder = startup.localDataFolder;
    }
    startup.hideLanguage = ReadHideLanguageFlag();
    return startup;
}

// With a frame of 4, a caption of 23 and a 1920 x 1080 desktop, a client size of 500 x 300 gives a
// window of 508 x 327 at left 706, top 376.
RECT CenterWindowRect(int clientWidth, int clientHeight)
{
    using namespace platform::ui;
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    const int width = clientWidth + 2 * frame;
    const int height = clientHeight + GetSystemMetrics(SM_CYCAPTION) + frame;
    RECT rect;
    rect.left = (desktop.right - desktop.left - width) / 2;
    rect.top = (desktop.bottom - desktop.top - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

void ActivateRunningInstance()
{
    using namespace platform::ui;
    EnumWindows(
        [](HWND hwnd, LPARAM) -> BOOL
        {
            if (GetWindowTextString(hwnd) != kSettingsMutexName)
            {
                return TRUE;
            }
            WINDOWPLACEMENT placement;
            if (!GetWindowPlacement(hwnd, &placement))
            {
                return TRUE;
            }
            ShowWindow(hwnd, SW_SHOWNORMAL);
            // EnumWindows goes on while the callback returns TRUE, so a window that was raised
            // ends the search and a failed raise lets it continue.
            return !SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        },
        0);
}
