#pragma once

// The resource modules of the user interface: the string module of the
// user-interface language ("<language folder>/Wordhoard.nls" of the main
// program, another file for a program that says so first), the English
// string module as its fallback and the image module ("Pictorium.res"),
// all in the program folder and all resource files of our own format
// (platform/module/resource_file.h). The application makes one CResModule at
// start-up and hands it to every window and control; every text and
// picture is had by id through it.
//
// Texts loaded by id have their placeholders replaced. A text that neither
// string module holds is reported as missing (LoadString gives false).

#include "platform/ui/gdi_types.h"

#include <optional>
#include <string>
#include <string_view>

class CResModule
{
public:
    HBITMAP LoadBitmap(UINT id);
    HICON LoadIcon(UINT id, int width, int height);
    // Copies the text (cut to bufferChars - 1, terminated). False without
    // a string module or buffer, and for a text id that no module has.
    [[nodiscard]] bool LoadString(UINT id, WCHAR* buffer, int bufferChars);
    // The characters LoadString needs for the text, without the
    // terminator; 0 for a missing text.
    int GetStringLength(UINT id);

    HANDLE m_hImageModule = nullptr;
    HANDLE m_hStringModule = nullptr;
    HANDLE m_hFallbackStringModule = nullptr;
    WCHAR m_wszScratch[MAX_PATH] = {};
};

// The whole text of the id (placeholders replaced); nothing without a
// holder or when no string module has the text.
std::optional<std::u16string> LoadWholeString(CResModule* holder, UINT id);

// The file name of the string modules that InitResourceModules loads from
// here on; a program other than the main program names its own first.
void SetStringModuleName(std::u16string_view fileName);

// Loads the three modules into a fresh holder; true when the image module
// and the string module are loaded (the fallback is optional).
[[nodiscard]] bool InitResourceModules(CResModule* holder);
// The string module of the user-interface language (English when the
// language's file is missing), or with false the image module; null when
// it cannot be loaded.
HANDLE LoadResourceModule(bool stringModule);
HANDLE LoadFallbackStringModule();
// Frees the holder's modules (the holder stays).
void FreeResourceModules(CResModule* holder);
// The language's help file ("Helpers/CORVANATESSALY_<folder>.html" in the
// program folder; the English one when missing) into a caller buffer of
// 260 characters; false when it does not fit.
[[nodiscard]] bool GetHelpFilePath(CResModule* holder, WCHAR* out);
