// The folder picker over QFileDialog, and its item blocks.

#include "platform/ui/folder_picker.h"

#include "platform/base/wintypes.h"
#include "platform/com/creation.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_dialog_state.h"
#include "platform/ui/window_internal.h"

#include <QFileDialog>
#include <algorithm>
#include <cstring>

namespace platform::ui
{
// A header and its path in one block of varying length, so a single free releases it all. The
// array of one only marks where the characters begin.
struct ITEMIDLIST
{
    DWORD magic;
    DWORD fileSystem;
    DWORD chars;
    char16_t path[1]; // chars characters and a terminator
};

namespace
{
constexpr DWORD kItemMagic = 0x4C444946; // "FIDL"

FolderPickerScript& TheFolderPickerScript()
{
    static FolderPickerScript script;
    return script;
}

// Null when the memory runs out. The caller owns the block and frees it with ILFree.
PIDLIST_ABSOLUTE MakeItem(const std::u16string& path, bool fileSystem)
{
    // Counts from the path's offset, not from sizeof, and adds the terminator: "/tmp" takes 12 + 5
    // * 2 = 22 bytes.
    const std::size_t bytes = offsetof(ITEMIDLIST, path) + (path.size() + 1) * sizeof(char16_t);
    auto* item = static_cast<ITEMIDLIST*>(com::CoTaskMemAlloc(bytes));
    if (!item)
    {
        return nullptr;
    }
    item->magic = kItemMagic;
    item->fileSystem = fileSystem ? 1 : 0;
    item->chars = static_cast<DWORD>(path.size());
    std::memcpy(item->path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return item;
}

// A cancelled dialog returns the untouched default pick, whose chosen flag is false.
FolderPick AskTheUser(const BROWSEINFOW& info)
{
    EnsureUiApplication();
    detail::KeepQtDialogStateInRuntimeFolder();
    QWidget* parent = nullptr;
    if (detail::WindowData* top = detail::TopLevelOf(info.hwndOwner); top && top->surface)
    {
        parent = top->surface->host;
    }
    QFileDialog dialog(parent,
                       info.lpszTitle ? QString::fromStdU16String(info.lpszTitle) : QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    FolderPick pick;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    {
        pick.chosen = true;
        pick.path = dialog.selectedFiles().front().toStdU16String();
    }
    return pick;
}
} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (!info)
    {
        return nullptr;
    }
    FolderPick pick = TheFolderPickerScript() ? TheFolderPickerScript()(*info) : AskTheUser(*info);
    if (!pick.chosen)
    {
        return nullptr;
    }
    if (info->pszDisplayName)
    {
        // The display name is worked out on a copy, so the item below keeps the path exactly as
        // picked.
        std::u16string name = pick.path;
        // Trailing slashes would leave an empty last part. "/srv/data/" is trimmed to "/srv/data"
        // and gives "data"; the size test keeps "/" from vanishing, and the root is shown as "/".
        while (name.size() > 1 && name.back() == u'/')
        {
            name.pop_back();
        }
        const std::size_t slash = name.find_last_of(u'/');
        name = slash == std::u16string::npos || name.size() == 1 ? name : name.substr(slash + 1);
        // Cuts a long name to leave a place for the terminator in a buffer of MAX_PATH characters.
        const std::size_t n = std::min(name.size(), static_cast<std::size_t>(MAX_PATH - 1));
        std::copy_n(name.begin(), n, info->pszDisplayName);
        info->pszDisplayName[n] = 0;
    }
    return MakeItem(pick.path, pick.fileSystem);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path)
{
    if (!path)
    {
        return FALSE;
    }
    // Cleared before the checks, so a refused item leaves an empty string and not old text.
    path[0] = 0;
    // The magic is checked before the other fields are used. A path of MAX_PATH characters is
    // refused because its terminator would not fit.
    if (!item || item->magic != kItemMagic || !item->fileSystem || item->chars >= MAX_PATH)
    {
        return FALSE;
    }
    std::memcpy(path, item->path, (item->chars + 1) * sizeof(char16_t));
    return TRUE;
}

// Pairs with the CoTaskMemAlloc in MakeItem.
void ILFree(PIDLIST_ABSOLUTE item)
{
    com::CoTaskMemFree(item);
}

// An empty script brings the dialog back.
void SetFolderPickerScript(FolderPickerScript script)
{
    TheFolderPickerScript() = std::move(script);
}
} // namespace platform::ui
