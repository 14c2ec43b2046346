/*
 * Turns the command line into one updater action: a files update, an install check, the device
 * reminders or a dialog. The first matching switch in the chain decides, and hidden modes return
 * before the main window is created. InstallCheck and the device check can start further copies of
 * the updater, whose switches "-bundle", "-client", "-net" and "-wpx" are handled in
 * RunUpdateFlow. The result is 0 when the main window cannot be created, 1 after a modal dialog or
 * hidden run, and otherwise what the message loop returns.
 */
#include "helper/updater/UpdateFlow.h"

#include "helper/updater/FilesUpdate.h"
#include "helper/updater/InstallUpdate.h"
#include "helper/updater/Process.h"
#include "helper/updater/TOV.h"
#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterText.h"
#include "helper/updater/UtilityXML.h"
#include "platform/fs/paths.h"
#include "platform/msg/modal_loop.h"
#include "platform/ui/window_object.h"

#include <algorithm>

namespace
{
void FilesUpdate()
{
    LogInfo("Run") << "Check files Updates";
    (void)CCorvaHelperFilesUpdate::Update();
}

void InstallCheck()
{
    if (!IsDriverCheckEnabled())
    {
        return;
    }
    LogInfo("Run") << "Check Install Update";
    std::string version;
    std::string address;
    const int kind = CCorvaHelperInstallUpdate::IsUpdateAvailable(version, address);
    if (kind != enumUpdateKind_Bundle && kind != enumUpdateKind_Client)
    {
        return;
    }
    LogInfo("Run") << "New Update " << version.c_str() << ":" << address.c_str();
    const std::string program = (platform::fs::ProgramFolder() / "CorvaHelperUpdate").string();
    // Version and address follow the switch in the order in which RunUpdateFlow reads them, as its
    // first and second value.
    const char* pszSwitch = kind == enumUpdateKind_Bundle ? "-bundle" : "-client";
    LogInfo("Run") << "Launching " << program.c_str() << ":" << pszSwitch << " " << version.c_str()
                   << " " << address.c_str();
    (void)CProcess::StartElevatedProcess(program, {pszSwitch, version, address});
}
} // namespace

int RunUpdateFlow(const std::vector<std::string>& arguments)
{
    std::vector<std::string> switches;
    for (const std::string& argument : arguments)
    {
        // The arguments are lowered one for one, so an index into switches also fits arguments,
        // where values keep their original case.
        switches.push_back(Lower(argument));
    }
    auto find = [&](const char* pszSwitch)
    { return std::find(switches.begin(), switches.end(), pszSwitch) - switches.begin(); };
    auto has = [&](const char* pszSwitch)
    { return find(pszSwitch) < static_cast<long>(switches.size()); };
    // The value after a switch, as it was given.
    auto value = [&](const char* pszSwitch, std::size_t n)
    {
        // For "-silent -client V A" find gives 1, so n = 1 reads V and n = 2 reads A; a missing
        // value becomes an empty string.
        const auto at = static_cast<std::size_t>(find(pszSwitch)) + n;
        return at < arguments.size() ? arguments[at] : std::string();
    };

    bool bHidden = has("-silent");
    int kind = enumUpdateKind_None;
    std::string version;
    std::string address;
    if (has("-r"))
    {
        bHidden = true;
        FilesUpdate();
    }
    else if (has("-d"))
    {
        bHidden = true;
        InstallCheck();
    }
    else if (has("-a"))
    {
        FilesUpdate();
        InstallCheck();
    }
    else if (has("-tov"))
    {
        // The reminder appears in a separate copy, so this run itself stays without a window.
        bHidden = true;
        FilesUpdate();
        LogInfo("Run") << "Check TOV Update";
        CTOV tov;
        (void)tov.Check();
    }
    else if (has("-bundle") || has("-client"))
    {
        const char* pszSwitch = has("-bundle") ? "-bundle" : "-client";
        kind = has("-bundle") ? enumUpdateKind_Bundle : enumUpdateKind_Client;
        version = value(pszSwitch, 1);
        address = value(pszSwitch, 2);
    }
    else if (has("-net"))
    {
        // This mode and "-wpx" return on their own, so "-silent" does not suppress their dialogs.
        CDotNetInstaller dialog;
        (void)dialog.DoModal();
        return 1;
    }
    else if (has("-wpx"))
    {
        const std::string devices = value("-wpx", 1);
        LogInfo("Run") << "Show dialog :" << devices.c_str();
        CTOVDlg dialog;
        dialog.SetDeviceText(devices);
        (void)dialog.DoModal();
        return 1;
    }
    if (bHidden)
    {
        return 1;
    }
    CMainDlg dialog(kind, version, address);
    if (!dialog.Create())
    {
        return 0;
    }
    platform::ui::ShowWindow(dialog.m_hWnd, platform::ui::SW_SHOW);
    return platform::msg::RunMessageLoop([](MSG& msg)
                                         { return platform::ui::PreTranslateThroughObjects(msg); });
}
