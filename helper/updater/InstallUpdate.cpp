/*
 * Decides whether a newer helper or driver is on offer and which installer brings it. Installed
 * versions come from the registry, offered ones from the record CRoutingEngineVersion fills; both
 * get the same padded, prefixed form before CompareVersions sees them. Asking has a side effect:
 * filling the record can also replace the routing engine.
 */
#include "helper/updater/InstallUpdate.h"

#include "helper/updater/FilesUpdate.h"
#include "helper/updater/UpdaterLog.h"
#include "platform/base/version.h"
#include "platform/config/registry.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace
{
namespace cfg = platform::config;

std::string ReadRegistryText(const char* pszKey, const char* pszValue, REGSAM view)
{
    HKEY key = nullptr;
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    {
        return {};
    }
    char szText[MAX_PATH] = {};
    // One byte is held back, so the zeroed buffer ends the text even when the stored value has no
    // terminator. A value that does not fit fails the query and reads as empty.
    DWORD dwSize = sizeof szText - 1;
    DWORD dwType = 0;
    if (cfg::RegQueryValueEx(key, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(szText),
                             &dwSize) != ERROR_SUCCESS ||
        dwType != REG_SZ)
    {
        szText[0] = 0;
    }
    cfg::RegCloseKey(key);
    return szText;
}

bool ReadRegistryNumber(const char* pszKey, const char* pszValue, DWORD& value)
{
    HKEY key = nullptr;
    if (cfg::RegOpenKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD dwSize = sizeof value;
    DWORD dwType = 0;
    const bool bRead =
        cfg::RegQueryValueEx(key, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&value),
                             &dwSize) == ERROR_SUCCESS &&
        dwType == REG_DWORD;
    cfg::RegCloseKey(key);
    return bRead;
}

std::string NormalizeDriverVersion(const std::string& version)
{
    return "DD" + NormalizeVersion(version, "DD").substr(2);
}
} // namespace

std::string NormalizeVersion(const std::string& version, const std::string& prefix)
{
    std::string result = platform::base::PadVersionParts(version);
    // Tested after padding, so a version that already carries its prefix does not get a second
    // one.
    if (!result.starts_with(prefix))
    {
        result.insert(0, prefix);
    }
    return result;
}

int CompareVersions(const std::string& a, const std::string& b)
{
    // Both carry a two-letter prefix ("DD", "AP").
    auto unprefixed = [](const std::string& text)
    { return text.size() > 2 ? std::string_view(text).substr(2) : std::string_view(); };
    // The prefixes are cut off unread, so a driver and a helper version would compare by number
    // alone. The views point into a and b, which outlive the call.
    return *platform::base::CompareDottedVersions(unprefixed(a), unprefixed(b),
                                                  platform::base::VersionText::LeadingDigits);
}

bool IsDriverUpToDate(const std::string& local, const std::string& server)
{
    // Equal counts as up to date, and so does a newer local version, so no downgrade is offered.
    return CompareVersions(local, server) >= 0;
}

bool IsHelperUpToDate(const std::string& local, const std::string& server)
{
    return CompareVersions(local, server) >= 0;
}

std::string ReadDriverVersion()
{
    std::string installation = ReadRegistryText("SOFTWARE\\Corvana\\Corvana Driver Installation",
                                                "Version", KEY_WOW64_32KEY);
    // The 64-bit view is asked only when the 32-bit one gave no text.
    if (installation.empty())
    {
        installation = ReadRegistryText("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version",
                                        KEY_WOW64_64KEY);
    }
    std::string msm =
        ReadRegistryText("SOFTWARE\\Corvana\\Corvana Driver MSM", "Version", KEY_WOW64_32KEY);
    const std::string first = NormalizeDriverVersion(installation.empty() ? "0.0.0" : installation);
    const std::string second = NormalizeDriverVersion(msm.empty() ? "0.0.0" : msm);
    // The higher of the two records wins: "1.2.0" from the installation and "1.3.0" from the MSM
    // key give the second. With neither present the result is the zero version.
    return CompareVersions(first, second) < 0 ? second : first;
}

std::string ReadHelperVersion()
{
    return ReadRegistryText("SOFTWARE\\Corvana\\CorvaConnect", "Version", KEY_WOW64_32KEY);
}

bool IsFrameworkInstalled()
{
    DWORD value = 0;
    if (ReadRegistryNumber("Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", "Install",
                           value))
    {
        // A number read here decides alone: 0 gives false without a look at the v3.5 key.
        return value == 1;
    }
    return ReadRegistryNumber("Software\\Microsoft\\NET Framework Setup\\DotNetClient\\v3.5",
                              "Install", value) &&
           value == 1;
}

int CCorvaHelperInstallUpdate::IsUpdateAvailable(std::string& version, std::string& address)
{
    const char* pszFunction = "CCorvaHelperInstallUpdate::IsUpdateAvailable";
    CRoutingEngineVersion versions;
    (void)versions.GetAllVersionAndDownloadRoutingEngine();
    // The installer writes the helper version kind-prefixed; a plain dotted
    // one is read the same way.
    const std::string localHelper = NormalizeVersion(ReadHelperVersion(), "AP");
    const std::string localDriver = ReadDriverVersion();
    const std::string bundleDriver = NormalizeVersion(versions.bundleDriverVersion, "DD");
    const std::string bundleHelper = NormalizeVersion(versions.bundleHelperVersion, "AP");
    const std::string client = NormalizeVersion(versions.clientVersion, "AP");

    const bool bDriverNewer = !IsDriverUpToDate(localDriver, bundleDriver);
    const bool bHelperNewer = !IsHelperUpToDate(localHelper, bundleHelper);
    // A client version missing on the server arrives as "0.0.0"; its padded form is taken as no
    // client on offer.
    const bool bClientNewer =
        !client.starts_with("AP00.00.00") && !IsHelperUpToDate(localHelper, client);
    LogInfo(pszFunction) << "Local driver=" << localDriver.c_str() << " YQ=" << localHelper.c_str();
    LogInfo(pszFunction) << "Bundle driver=" << bundleDriver.c_str()
                         << " YQ=" << bundleHelper.c_str();
    LogInfo(pszFunction) << "YQ CLient=" << client.c_str();

    int kind = enumUpdateKind_None;
    // A newer driver settles it, since only the bundle has a driver version. When both helpers are
    // newer than the local one, client 2.5 against bundle 2.4 gives the client, as does a tie;
    // client 2.3 gives the bundle.
    if (bDriverNewer)
    {
        kind = enumUpdateKind_Bundle;
    }
    else if (bHelperNewer && bClientNewer)
    {
        kind = CompareVersions(client, bundleHelper) >= 0 ? enumUpdateKind_Client
                                                          : enumUpdateKind_Bundle;
    }
    else if (bHelperNewer)
    {
        kind = enumUpdateKind_Bundle;
    }
    else if (bClientNewer)
    {
        kind = enumUpdateKind_Client;
    }
    // The server's own text is handed out, not the padded form. With enumUpdateKind_None both
    // arguments stay untouched.
    if (kind == enumUpdateKind_Bundle)
    {
        version = versions.bundleHelperVersion;
        address = versions.bundleUrl;
    }
    else if (kind == enumUpdateKind_Client)
    {
        version = versions.clientVersion;
        address = versions.clientUrl;
    }
    return kind;
}
