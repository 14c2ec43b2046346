#pragma once

// The save-file dialog: GetSaveFileNameW shows Qt's file dialog in save mode
// over the owner's window and runs until the user confirms a name or
// cancels. The record's filter is the Windows form, pairs of a description
// and its patterns each ended by a zero ("log Files (*.log)\0*.log\0\0");
// the default extension is added to a name typed without one, and
// OFN_OVERWRITEPROMPT asks before an existing file is chosen. It opens in
// lpstrInitialDir, or without one in the user's documents folder (the
// home folder when there is none), never in the working folder, with its
// columns wide enough for what they show. The name comes
// back in lpstrFile, which holds the initial name on the way in; a name that
// does not fit in nMaxFile characters is a failure, never a cut path.
//
// A program without a person in front of it (a test) hands the dialog a
// script instead, which answers in place of the dialog.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

#include <functional>
#include <optional>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

struct OPENFILENAMEW
{
    DWORD lStructSize = sizeof(OPENFILENAMEW);
    HWND hwndOwner = nullptr;
    LPCWSTR lpstrFilter = nullptr;
    DWORD nFilterIndex = 0; // 1-based: the filter shown first, and the one chosen
    LPWSTR lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    LPCWSTR lpstrInitialDir = nullptr;
    LPCWSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    LPCWSTR lpstrDefExt = nullptr;
};

// FALSE when the user cancelled or the chosen name does not fit.
BOOL GetSaveFileNameW(OPENFILENAMEW* request);

// What a script answers for the dialog: the chosen path, nothing to cancel.
using SaveFileScript = std::function<std::optional<std::u16string>(const OPENFILENAMEW& request)>;
// Replaces the dialog by the script on this process (null: the dialog again).
void SetSaveFileScript(SaveFileScript script);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
