#pragma once

// The two folders the settings live in: the program folder (the installed
// defaults "AppSettings.config" and the model files under "configs") and
// the user data folder (the user's settings files, profiles and caches).

#include <string>

// The program folder with a trailing "/".
std::u16string ProgramFolderText();
// The user data folder, made when missing, without a trailing "/"; empty
// when it cannot be had or made.
std::u16string UserDataFolderText();
// The folder and the name joined by one "/".
std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name);
