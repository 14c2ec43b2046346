#pragma once

// The settings program's start-up: where it finds the current profile's
// folder (its argument, else the main program's settings files), the
// hide-language flag beside the program, the centred window rectangle and
// the activation of an instance that runs already.

#include "platform/ui/gdi_types.h"

#include <string>
#include <vector>

constexpr const char16_t* kSettingsMutexName = u"Corvana TessalyCC(Dare)";
// The settings program's own texts, beside the main program's in each language folder.
constexpr const char16_t* kSettingsStringModule = u"WordhoardCC.nls";

struct SettingsStartup
{
    std::u16string workingFolder;
    std::u16string localDataFolder;
    bool hideLanguage = false;
};

// The text of one setting of a user-settings file of the main program,
// its key compared without case; nothing when the file, the section or the
// key is missing or the file cannot be read whole.
bool ReadUserSetting(const std::u16string& file, const char16_t* section, const char16_t* key,
                     std::u16string* value);

// The local data folder (made with its parents; a failure is written to
// the debug output and leaves it empty), the working folder from the
// arguments after the program name or the settings files, and the flag.
SettingsStartup ReadSettingsStartup(const std::vector<std::u16string>& args);

// "IsHideLanguage" of "PhoneIcon.ini" in the program folder, other than 0.
bool ReadHideLanguageFlag();

// The settings window's rectangle for a client size, centred on the desktop.
RECT CenterWindowRect(int clientWidth, int clientHeight);

// Restores and raises the first window titled like the settings window.
void ActivateRunningInstance();
