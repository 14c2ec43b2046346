#include "helper/updater/FilesUpdate.h"

#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterSettings.h"
#include "helper/updater/UpdaterText.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/UtilityXML.h"
#include "platform/fs/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
std::string VersionOrZero(const char* pszSection, const char* pszKey,
                          const std::filesystem::path& file)
{
    std::string value = ReadSettingString(pszSection, pszKey, file);
    return value.empty() ? "0.0.0" : value;
}

// Renames the checked download over the file in use.
bool PutInPlace(const std::filesystem::path& download, const std::filesystem::path& target,
                const char* pszFunction)
{
    std::error_code ec;
    std::filesystem::rename(download, target, ec);
    if (ec)
    {
        LogError(pszFunction) << "cannot replace " << target.string().c_str() << ": "
                              << ec.message().c_str();
        Remove(download);
        return false;
    }
    return true;
}
} // namespace

bool CRoutingEngineVersion::GetAllVersionAndDownloadRoutingEngine()
{
    const char* pszFunction = "CRoutingEngineVersion::GetAllVersionAndDownloadRoutingEngine";
    const std::filesystem::path folder = platform::fs::ProgramFolder();
    const std::string versionUrl = GetRoutingVersionUrl();
    LogInfo(pszFunction) << "Load version file URL path from XML " << versionUrl.c_str();
    localVersion = GetConfigVersion();
    LogInfo(pszFunction) << "Get routing engine version from the local file "
                         << localVersion.c_str();
    const std::filesystem::path versionFile = folder / "LocalRoutingVersion.txt";
    LogInfo(pszFunction) << "strLocalRoutingVersionFile: " << versionFile.string().c_str();
    if (!UtilityHttpWeb::DownloadBinaryFile(versionUrl, versionFile, nullptr, 0))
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
    // The digest alone does not make it a configuration: it must parse too.
    UtilityXML check;
    const bool bValid = UtilityXML::DecryptXML(target) && check.InitializeEncXMLDocument(target);
    check.ReleaseDocument();
    if (!bValid)
    {
        LogInfo(pszFunction) << "BAD format for the New Routing version engine downloaded from: "
                             << routingUrl.c_str();
        Remove(target);
        return false;
    }
    return PutInPlace(target, folder / "RoutingEngine.wpx", pszFunction);
}

std::string ReadLangFileVersion()
{
    UtilityXML xml;
    std::string version;
    if (!xml.LoadXMLFile(platform::fs::ProgramFolder() / "lang.xml") ||
        !xml.GetNodeValue("/STRINGS/VERSION", nullptr, &version))
    {
        return "";
    }
    return version;
}

bool CCorvaHelperFilesUpdate::Update()
{
    const char* pszFunction = "CCorvaHelperFilesUpdate::Update";
    CRoutingEngineVersion versions;
    (void)versions.GetAllVersionAndDownloadRoutingEngine();
    const std::string local = ReadLangFileVersion();
    if (local.empty())
    {
        return true;
    }
    const int nLocal = std::atoi(local.c_str());
    const int nServer = std::atoi(versions.langVersion.c_str());
    if (nLocal >= nServer)
    {
        LogInfo(pszFunction) << "local Language file v" << nLocal << " is already the latest ";
        return true;
    }
    LogInfo(pszFunction) << "Downloading lang.xml version " << nServer;
    const std::filesystem::path folder = platform::fs::ProgramFolder();
    const std::filesystem::path download = folder / "LocalLang.xml";
    if (!UtilityHttpWeb::DownloadBinaryFile(versions.langUrl, download, nullptr, 0))
    {
        LogError(pszFunction) << "Error Downloading Language file from: "
                              << versions.langUrl.c_str();
        Remove(download);
        return false;
    }
    LogInfo(pszFunction) << "Language file downloaded from: " << versions.langUrl.c_str();
    // Only a language file that parses and carries its version replaces the old one.
    UtilityXML check;
    std::string version;
    const bool bValid =
        check.LoadXMLFile(download) && check.GetNodeValue("/STRINGS/VERSION", nullptr, &version);
    check.ReleaseDocument();
    if (!bValid)
    {
        LogError(pszFunction) << "BAD format for the Language file downloaded from: "
                              << versions.langUrl.c_str();
        Remove(download);
        return false;
    }
    return PutInPlace(download, folder / "lang.xml", pszFunction);
}
