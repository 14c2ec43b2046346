#pragma once

// The user-data actions: the answer to "delete the user data?" asked while
// the suite is removed, kept between the actions in the delete-info file,
// and the deletion of the suite's folders below the user's local data.
//
// The delete-info file (the language as 4 bytes little-endian, then the
// flag byte) lies in the installation's private folder (made 0700) and is
// removed by the first deletion that reads it, so an answer never outlives
// the removal it was given for; a file of another size reads as "keep".
// Deleting never follows a link and never leaves the folder it was given.

#include "tools/installer/InstallerSession.h"

#include <filesystem>
#include <optional>
#include <string>

struct DeleteInfo
{
    INT32 language = 0;
    BYTE deleteFlag = 0;
};

// The installation's private folder for the delete-info file.
std::optional<std::filesystem::path> GetDeleteInfoPath();
[[nodiscard]] bool WriteDeleteInfo(const DeleteInfo& info);
// The record (zeros when the file is missing, unreadable or not 5 bytes).
// A consuming read removes the file; later reads of the process get the
// record that read found.
bool ReadDeleteInfo(DeleteInfo* info, bool consume);

// The texts of the confirmation for a language id: 1 question, 2 caption,
// 3 Yes, 4 No; false and empty for another kind.
bool GetPromptText(int kind, INT32 language, std::u16string* text);

// The process's current language id (1033 until an action sets it).
INT32 CurrentLanguageId();

// Deletes the folder and everything in it without following a link; 1 when
// the folder could be listed, 0 when it is no folder, is a link, or cannot be
// listed.
[[nodiscard]] int DeleteFolderRecursive(const std::filesystem::path& folder);

// Deletes the sub-folder of the local data folder ("/Corvana/Corvana
// Tessaly", either separator); a part that is "." or "..", or that is a
// link, is refused and nothing is deleted. False when nothing was deleted.
bool KxScrubber(const char16_t* subFolder);

// Whether the session has a display a user can answer on.
bool HasUserDisplay();
// Shows the confirmation on the display through the toolkit; true when
// the user answered Yes (which also sets the flag).
bool ShowDeletePrompt(INT32 language);

extern "C"
{
    [[nodiscard]] UINT NInitDeleteInfo(MSIHANDLE handle);
    [[nodiscard]] UINT NPromptUser(MSIHANDLE handle);
    [[nodiscard]] UINT NPromptUser2(MSIHANDLE handle);
    [[nodiscard]] UINT NScrubber(MSIHANDLE handle);
    [[nodiscard]] UINT NDeleteNimbletUserData(MSIHANDLE handle);
    void NDeleteInfoDuringMaintanence();
    void NDeleteNimbletInfoDuringMaintanence();
    void NForceToScrubber();
    void NForceToDeleteNimbletUserData();
}
