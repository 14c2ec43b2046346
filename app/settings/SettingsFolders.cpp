/*
 * Gets the two settings folders as text and joins names under them, testing the last character
 * first so that a separator is not doubled.
 */
#include "app/settings/SettingsFolders.h"

#include "app/ui/support/FolderHelpers.h"
#include "platform/fs/paths.h"

std::u16string ProgramFolderText()
{
    std::u16string folder = platform::fs::WideFromPath(platform::fs::ProgramFolder());
    if (folder.empty() || folder.back() != u'/')
    {
        folder += u'/';
    }
    return folder;
}

std::u16string UserDataFolderText()
{
    WCHAR folder[MAX_PATH] = {};
    return CreateZoriDataFolder(folder) ? std::u16string(folder) : std::u16string();
}

std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name)
{
    // An empty folder gives the bare name; adding "/" would turn it into a path from the root.
    if (folder.empty() || folder.back() == u'/')
    {
        return folder + name;
    }
    return folder + u'/' + name;
}
