/*
 * Carries out the installation's work on the system: it compares and records versions, installs a
 * udev rule, enables a user service, makes folders and closes or hides running programs. The
 * actions answer through result codes and session properties, and several take a missing input as
 * nothing to do and succeed. They also meet in the registry: RecordInstallation writes the version
 * and folder that NCheckOldVersion and NCopyUnupdateFile read, and NInstallCorvaDriver writes the
 * version that NCheckCorvaDriver compares. External commands go through RunBounded, which kills
 * one that outlasts its bound.
 */
#include "tools/installer/SystemActions.h"

#include "app/ui/windows/ProductWindows.h"
#include "platform/base/text.h"
#include "platform/base/version.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path_case.h"
#include "platform/fs/paths.h"
#include "platform/service/user_units.h"
#include "tools/installer/RunningPrograms.h"
#include "tools/installer/WindowRequests.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawnp, so a command inherits this process's environment; POSIX leaves this
// declaration to the program.
extern char** environ;

using namespace platform::config;

namespace
{
constexpr const char* kDriverKey = "SOFTWARE\\Corvana\\Corvana Driver Installation";
constexpr const char* kSuiteKey = "SOFTWARE\\Corvana\\Corvana tessaly";
constexpr const char* kServiceUnit = "CorvaHelper.service";
constexpr std::chrono::seconds kUdevBound{30};
constexpr std::chrono::seconds kSystemctlBound{30};
// A program asked to end saves the user's choices and cancels a sync.
constexpr std::chrono::seconds kCloseBound{10};
constexpr const char* kMainProgram = "TSY";

// A text value of at most capacity - 1 characters; a longer one counts as missing.
std::optional<std::string> ReadRegistryText(const char* keyName, const char* valueName,
                                            std::size_t capacity = 64)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    {
        return std::nullopt;
    }
    std::string value(capacity, '\0');
    // One byte less than the buffer holds, so its last byte stays zero and ends the text for
    // strlen below.
    DWORD size = static_cast<DWORD>(capacity - 1);
    DWORD type = 0;
    const LONG result = RegQueryValueEx(key, valueName, nullptr, &type,
                                        reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
    {
        return std::nullopt;
    }
    // Cut to the reported size, then at the first zero, because the size of a stored text can
    // include its terminator: "1.2" stored as four bytes comes back as three characters.
    value.resize(std::min<std::size_t>(size, capacity - 1));
    value.resize(std::strlen(value.c_str()));
    return value;
}

// Creates the key when it is missing, so a first installation needs no preparation.
bool WriteRegistryText(const char* keyName, const char* valueName, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    {
        return false;
    }
    // The size counts the terminating zero, which belongs to the data of a REG_SZ value.
    const LONG result =
        RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Strips spaces only, not tabs or line ends. A text of nothing but spaces becomes empty, and
// SplitVersion then drops it.
std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Empty when no root is set, so that the caller adds no argument. With a root, systemctl works on
// the unit files below that folder.
std::string SystemctlRootArgument()
{
    auto root = platform::fs::GetCorvanaRoot();
    return root ? "--root=" + root->string() : std::string();
}
} // namespace

// Appends the trimmed pieces between the dots to parts, leaving out empty ones: "1. 2..3" gives
// "1", "2" and "3". Returns -1 for null and -2 for an empty text. A text such as ".." returns 0
// and adds nothing, so a caller that needs a piece must check the list as well.
int SplitVersion(const char* text, std::vector<std::string>* parts)
{
    if (text == nullptr)
    {
        return -1;
    }
    if (*text == '\0')
    {
        return -2;
    }
    std::string_view rest(text);
    while (!rest.empty())
    {
        const auto dot = rest.find('.');
        const std::string piece = Trimmed(rest.substr(0, dot));
        if (!piece.empty())
        {
            parts->push_back(piece);
        }
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return 0;
}

// Returns 0 when the installed version is newer, 1 when it is older, 2 when both are equal and 3
// when they cannot be compared. Both texts are split and joined again first, so spaces around
// pieces and doubled dots do not count: "2. 1" is compared as "2.1".
int CompareVersions(const std::string& installed, const std::string& packaged)
{
    std::vector<std::string> installedParts;
    std::vector<std::string> packagedParts;
    if (SplitVersion(installed.c_str(), &installedParts) != 0 ||
        SplitVersion(packaged.c_str(), &packagedParts) != 0 || installedParts.empty() ||
        packagedParts.empty())
    {
        return 3;
    }
    auto joined = [](const std::vector<std::string>& parts)
    {
        std::string text;
        for (const std::string& part : parts)
        {
            text += (text.empty() ? "" : ".") + part;
        }
        return text;
    };
    const auto order = platform::base::CompareDottedVersions(
        joined(installedParts), joined(packagedParts), platform::base::VersionText::NotComparable);
    if (!order)
    {
        return 3;
    }
    return *order == 0 ? 2 : (*order < 0 ? 1 : 0);
}

// Returns the command's exit code, or -1 when the command is empty, cannot be started, is ended by
// a signal or outlasts the bound. The program is looked up in PATH and no shell is involved, so
// the words need no quoting.
int RunBounded(const std::vector<std::string>& command, std::chrono::milliseconds bound)
{
    if (command.empty())
    {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& word : command)
    {
        // Points into the strings of command, which outlive the spawn. The cast only satisfies the
        // parameter type; the words are not modified.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    {
        return -1;
    }
    const int code = WaitForChild(child, bound);
    if (code == kNotInTime)
    {
        Trace("'" + command.front() + "' did not end in time and was ended");
        return -1;
    }
    return code;
}

// Polls every 20 ms, since waitpid itself has no time limit. Once this returns an exit code or
// kNotInTime the child has been reaped, so its pid may belong to another process and must not be
// signalled.
int WaitForChild(pid_t child, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (true)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            // A child ended by a signal has no exit code and gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR)
        {
            return -1;
        }
        // Looked at only after waitpid, so a child that has already ended gives its code even when
        // the bound has passed.
        if (std::chrono::steady_clock::now() >= end)
        {
            kill(child, SIGKILL);
            // Blocks until the killed child is gone, which keeps it from staying behind as a
            // zombie.
            waitpid(child, &status, 0);
            return kNotInTime;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Records the folder with a slash at its end. The writes stop at the first that fails, and values
// written before it stay.
bool RecordInstallation(const std::string& version)
{
    std::string folder = platform::fs::ProgramFolder().string();
    if (folder.empty() || folder.back() != '/')
    {
        folder += '/';
    }
    // The tray agent starts the program the record names in the folder.
    return WriteRegistryText(kSuiteKey, "Version", version) &&
           WriteRegistryText(kSuiteKey, "TargetDir", folder) &&
           WriteRegistryText(kSuiteKey, "App Name", kMainProgram);
}

// Sets INSTALL_CORVA_DIVER to "0" when the recorded driver is as new as the packaged one or newer,
// and to "1" otherwise, which includes no record and versions that cannot be compared. Recorded
// "2.1" against packaged "2.0" gives "0". Without a handle or a packaged version the property is
// not set, and the action still succeeds.
UINT NCheckCorvaDriver(MSIHANDLE handle)
{
    std::string packaged;
    if (handle == nullptr ||
        GetMsiProperty(handle, "Current_CorvaDiver_Install_Version", &packaged) != 0)
    {
        return kActionSuccess;
    }
    int result = 1; // no 32-bit layer here
    if (auto installed = ReadRegistryText(kDriverKey, "Version"))
    {
        Trace("CORVA_OLD_VERSION == " + *installed + " ");
        const int compared = CompareVersions(*installed, packaged);
        if (compared == 0 || compared == 2)
        {
            result = 0;
        }
    }
    Trace("Current Ret" + std::to_string(result));
    handle->SetProperty("INSTALL_CORVA_DIVER", std::to_string(result));
    return kActionSuccess;
}

// Writes the udev rule, has udev reload its rules and records the driver's version, in this order.
// After a failed reload the earlier record therefore stands, and NCheckCorvaDriver does not take
// the new driver for installed.
UINT NInstallCorvaDriver(MSIHANDLE handle)
{
    std::string driver;
    std::string helper;
    std::string parameters;
    // A null handle ends here too, since GetMsiProperty answers -1 for it; that is why handle is
    // used below without a check.
    if (GetMsiProperty(handle, "CORVADRIVERVERSION", &driver) != 0 ||
        GetMsiProperty(handle, "CORVAHELPERVERSION", &helper) != 0 ||
        GetMsiProperty(handle, "CORVAHELPERPARAM", &parameters) != 0)
    {
        return kActionFailure;
    }
    Trace("Installing CorvaHelper_" + helper + "_Driver_" + driver);
    // The rule comes from the installation's own folder, read whole, and
    // goes into the system's rules folder; nothing is run from elsewhere.
    const std::filesystem::path shipped = platform::fs::ProgramFolder() / kUdevRuleName;
    std::error_code error;
    // Taken before the read and compared with it afterwards, so a rule that was read only in part
    // is not installed.
    const auto expected = std::filesystem::file_size(shipped, error);
    const std::optional<std::string> rule = platform::fs::ReadFileContent(shipped);
    if (error || !rule || rule->size() != expected)
    {
        Trace("\r\nCan not read the driver :\t" + shipped.string());
        return kActionFailure;
    }
    const std::filesystem::path target = platform::service::UdevRulesFolder() / kUdevRuleName;
    Trace("\r\nDestination :\t" + target.string());
    // The outcome is judged by the write that follows, not by error.
    std::filesystem::create_directories(target.parent_path(), error);
    if (!platform::fs::WriteFileAtomically(target, *rule))
    {
        Trace("\r\nCan not Create file :\t" + target.string());
        return kActionFailure;
    }
    // The rule is in place whatever udev answers: the maintainer script says which failed.
    handle->SetProperty("UDEV_RULE_INSTALLED", target.string());
    const int exitCode = RunBounded({"udevadm", "control", "--reload"}, kUdevBound);
    Trace("\r\nProcess exist :\t ExistCode\t=\t" + std::to_string(exitCode));
    if (exitCode != 0)
    {
        return kActionFailure;
    }
    // Only traced: the rule is in place and loaded by now, and without the record a later check
    // can at worst ask for the driver again.
    if (!WriteRegistryText(kDriverKey, "Version", driver))
    {
        Trace("the driver's version cannot be recorded");
    }
    return kActionSuccess;
}

// Enables the helper's unit for all users through systemctl --global. The action fails only when
// the enabling command gives no exit code; a nonzero code is traced if the unit was not enabled
// before, and the action succeeds.
UINT NStartTSYService(MSIHANDLE)
{
    Trace("DeviceMonitorService");
    std::vector<std::string> command{"systemctl"};
    if (std::string root = SystemctlRootArgument(); !root.empty())
    {
        command.push_back(root);
    }
    command.push_back("--global");
    // Copied before the verb is added, because the query and the enabling share the root argument
    // and --global.
    std::vector<std::string> query = command;
    query.insert(query.end(), {"is-enabled", "--quiet", kServiceUnit});
    const bool bEnabled = RunBounded(query, kSystemctlBound) == 0;
    if (bEnabled)
    {
        Trace("Need not to change start type");
    }
    // Enabled all the same: a newer unit may be wanted by more targets than
    // the links an older one left, and one link counts as enabled.
    command.insert(command.end(), {"enable", kServiceUnit});
    const int result = RunBounded(command, kSystemctlBound);
    if (result < 0)
    {
        Trace("first OpenSCManager");
        return static_cast<UINT>(-1);
    }
    if (!bEnabled)
    {
        Trace(result == 0 ? "\nChange start type as autoRun" : "\nChange start type Error");
    }
    // A user service starts with each user's session; postinst starts it
    // for the users logged in already.
    return kActionSuccess;
}

// Starts nothing and reports success, so a run that names it goes on.
UINT NStartWPFService(MSIHANDLE)
{
    return kActionSuccess;
}

// Makes the two FWL folders with their parents. One that cannot be made is traced, and the action
// goes on to the other and succeeds.
UINT NCreateFWLPath(MSIHANDLE)
{
    auto common = platform::fs::GetKnownFolder(platform::fs::KnownFolder::CommonAppData, true);
    if (!common)
    {
        return kActionSuccess;
    }
    Trace("NCreateFWLPath start");
    for (const char* name : {"Firmwares", "ServerLog"})
    {
        const std::filesystem::path folder = *common / "Corvana" / "FWL" / name;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        Trace(folder.string() + (error ? " cannot be made" : ""));
    }
    Trace("NCreateFWLPath end");
    return kActionSuccess;
}

// Makes INSTALLDIR end in the suite's own folder: "/opt" becomes "/opt/Corvana Tessaly/", while
// "/opt/Corvana Tessaly" is left as it is. Returns 1 when the property was there, changed or not,
// and 0 when it was not; the runner takes neither as a failure.
UINT NCheckPath(MSIHANDLE handle)
{
    std::string folder;
    if (GetMsiProperty(handle, "INSTALLDIR", &folder) != 0)
    {
        Trace("Not find directory");
        return 0;
    }
    Trace("Find directory : " + folder);
    // With the slash left on, the last folder name would read as empty. "/" itself becomes empty
    // here and ends as "/Corvana Tessaly/".
    if (!folder.empty() && folder.back() == '/')
    {
        folder.pop_back();
    }
    const auto slash = folder.rfind('/');
    const std::u16string last =
        platform::base::Utf8ToUtf16(slash == std::string::npos ? "" : folder.substr(slash));
    // The case rule found for this path decides whether a folder spelled "corvana tessaly" counts
    // as the suite's own. An emptied path is looked up as "/".
    const auto rule = platform::fs::PathCaseOf(folder.empty() ? "/" : folder);
    if (slash != std::string::npos && platform::fs::SamePath(last, u"/Corvana Tessaly", rule))
    {
        Trace("\nbModifyPath = false");
        return 1;
    }
    folder += "/Corvana Tessaly/";
    Trace("Set Install directory : " + folder);
    handle->SetProperty("INSTALLDIR", folder);
    Trace("\nSet Property successfully ");
    return 1;
}

// Hands on the recorded version as TSY_OLD_VERSION and leaves the property unset when there is no
// record. In a run that also has RecordInstallation it must come first, since that action
// overwrites the same value.
UINT NCheckOldVersion(MSIHANDLE handle)
{
    auto version = ReadRegistryText(kSuiteKey, "Version");
    if (!version || handle == nullptr)
    {
        return kActionSuccess;
    }
    Trace("TSY_OLD_VERSION == " + *version + " ");
    handle->SetProperty("TSY_OLD_VERSION", *version);
    return kActionSuccess;
}

UINT NHideRemoveExistedProductWindow(MSIHANDLE)
{
    Trace("NHideRemoveExistedProductWindow Start");
    // The windows are the users' programs' own: each program is asked, on
    // its user's session bus, and hides its "CORVANA TESSALY" windows.
    for (const std::string& user : AskProductWindows(kProductName, true))
    {
        Trace("find CORVANA TESSALY window");
        Trace("Hide CORVANA TESSALY window: the programs of " + user + " were asked");
    }
    Trace("NHideRemoveExistedProductWindow End");
    return kActionSuccess;
}

// Closes the programs even without a handle, which is needed only for the report. Each property
// holds labels joined as "TSY (alice), TSY (bob)" and stays unset when its list is empty.
UINT NCloseTSYWindows(MSIHANDLE handle)
{
    Trace("NCloseTSYWindows Start");
    const ClosedPrograms closed = CloseRunningPrograms(platform::fs::ProgramFolder(), kCloseBound);
    if (handle != nullptr)
    {
        auto joined = [](const std::vector<std::string>& labels)
        {
            std::string text;
            for (const std::string& label : labels)
            {
                text += (text.empty() ? "" : ", ") + label;
            }
            return text;
        };
        if (!closed.asked.empty())
        {
            handle->SetProperty("ASKED_TO_END", joined(closed.asked));
        }
        if (!closed.ended.empty())
        {
            handle->SetProperty("ENDED_AFTER_BOUND", joined(closed.ended));
        }
    }
    Trace("NCloseTSYWindows End");
    return kActionSuccess;
}

// Writes the value as a line of the install log, after the delay if one is given. A nonzero create
// starts the file anew; zero adds the line to the existing file and writes nothing when it cannot
// be read. The result is success on each path, so the log cannot stop an installation.
UINT NInstallerLog(int value, int delayMs, int create)
{
    if (delayMs > 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    // The suite's own log folder, which only its installation makes.
    auto common = platform::fs::GetKnownFolder(platform::fs::KnownFolder::CommonAppData);
    if (!common)
    {
        return kActionSuccess;
    }
    const std::filesystem::path folder = *common / "Corvana Tessaly" / "Log";
    struct stat info;
    // lstat does not follow links, so a symbolic link named Log is not taken for the folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        return kActionSuccess;
    }
    const std::filesystem::path file = folder / "TSY_Install_log.txt";
    std::string content;
    if (!create)
    {
        auto old = platform::fs::ReadFileContent(file);
        if (!old)
        {
            return kActionSuccess;
        }
        // The old content is kept as bytes and written back together with the new line, since the
        // file is replaced as a whole.
        content = *old;
    }
    // UTF-16 little-endian, no byte-order mark, "%d\n".
    for (char c : std::to_string(value) + "\n")
    {
        // Digits, minus sign and newline are ASCII, so a zero byte after each completes its UTF-16
        // unit: 7 is written as 37 00 0A 00.
        content += c;
        content += '\0';
    }
    if (!platform::fs::WriteFileAtomically(file, content))
    {
        Trace("the install log cannot be written");
    }
    return kActionSuccess;
}

namespace
{
UINT RunNativeImageTool(bool install)
{
    std::error_code error;
    // The overload with an error code does not throw when the current folder cannot be found; the
    // trace then shows an empty path.
    Trace("Current Directory" + std::filesystem::current_path(error).string());
    // The managed front end's native images have no counterpart here:
    // there is no such tool, so nothing runs.
    Trace(std::string("no native-image tool to ") + (install ? "install" : "uninstall") + " with");
    return 3;
}
} // namespace

UINT NLocaleRelease()
{
    return RunNativeImageTool(true);
}

UINT NUninstallLocaleRelease()
{
    return RunNativeImageTool(false);
}

// Copies VYX.ini from the Backupfile folder over the one in the recorded installation folder. A
// missing record, a backup that is not a regular file and a failed copy all end in success.
UINT NCopyUnupdateFile(MSIHANDLE)
{
    Trace("Copy PSI file");
    Trace("Get Register Path");
    // With the default capacity of 64, a folder of more than 63 characters would count as missing.
    auto target = ReadRegistryText(kSuiteKey, "TargetDir", MAX_PATH);
    if (!target)
    {
        return kActionSuccess;
    }
    Trace("Get Local Path");
    const std::filesystem::path folder(*target);
    const std::filesystem::path backup = folder / "Backupfile" / "VYX.ini";
    struct stat info;
    if (lstat(backup.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return kActionSuccess;
    }
    Trace("Copy backup file :" + backup.string());
    auto content = platform::fs::ReadFileContent(backup);
    if (!content || !platform::fs::WriteFileAtomically(folder / "VYX.ini", *content))
    {
        Trace("the backup cannot be copied");
    }
    return kActionSuccess;
}

// Makes sure the marker file exists. One that is already there keeps its content, so running the
// action again changes nothing.
UINT NAutoLaunchStub(MSIHANDLE)
{
    Trace("NAutoLaunchStub Start");
    auto common = platform::fs::GetKnownFolder(platform::fs::KnownFolder::CommonAppData, true);
    if (common)
    {
        const std::filesystem::path folder = *common / "Corvana Tessaly" / "Launch";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::filesystem::path marker = folder / "{00E68843-45F6-4bc0-9A04-A5D101944AB0}.tmp";
        struct stat info;
        if (lstat(marker.c_str(), &info) != 0)
        {
            // The length is given because the text holds zero bytes; without it the string would
            // end after the first byte.
            const std::string one("\x01\x00\x00\x00", 4);
            if (!platform::fs::WriteFileAtomically(marker, one))
            {
                Trace("Error : " + std::to_string(errno));
            }
        }
    }
    Trace("NAutoLaunchStub End");
    return kActionSuccess;
}
