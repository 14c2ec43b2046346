/*
 * Runs the agent's process from its first argument to its exit code. An install or remove word
 * only writes or deletes the desktop entry and returns before a display is needed. Otherwise the
 * display is opened, the starter, launchers, shell and agent are built on the stack, and the
 * agent's pointer is handed back to the launchers and the shell before Run takes over. Run's
 * result becomes the exit code, and a standard exception becomes a log line and a failure code.
 */
#include "helper/agent/AgentProgram.h"

#include "helper/agent/Agent.h"
#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentShell.h"
#include "helper/agent/Launchers.h"
#include "helper/agent/OptionPickerDlg.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/service/user_units.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace
{
// Desktop entry values are one line; a path with a newline is refused.
std::string Quoted(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path)
    {
        // Each of these four gets a backslash in front of it within the quotes, so /opt/a$b comes
        // out as "/opt/a\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Said on standard error and in the log: the service or the desktop that
// started the agent too early learns why it ended.
void NoDisplay(const std::string& why)
{
    const std::string text = "no display for the tray icon: " + why;
    std::fprintf(stderr, "CorvaHelperAgent: %s\n", text.c_str());
    LogError("WinMain") << text.c_str();
}
} // namespace

std::filesystem::path AutostartEntryPath()
{
    // With no known configuration folder the path is empty, which InstallAutostartEntry tests for
    // before writing.
    const auto config = platform::fs::GetKnownFolder(platform::fs::KnownFolder::RoamingAppData);
    return config ? *config / "autostart" / "CorvaHelperAgent.desktop" : std::filesystem::path();
}

bool InstallAutostartEntry(const std::filesystem::path& program)
{
    const std::filesystem::path entry = AutostartEntryPath();
    const std::string path = program.string();
    // A line break in the path would end the Exec line early and turn the rest into a further line
    // of the entry.
    if (entry.empty() || path.find('\n') != std::string::npos ||
        path.find('\r') != std::string::npos)
    {
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(entry.parent_path(), ignored);
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=CorvaHelper\n"
                                "Comment=Starts the right program when a Corvana phone connects\n"
                                "Exec=" +
                                Quoted(path) +
                                "\n"
                                "Terminal=false\n"
                                "NoDisplay=true\n"
                                "X-GNOME-Autostart-enabled=true\n";
    return platform::fs::WriteFileAtomically(entry, content);
}

bool RemoveAutostartEntry()
{
    std::error_code error;
    // A file that is already gone sets no error, so removing twice succeeds both times.
    std::filesystem::remove(AutostartEntryPath(), error);
    return !error;
}

int AgentMain(const std::vector<std::string>& args)
{
    UtilityLog::SetProgramTag(kAgentTag);
    UtilityLog::Init();
    auto is = [&args](const char* word)
    {
        return !args.empty() &&
               (args[0] == std::string("-") + word || args[0] == std::string("/") + word);
    };
    if (is("install"))
    {
        return InstallAutostartEntry(platform::fs::ExecutablePath()) ? 0 : 1;
    }
    if (is("remove"))
    {
        return RemoveAutostartEntry() ? 0 : 1;
    }
    PrepareWebEngine();
    std::string why;
    if (!platform::ui::OpenDisplay(&why, &NoDisplay, kNoDisplayExitCode))
    {
        NoDisplay(why);
        return kNoDisplayExitCode;
    }
    try
    {
        // Order matters: locals are destroyed in reverse, so the signal handler goes before the
        // agent it calls, and the agent before the launchers and shell it points to.
        ProgramStarter starter;
        ProductLaunchers launchers(starter);
        AgentShell shell(starter);
        CCorvaConnectAgent agent({AgentLinkPath(), &launchers, &shell});
        launchers.SetAgent(&agent);
        shell.SetAgent(&agent);
        // Ended from outside, it ends as the service's exit ends it.
        const platform::service::StopSignals stopSignals([&agent] { agent.RequestStop(); });
        return agent.Run();
    }
    catch (const std::exception& error)
    {
        LogError("WinMain") << error.what();
        // The value does not fit a positive int and turns negative; as a POSIX exit status only
        // its low byte, 5, remains.
        return static_cast<int>(0x80004005); // E_FAIL
    }
}
