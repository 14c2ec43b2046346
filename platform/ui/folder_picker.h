#pragma once

// The folder picker: SHBrowseForFolderW shows Qt's file dialog in folder
// mode over the owner's window and runs until the user picks a folder or
// cancels; the picked item is turned into a path by SHGetPathFromIDListW
// and freed with ILFree (or CoTaskMemFree). The dialog ignores the flags,
// root and callback of the record: it always offers the file system's
// folders, and shows the title.
//
// A program without a person in front of it (a test) hands the picker a
// script instead, which answers in place of the dialog.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

#include <functional>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_SHAREABLE = 0x8000;

struct BROWSEINFOW
{
    HWND hwndOwner = nullptr;
    PCIDLIST_ABSOLUTE pidlRoot = nullptr;
    LPWSTR pszDisplayName = nullptr; // at least MAX_PATH characters: the folder's own name
    LPCWSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    LPARAM lParam = 0;
    int iImage = 0;
};

// Null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// The item's path into a buffer of MAX_PATH characters; false for an item
// that is no file-system folder (or a path that does not fit).
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path);
void ILFree(PIDLIST_ABSOLUTE item);

// What a script answers for the picker.
struct FolderPick
{
    bool chosen = false;    // false: cancelled
    std::u16string path;    // the folder picked
    bool fileSystem = true; // false: a place without a file-system path
};
using FolderPickerScript = std::function<FolderPick(const BROWSEINFOW& info)>;
// Replaces the dialog by the script on this process (null: the dialog again).
void SetFolderPickerScript(FolderPickerScript script);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
