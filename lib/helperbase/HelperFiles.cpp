/*
 * Puts together the paths of the helper programs' files. Installed files come back as a CUserCopy
 * built on the path in the program folder, so the caller picks between the installed file and the
 * user's copy; the other files are plain paths below one of the user's folders.
 */
#include "lib/helperbase/HelperFiles.h"

#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"

namespace HelperFiles
{
namespace
{
std::filesystem::path InUserFolder(platform::fs::UserFolder kind, const char* pszName)
{
    const auto folder = platform::fs::GetUserFolder(kind);
    // An unknown user folder gives an empty path, not the bare file name, which would be looked up
    // in the current directory.
    return folder ? *folder / pszName : std::filesystem::path();
}

platform::fs::CUserCopy Installed(const char* pszName)
{
    return platform::fs::CUserCopy(platform::fs::ProgramFolder() / pszName);
}
} // namespace

platform::fs::CUserCopy Settings()
{
    return Installed("CorvaHelperConfig.ini");
}

platform::fs::CUserCopy RoutingEngine()
{
    return Installed("RoutingEngine.wpx");
}

platform::fs::CUserCopy Language()
{
    return Installed("lang.xml");
}

std::filesystem::path RegisteredDeviceList()
{
    return InUserFolder(platform::fs::UserFolder::Data, "RegisteredDeviceList.txt");
}

std::filesystem::path Log()
{
    return InUserFolder(platform::fs::UserFolder::State, "CorvaHelper.log");
}

std::filesystem::path Downloads()
{
    const std::filesystem::path folder = InUserFolder(platform::fs::UserFolder::Cache, "downloads");
    return !folder.empty() && platform::fs::EnsurePrivateFolder(folder) ? folder
                                                                        : std::filesystem::path();
}
} // namespace HelperFiles
