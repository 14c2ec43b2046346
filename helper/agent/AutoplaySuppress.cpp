/*
 * Switches GNOME's automount-open setting off and back on through the gsettings command, with a
 * mark in the settings file that tells Restore whether there is anything to undo.
 */
#include "helper/agent/AutoplaySuppress.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/ProgramStarter.h"

namespace
{
constexpr const char* kSchema = "org.gnome.desktop.media-handling";
constexpr const char* kKey = "automount-open";
constexpr const char* kSavedKey = "AutomountOpenSaved";
} // namespace

bool AutoplaySuppress::Suppress()
{
    const char* pszFunction = "CMessageProxy::WindowProc";
    const std::optional<std::string> value = RunAndCapture({"gsettings", "get", kSchema, kKey});
    if (!value)
    {
        LogInfo(pszFunction) << "the desktop has no media-handling setting, Autoplay left alone";
        return false;
    }
    // A setting that is already off gets no mark, so Restore won't turn on what the user had off.
    if (value->find("true") == std::string::npos)
    {
        return true;
    }
    // The mark is written before the change: if the agent ends between the two, Restore still
    // finds it.
    WriteIniString("Settings", kSavedKey, "1");
    if (!RunAndCapture({"gsettings", "set", kSchema, kKey, "false"}))
    {
        WriteIniString("Settings", kSavedKey, "0");
        return false;
    }
    LogInfo(pszFunction) << "Autoplay Window Suppressed";
    return true;
}

void AutoplaySuppress::Restore()
{
    if (ReadIniString("Settings", kSavedKey).find('1') == std::string::npos)
    {
        return;
    }
    if (RunAndCapture({"gsettings", "set", kSchema, kKey, "true"}))
    {
        WriteIniString("Settings", kSavedKey, "0");
        LogInfo("CMessageProxy::WindowProc") << "Autoplay setting put back";
    }
}
