/*
 * Turns a command line into a run of installer actions. RunActions first goes through all the
 * arguments, filling the session's properties and queuing action names, and only then runs the
 * queue through the table in Actions, so a wrong argument ends the run before an action has
 * started. The actions share one session, through which a property set by one is seen by the next.
 * IsFailure decides after each action whether the run goes on.
 */
#include "tools/installer/Runner.h"

#include "tools/installer/ProgramServers.h"
#include "tools/installer/SystemActions.h"
#include "tools/installer/UserData.h"
#include "tools/installer/WindowRequests.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace
{
using Action = std::function<UINT(InstallerSession&)>;

// Adapts an action that takes a handle: the handle is the session's address, so it is not null for
// actions run from here.
template <class F>
Action WithHandle(F action)
{
    return [action](InstallerSession& session) { return action(&session); };
}

// Adapts an action that returns nothing; it counts as successful whatever it did.
template <class F>
Action WithoutResult(F action)
{
    return [action](InstallerSession&)
    {
        action();
        return kActionSuccess;
    };
}

// Built on first use and shared by the parsing and the run loop, so a name accepted while parsing
// is sure to be found by at() later.
const std::map<std::string, Action>& Actions()
{
    static const std::map<std::string, Action> actions{
        {"NInitDeleteInfo", WithHandle(NInitDeleteInfo)},
        {"NPromptUser", WithHandle(NPromptUser)},
        {"NPromptUser2", WithHandle(NPromptUser2)},
        {"NScrubber", WithHandle(NScrubber)},
        {"NDeleteNimbletUserData", WithHandle(NDeleteNimbletUserData)},
        {"NDeleteInfoDuringMaintanence", WithoutResult(NDeleteInfoDuringMaintanence)},
        {"NDeleteNimbletInfoDuringMaintanence", WithoutResult(NDeleteNimbletInfoDuringMaintanence)},
        {"NForceToScrubber", WithoutResult(NForceToScrubber)},
        {"NForceToDeleteNimbletUserData", WithoutResult(NForceToDeleteNimbletUserData)},
        {"NCheckCorvaDriver", WithHandle(NCheckCorvaDriver)},
        {"NInstallCorvaDriver", WithHandle(NInstallCorvaDriver)},
        {"NStartTSYService", WithHandle(NStartTSYService)},
        {"NStartWPFService", WithHandle(NStartWPFService)},
        {"NCreateFWLPath", WithHandle(NCreateFWLPath)},
        {"NCheckPath", WithHandle(NCheckPath)},
        {"NCheckOldVersion", WithHandle(NCheckOldVersion)},
        {"NHideRemoveExistedProductWindow", WithHandle(NHideRemoveExistedProductWindow)},
        {"NCloseTSYWindows", WithHandle(NCloseTSYWindows)},
        {"NCopyUnupdateFile", WithHandle(NCopyUnupdateFile)},
        {"NAutoLaunchStub", WithHandle(NAutoLaunchStub)},
        // The product's windows asked on this session's bus: what the
        // installation's request to them runs as each user (WindowRequests.h).
        {"BroadcastProductWindowsRequest", WithHandle(BroadcastProductWindowsRequest)},
        {"NLocaleRelease", [](InstallerSession&) { return NLocaleRelease(); }},
        {"NUninstallLocaleRelease", [](InstallerSession&) { return NUninstallLocaleRelease(); }},
        {"NInstallerLog",
         [](InstallerSession& session)
         {
             // A missing property gives the fallback, while a text that does not start with a
             // number gives 0, as atoi does.
             auto number = [&session](const char* name, int fallback)
             {
                 std::string text;
                 return session.GetProperty(name, &text) ? std::atoi(text.c_str()) : fallback;
             };
             return NInstallerLog(number("LOGVALUE", 0), number("LOGDELAY", 0),
                                  number("LOGCREATE", 0));
         }},
        // The installation's own record, which the version and kept-file
        // actions read.
        {"RecordInstallation",
         [](InstallerSession& session)
         {
             std::string version;
             if (!session.GetProperty("ProductVersion", &version) || version.empty())
             {
                 return kActionFailure;
             }
             return RecordInstallation(version) ? kActionSuccess : kActionFailure;
         }},
        // The main program's COM servers, in the machine's registry store;
        // the ones that could not be registered are named in
        // UNREGISTERED_SERVERS.
        {"RegisterProgramServers",
         [](InstallerSession& session)
         {
             std::string failed;
             if (RegisterProgramServers(&failed))
             {
                 return kActionSuccess;
             }
             session.SetProperty("UNREGISTERED_SERVERS", failed);
             return kActionFailure;
         }},
    };
    return actions;
}

// NInstallCorvaDriver fails with any result but 0. For the others some nonzero results must not
// stop the run: NCheckPath answers 1 once it has found the property, and the locale actions answer
// 3.
bool IsFailure(const std::string& action, UINT result)
{
    if (action == "NInstallCorvaDriver")
    {
        return result != kActionSuccess;
    }
    // The -1 is what NStartTSYService returns when its enabling command gives no exit code.
    return result == kActionFailure || result == kActionUserExit || result == static_cast<UINT>(-1);
}
} // namespace

int RunActions(const std::vector<std::string>& args, std::string* output)
{
    InstallerSession session;
    std::vector<std::string> actions;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == "--root")
        {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].front() != '/')
            {
                return 2;
            }
            // Set while parsing, thus before the first action runs; ++i steps over the folder,
            // which would otherwise be taken for an argument of its own.
            setenv("CORVANA_ROOT", args[++i].c_str(), 1);
        }
        else if (const auto equals = arg.find('='); equals != std::string::npos && equals > 0)
        {
            // Split at the first '=': "A=b=c" gives A the text "b=c", and "A=" gives it an empty
            // one. Given rather than set, so it is not echoed in the report unless an action sets
            // it too.
            session.GiveProperty(arg.substr(0, equals), arg.substr(equals + 1));
        }
        else if (Actions().contains(arg))
        {
            actions.push_back(arg);
        }
        else
        {
            *output += "unknown action " + arg + "\n";
            return 2;
        }
    }
    if (actions.empty())
    {
        return 2;
    }
    int exitCode = 0;
    for (const std::string& action : actions)
    {
        // Printed as a signed number, so the failure value static_cast<UINT>(-1) reads as -1.
        const UINT result = Actions().at(action)(session);
        *output += action + "=" + std::to_string(static_cast<int>(result)) + "\n";
        if (IsFailure(action, result))
        {
            exitCode = 1;
            break;
        }
    }
    // Reported after a failed action too, so that the caller still gets details such as
    // UNREGISTERED_SERVERS.
    for (const auto& [name, value] : session.ChangedProperties())
    {
        *output += name + "=" + value + "\n";
    }
    return exitCode;
}
