#pragma once

// The folder settings' two helpers: the system's folder picker over a
// window, writing the chosen path into a text control, and the check that
// a folder lies on a fixed local drive (made when it does not exist yet),
// which tells the user in the program's own message box otherwise.

#include "app/ui/controls/CBaseControl.h"

#include <string>

class CResModule;

constexpr UINT kFolderPickerFlags = 0x8077;
constexpr UINT kStringLocalFolderCaption = 120;
constexpr UINT kStringNotLocalFolder = 240; // one string placeholder: the path

// pPath is a buffer of at least MAX_PATH characters. The owner's popup
// window is covered while the picker is open. True when a folder was
// chosen; the control's text is then its path.
bool BrowseFolderToCtrl(HWND hOwner, CBaseControl* pCtrl, WCHAR* pPath);

// True for a folder on a fixed drive, made with its parents when missing;
// for a folder elsewhere a box says so and the answer is false. A check
// made while that box is open answers false without a box of its own.
bool ValidateLocalFolder(HWND hOwner, const std::u16string& path, CResModule* pResModule);

// The message for a folder that is not local: the text with the path in its
// placeholder when the text's one conversion takes a wide text, else the
// text as it stands and the path on a line of its own, so that a text of
// another language never consumes arguments it is not given.
std::u16string NotLocalFolderMessage(const std::u16string& text, const std::u16string& path);
