/*
 * Finds and starts the programs the agent can launch, and opens the phone's portal or a web page
 * where that is the choice. ProductLaunchers builds a short-lived launcher object for each call,
 * so what has to last between calls, such as the menu flags, the edition flag and m_bTSYLaunched,
 * is kept in the agent. A lookup reads an install folder or path from the registry and accepts it
 * only when the file is there. The Run methods then check for running processes, show a balloon
 * and start the program through the ProgramStarter.
 */
#include "helper/agent/Launchers.h"

#include "helper/agent/Agent.h"
#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/BrowserProxy.h"
#include "helper/agent/UtilityInetWeb.h"
#include "platform/config/registry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
constexpr const char* kTSYKey = "SOFTWARE\\Corvana\\Corvana tessaly";
// The main program's installer, as the phone's portal hands it out; its
// versions carry their own endings.
constexpr const char* kInstallerProgram = "TSY_installer";

// The error_code overload turns a path that cannot be examined into false instead of an exception.
// A folder does not count as a file.
bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// "C:/App" becomes "C:/App/", and "C:/App/" stays as it is. An empty folder stays empty, so that
// it does not turn into the root "/".
std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
    {
        folder += '/';
    }
    return folder;
}

bool IsFirefoxRunning()
{
    for (const char* name : {"firefox", "firefox-esr", "firefox-bin", "firefox.exe"})
    {
        if (IsProcessRunning(name, false))
        {
            return true;
        }
    }
    return false;
}
} // namespace

// On success this also sets the menu flag and marks the edition as current, which Run later reads
// to pick the balloon text. On failure pPath is left empty and the agent's flags are not touched,
// so a flag set by an earlier lookup stays.
bool CLaunchTSY::GetTSY15Path(std::string* pPath)
{
    const char* pszFunction = "CLaunchTSY::GetTSY15Path";
    pPath->clear();
    const std::string folder = ReadMachineString(kTSYKey, "TargetDir");
    const std::string name = ReadMachineString(kTSYKey, "App Name");
    // The current edition is the program its install step recorded by
    // name; the older edition records no name.
    if (folder.empty() || name.empty())
    {
        return false;
    }
    const std::string candidate = WithSlash(folder) + name;
    if (!FileExists(candidate))
    {
        LogInfo(pszFunction) << " wrong TSY15 App path: " << candidate.c_str();
        return false;
    }
    *pPath = candidate;
    LogInfo(pszFunction) << "TSY15 exe path is: " << pPath->c_str();
    m_Agent.SetMenuFlag(MENU_FLAG_TSY_INSTALLED);
    m_Agent.SetTSY15Installed(true);
    LogInfo(pszFunction) << "TSY 15 look up returning: " << pPath->c_str();
    return true;
}

// Looks in the same "TargetDir" as GetTSY15Path but for a fixed file name, and marks the edition
// as the older one when it finds it.
bool CLaunchTSY::GetOldTSYPath(std::string* pPath)
{
    const char* pszFunction = "CLaunchTSY::GetOldTSYPath";
    pPath->clear();
    const std::string folder = ReadMachineString(kTSYKey, "TargetDir");
    if (folder.empty())
    {
        LogInfo(pszFunction) << "TargetDir value is missing, the program path cannot be located";
        return false;
    }
    const std::string candidate = WithSlash(folder) + "TSY.exe";
    if (!FileExists(candidate))
    {
        return false;
    }
    *pPath = candidate;
    m_Agent.SetMenuFlag(MENU_FLAG_TSY_INSTALLED);
    m_Agent.SetTSY15Installed(false);
    LogInfo(pszFunction) << "TSY14 exe path is: " << pPath->c_str();
    return true;
}

bool CLaunchTSY::IsTSYInstalled(std::string* pPath)
{
    const char* pszFunction = "CLaunchTSY::IsTSYInstalled";
    // The order matters: GetOldTSYPath clears pPath and resets the edition flag, so it may run
    // only after the current edition was not found. If both programs are in the folder, the
    // current one wins.
    if (GetTSY15Path(pPath) || GetOldTSYPath(pPath))
    {
        LogInfo(pszFunction) << " strTSYpath is: " << pPath->c_str();
        return true;
    }
    LogInfo(pszFunction) << "Neither TSY nor TSY15 is installed";
    return false;
}

void CLaunchTSY::Run()
{
    const char* pszFunction = "CLaunchTSY::Run";
    if (IsProcessRunning(kInstallerProgram, true))
    {
        LogInfo(pszFunction) << "TSY installer is running";
        return;
    }
    std::string path;
    if (!IsTSYInstalled(&path))
    {
        LogInfo(pszFunction) << "TSY NOT Installed";
        return;
    }
    // Set before the check for a running instance, so a program the user started counts as
    // launched too and the dispatcher does not start it again.
    m_Agent.m_bTSYLaunched = true;
    const std::string program = std::filesystem::path(path).filename().string();
    // The recorded name can differ from "TSY.exe", so both are checked; for a path ending in
    // "/Main.exe" the first test looks for "Main.exe".
    if (IsProcessRunning(program, false) || IsProcessRunning("TSY.exe", false) ||
        IsCorvaAppRunning())
    {
        LogInfo(pszFunction) << "TSY already running";
        return;
    }
    LogInfo(pszFunction) << "No TSY instance running, LAUNCHING_TSY: strTSYpath is "
                         << path.c_str();
    // IsTSY15Installed is up to date here because IsTSYInstalled above has just set it.
    m_Agent.ShowBalloon(
        GetLocalizedString(m_Agent.IsTSY15Installed() ? "LAUNCHING_TSY_15" : "LAUNCHING_TSY"));
    static_cast<void>(m_Starter.Start(path, {"-Corvahelper"}));
    m_Agent.RecordLaunch(1);
}

bool CLaunchDVK::IsDVKSupported(CCorvaConnectAgent& agent, const std::string& address)
{
    const char* pszFunction = "CLaunchDVK::IsDVKSupported";
    if (address.empty())
    {
        return false;
    }
    const std::string url = PortalUrl(address, "");
    // Seven tries with a one-second pause after each but the last: a phone that never answers
    // costs six seconds of waiting plus the time of the requests. The call blocks its thread for
    // that long.
    constexpr int kAttempts = 7;
    for (int i = 1; i <= kAttempts; ++i)
    {
        if (UtilityInetWeb::SendPost2DVK(url))
        {
            agent.SetMenuFlag(MENU_FLAG_DVK_ENABLED);
            LogInfo(pszFunction) << "DVK supported";
            return true;
        }
        if (i < kAttempts)
        {
            LogInfo(pszFunction) << "Pinging DVK failed, retrying...";
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    LogInfo(pszFunction) << "DVK is not supported by device...";
    return false;
}

// Nothing is recorded when a Corvana program is running, the portal does not answer or the Firefox
// warning is shown; choice 2 is recorded only after the browser was asked to open the page.
void CLaunchDVK::Run()
{
    const char* pszFunction = "CLaunchDVK::Run";
    if (IsCorvaAppRunning())
    {
        return;
    }
    const std::string url = PortalUrl(m_Address, "/");
    if (!IsDVKSupported(m_Agent, m_Address))
    {
        return;
    }
    LogInfo(pszFunction) << "Launch DVK: " << url.c_str();
    if (IsDefaultBrowserFirefox())
    {
        static_cast<void>(CheckProxyFirefox());
    }
    // The warning replaces the launch. Clearing the flag afterwards keeps this warning from
    // stopping the next launch, unless the flag is set again by then.
    if (GetFirefoxProxy() && IsFirefoxRunning())
    {
        LogInfo(pszFunction) << "Display Firefox warning";
        m_Agent.Shell().ShowFirefoxWarning(GetLocalizedString("FIREFOX_PROXY"));
        SetFirefoxProxy(false);
        return;
    }
    m_Agent.ShowBalloon(GetLocalizedString("LAUNCHING_DVK"));
    static_cast<void>(m_Starter.Open(url));
    m_Agent.RecordLaunch(2);
}

// The new key decides alone when it exists: if its "InstallPath" names no file, the answer is
// false and the old key is not tried. pPath is empty whenever the result is false.
bool CLaunchKRV::IsKRVInstalled(std::string* pPath)
{
    const char* pszFunction = "CLaunchKRV::IsKRVInstalled";
    pPath->clear();
    constexpr const char* kNewKey = "SOFTWARE\\Tollbrook Wireless\\MediaManager";
    constexpr const char* kOldKey = "SOFTWARE\\Garnel Software\\MediaManager\\Tollbrook";
    HKEY hKey = nullptr;
    // The key is opened only to learn whether it exists, so the handle is closed at once; the
    // value is read separately by ReadMachineString.
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNewKey, 0, KEY_READ, &hKey) ==
        ERROR_SUCCESS)
    {
        platform::config::RegCloseKey(hKey);
        LogInfo(pszFunction) << "NEW_KRV Registry exists";
        const std::string path = ReadMachineString(kNewKey, "InstallPath");
        LogInfo(pszFunction) << "NEW_KRV installed ... path is: " << path.c_str();
        if (!FileExists(path))
        {
            return false;
        }
        LogInfo(pszFunction) << "KRV file exist, ..." << path.c_str();
        *pPath = path;
        return true;
    }
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kOldKey, 0, KEY_READ, &hKey) ==
        ERROR_SUCCESS)
    {
        platform::config::RegCloseKey(hKey);
        const std::string path = ReadMachineString(kOldKey, "FullPath");
        if (!FileExists(path))
        {
            return false;
        }
        *pPath = path;
        return true;
    }
    LogInfo(pszFunction) << "KRV not installed";
    return false;
}

void CLaunchKRV::LaunchKRVWebsite()
{
    const std::string url = GetKRVWebsiteURL();
    if (!url.empty())
    {
        static_cast<void>(m_Starter.Open(url));
    }
}

void CLaunchKRV::Run()
{
    // Recorded first, so that choice 4 is kept whether the program starts or its website opens
    // instead.
    m_Agent.RecordLaunch(4);
    std::string path;
    if (IsKRVInstalled(&path))
    {
        LogInfo("CLaunchKRV::Run") << "Launch KRV: " << path.c_str();
        m_Agent.ShowBalloon(GetLocalizedString("LAUNCHING_KRV"));
        static_cast<void>(m_Starter.Start(path, {}));
        return;
    }
    LaunchKRVWebsite();
}

// Without the registry key pPath is left untouched. With the key it receives the expected path
// even when no file is there, and Run writes that path to its log, so a filled pPath does not mean
// installed; only the result does.
bool CLaunchQKPCDialer::IsQKPCDialerInstalled(std::string* pPath)
{
    const char* pszFunction = "CLaunchQKPCDialer::IsQKPCDialerInstalled";
    constexpr const char* kKey = "SOFTWARE\\Lorvick_Mini\\Quenby_pppoe\\SetupInfo";
    HKEY hKey = nullptr;
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &hKey) !=
        ERROR_SUCCESS)
    {
        return false;
    }
    platform::config::RegCloseKey(hKey);
    const std::string folder = ReadMachineString(kKey, "SetupPath");
    if (!folder.empty())
    {
        LogInfo(pszFunction) << "QKPCDialer installed path is " << folder.c_str();
    }
    *pPath = folder + "/LorvickClient.exe";
    if (FileExists(*pPath))
    {
        LogInfo(pszFunction) << "QKPCDialer file (" << pPath->c_str() << " exist";
        return true;
    }
    LogInfo(pszFunction) << "QKPCDialer not installed";
    return false;
}

void CLaunchQKPCDialer::InstallQKPCDialer()
{
    const char* pszFunction = "CLaunchQKPCDialer::InstallQKPCDialer";
    // The installer is looked for under this one name in the temp folder; nothing is downloaded
    // here, and without the file the method only logs and returns.
    const std::string installer = (GetTempFolder() / "Dunmarrow.exe").string();
    if (!FileExists(installer))
    {
        LogInfo(pszFunction) << "Error: Can't find " << installer.c_str()
                             << ", the temp folder holds no installer";
        return;
    }
    // The start refuses a program of the temp folder with raised rights.
    LogInfo(pszFunction) << "found the installer " << installer.c_str() << ", starting it";
    static_cast<void>(m_Starter.StartElevated(installer, {}));
}

// Choice 6 is recorded when the dialer is installed, even if it was already running and was not
// started again. The path that tries the installer returns before that and records nothing.
void CLaunchQKPCDialer::Run()
{
    const char* pszFunction = "CLaunchQKPCDialer::Run";
    std::string path;
    if (!IsQKPCDialerInstalled(&path))
    {
        LogInfo(pszFunction) << path.c_str()
                             << " is not installed, try to find installer in local temp folder";
        InstallQKPCDialer();
        return;
    }
    LogInfo(pszFunction) << "QKPCDialer(" << path.c_str()
                         << ") is installed. Check if it's already running...";
    if (IsProcessRunning("LorvickClient.exe", false))
    {
        LogInfo(pszFunction) << "Process LorvickClient.exe is already running. Don't launch it "
                                "again.";
    }
    else
    {
        m_Agent.ShowBalloon(GetLocalizedString("LAUNCHING_DNMW"));
        static_cast<void>(m_Starter.StartElevated(path, {}));
    }
    m_Agent.RecordLaunch(6);
}

bool ProductLaunchers::IsTSYInstalled(std::string* pPath)
{
    // SetAgent must have been called before this and the other methods that use the agent:
    // m_pAgent starts as null and is dereferenced here without a check.
    return CLaunchTSY(*m_pAgent, m_Starter).IsTSYInstalled(pPath);
}

void ProductLaunchers::RunTSY()
{
    CLaunchTSY(*m_pAgent, m_Starter).Run();
}

void ProductLaunchers::RunDVK(const std::string& address)
{
    CLaunchDVK(*m_pAgent, m_Starter, address).Run();
}

void ProductLaunchers::RunKRV()
{
    CLaunchKRV(*m_pAgent, m_Starter).Run();
}

void ProductLaunchers::RunQKPCDialer()
{
    CLaunchQKPCDialer(*m_pAgent, m_Starter).Run();
}

bool ProductLaunchers::IsDVKSupported(const std::string& address)
{
    // Static, so the portal can be tested without building a launcher; a success also sets the
    // agent's portal menu flag.
    return CLaunchDVK::IsDVKSupported(*m_pAgent, address);
}

bool ProductLaunchers::IsInstallerRunning()
{
    // The same test as at the start of CLaunchTSY::Run, so the dispatcher and the launcher agree
    // on when a running installer holds back a launch.
    return IsProcessRunning(kInstallerProgram, true);
}
