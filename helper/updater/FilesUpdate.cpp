/*
 * Compares what the server offers with the routing engine and the language file in use, and
 * replaces either only with a download that passed its own check. Update sweeps leftovers, then
 * has CRoutingEngineVersion read the server's version file and deal with the routing engine; the
 * same record then supplies the language file's version and address. Both files take the same
 * path: download into the cache folder, check, PutInPlace.
 */
#include "helper/updater/FilesUpdate.h"

#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterSettings.h"
#include "helper/updater/UpdaterText.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/UtilityXML.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/fs/atomic_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace
{
// A missing version becomes "0.0.0", which atoi reads as 0, so it does not count as newer than a
// file of version 0 or above.
std::string VersionOrZero(const char* pszSection, const char* pszKey,
                          const std::filesystem::path& file)
{
    std::string value = ReadSettingString(pszSection, pszKey, file);
    return value.empty() ? "0.0.0" : value;
}

// Writes the checked download as the user's copy of the file in use (the
// installed one stays as it was) and removes the download.
bool PutInPlace(const std::filesystem::path& download, const platform::fs::CUserCopy& file,
                const char* pszFunction)
{
    const std::filesystem::path target = file.UserPath();
    // The content is held in memory and the download removed at once, so no way out of this
    // function leaves it behind; after a failed write the next try has to download again.
    const std::optional<std::string> content = platform::fs::ReadFileContent(download);
    Remove(download);
    if (target.empty() || !content || !platform::fs::WriteFileAtomically(target, *content))
    {
        LogError(pszFunction) << "cannot replace " << target.string().c_str();
        return false;
    }
    return true;
}

// A routing engine the programs can work with: the configuration's root,
// the version the server announced for it and the address of the version
// file the next files update fetches.
bool IsUsableRoutingEngine(const std::filesystem::path& file, const std::string& announced)
{
    UtilityXML check;
    int nVersion = 0;
    std::string next;
    // The order matters: the file is decrypted before it is loaded, and loaded before a node is
    // read. atoi takes the leading number only, so an announced "12.3" matches a file of version
    // 12. A file without the last address would leave the next update nowhere to ask for versions.
    return UtilityXML::DecryptXML(file) && check.InitializeEncXMLDocument(file) &&
           check.GetNodeValue("/CONFIG/VERSION", &nVersion, nullptr) &&
           nVersion == std::atoi(announced.c_str()) &&
           check.GetNodeValue("/CONFIG/SETTING/ROUTING_VERSION_URL", nullptr, &next) &&
           !next.empty();
}

// A language file the programs can work with: the root of the texts, the
// version the server announced and a text for every key of the file in
// use (the keys the programs read).
bool IsUsableLanguageFile(const std::filesystem::path& file, int nAnnounced,
                          const char* pszFunction)
{
    UtilityXML check;
    int nVersion = 0;
    if (!check.LoadXMLFile(file) || !check.GetNodeValue("/STRINGS/VERSION", &nVersion, nullptr) ||
        nVersion != nAnnounced)
    {
        return false;
    }
    UtilityXML inUse;
    // With no readable file in use there are no keys to compare with, so the version check above
    // is enough.
    if (!inUse.LoadXMLFile(HelperFiles::Language().ReadPath()))
    {
        return true;
    }
    std::string text;
    for (const std::string& key : inUse.GetChildNames("/STRINGS"))
    {
        // The path asks for a child element of the key with more than white space in it: one
        // filled child is enough, and a key with only blank ones counts as missing. VERSION was
        // checked above and holds its number directly.
        if (key != "VERSION" &&
            !check.GetNodeValue("/STRINGS/" + key + "/*[normalize-space()]", nullptr, &text))
        {
            LogError(pszFunction) << "the new language file has no text for " << key.c_str();
            return false;
        }
    }
    return true;
}
} // namespace

void SweepBrokenOffDownloads()
{
    const std::filesystem::path folder = HelperFiles::Downloads();
    std::error_code ec;
    // With the error code, a missing folder or a failed step ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        // ".a.part" matches. A bare ".part" also begins and ends as asked, but its five characters
        // leave no room for a separate leading dot, so it is skipped.
        if (name.size() < 6 || name.front() != '.' || !name.ends_with(".part"))
        {
            continue;
        }
        // A download still running holds its file locked.
        const int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // LOCK_NB makes flock fail at once instead of waiting for a running download. The file is
        // removed while the lock is still held, and close then releases it. A symbolic link does
        // not open because of O_NOFOLLOW, so it is left alone.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            Remove(it->path());
        }
        if (fd >= 0)
        {
            close(fd);
        }
    }
}

// The result speaks of the routing engine alone. The other fields are filled before the first
// version comparison, so callers can use them after a false; when the version file cannot be
// downloaded, the server's fields keep what they held, which is empty in a new record.
bool CRoutingEngineVersion::GetAllVersionAndDownloadRoutingEngine()
{
    const char* pszFunction = "CRoutingEngineVersion::GetAllVersionAndDownloadRoutingEngine";
    const std::filesystem::path folder = HelperFiles::Downloads();
    const std::string versionUrl = GetRoutingVersionUrl();
    LogInfo(pszFunction) << "Load version file URL path from XML " << versionUrl.c_str();
    localVersion = GetConfigVersion();
    LogInfo(pszFunction) << "Get routing engine version from the local file "
                         << localVersion.c_str();
    const std::filesystem::path versionFile = folder / "LocalRoutingVersion.txt";
    LogInfo(pszFunction) << "strLocalRoutingVersionFile: " << versionFile.string().c_str();
    if (folder.empty() || !UtilityHttpWeb::DownloadBinaryFile(versionUrl, versionFile, nullptr, 0))
    {
        LogError(pszFunction) << "Download Routing version from: " << versionUrl.c_str();
        Remove(versionFile);
        return false;
    }
    routingVersion = VersionOrZero("Routing Engine Enc", "Version", versionFile);
    routingUrl = ReadSettingString("Routing Engine Enc", "DownloadUrl", versionFile);
    LogInfo(pszFunction) << "Server Routing Engine v" << routingVersion.c_str()
                         << " URL:" << routingUrl.c_str();
    langVersion = VersionOrZero("Lang", "Version", versionFile);
    langUrl = ReadSettingString("Lang", "DownloadUrl", versionFile);
    LogInfo(pszFunction) << "Server Lang v" << langVersion.c_str() << " URL:" << langUrl.c_str();
    clientVersion = VersionOrZero("YQ Client", "Version", versionFile);
    clientUrl = ReadSettingString("YQ Client", "DownloadUrl", versionFile);
    bundleHelperVersion = VersionOrZero("YQ Bundle", "YQ", versionFile);
    LogInfo(pszFunction) << "Server YQ client v" << clientVersion.c_str()
                         << " URL:" << clientUrl.c_str();
    bundleDriverVersion = VersionOrZero("YQ Bundle", "Driver", versionFile);
    bundleUrl = ReadSettingString("YQ Bundle", "DownloadUrl", versionFile);
    Remove(versionFile);

    // Only the number before the first dot counts: local "7.1" against server "7.9" is 7 against 7
    // and downloads nothing, while "8.0" would be newer.
    if (std::atoi(routingVersion.c_str()) <= std::atoi(localVersion.c_str()))
    {
        LogInfo(pszFunction) << "Local Routing Engine is the latest";
        return false;
    }
    if (routingUrl.empty())
    {
        LogInfo(pszFunction) << "Empty Routing Engine path ...";
        return false;
    }
    if (routingUrl.find(".wpx") == std::string::npos)
    {
        LogInfo(pszFunction) << "Wrong Routing Engine path ...";
        return false;
    }
    const std::filesystem::path target = folder / "LocalRoutingEngine.wpx";
    if (!UtilityHttpWeb::DownloadBinaryFile(routingUrl, target, nullptr, 0))
    {
        LogError(pszFunction) << "Error Downloading Routing engine from: " << routingUrl.c_str();
        Remove(target);
        return false;
    }
    LogInfo(pszFunction) << "New Routing version engine downloaded from: " << routingUrl.c_str();
    // The digest alone does not make it a configuration the programs can use.
    if (!IsUsableRoutingEngine(target, routingVersion))
    {
        LogInfo(pszFunction) << "BAD format for the New Routing version engine downloaded from: "
                             << routingUrl.c_str();
        Remove(target);
        return false;
    }
    return PutInPlace(target, HelperFiles::RoutingEngine(), pszFunction);
}

std::string ReadLangFileVersion()
{
    UtilityXML xml;
    std::string version;
    if (!xml.LoadXMLFile(HelperFiles::Language().ReadPath()) ||
        !xml.GetNodeValue("/STRINGS/VERSION", nullptr, &version))
    {
        return "";
    }
    return version;
}

bool CCorvaHelperFilesUpdate::Update()
{
    const char* pszFunction = "CCorvaHelperFilesUpdate::Update";
    SweepBrokenOffDownloads();
    CRoutingEngineVersion versions;
    (void)versions.GetAllVersionAndDownloadRoutingEngine();
    const std::string local = ReadLangFileVersion();
    // Without a version in use there is nothing to compare; this ends as done, not as a failure.
    if (local.empty())
    {
        return true;
    }
    const int nLocal = std::atoi(local.c_str());
    // After a failed version download langVersion is empty and atoi gives 0, so a language file of
    // version 0 or above is kept and the result is still true.
    const int nServer = std::atoi(versions.langVersion.c_str());
    if (nLocal >= nServer)
    {
        LogInfo(pszFunction) << "local Language file v" << nLocal << " is already the latest ";
        return true;
    }
    LogInfo(pszFunction) << "Downloading lang.xml version " << nServer;
    const std::filesystem::path folder = HelperFiles::Downloads();
    const std::filesystem::path download = folder / "LocalLang.xml";
    if (folder.empty() ||
        !UtilityHttpWeb::DownloadBinaryFile(versions.langUrl, download, nullptr, 0))
    {
        LogError(pszFunction) << "Error Downloading Language file from: "
                              << versions.langUrl.c_str();
        Remove(download);
        return false;
    }
    LogInfo(pszFunction) << "Language file downloaded from: " << versions.langUrl.c_str();
    // This has to come before PutInPlace, which writes whatever content it is given.
    if (!IsUsableLanguageFile(download, nServer, pszFunction))
    {
        LogError(pszFunction) << "BAD format for the Language file downloaded from: "
                              << versions.langUrl.c_str();
        Remove(download);
        return false;
    }
    return PutInPlace(download, HelperFiles::Language(), pszFunction);
}
