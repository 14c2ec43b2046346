#pragma once

// The actions on the system: the phones' udev rule (the suite's driver),
// the helper service's systemd user unit, the update engine's folders, the
// installation folder and version, the suite's running programs, the
// install log, native images, the kept settings file and the auto-launch
// marker. Programs they run are waited for within a bound.

#include "tools/installer/InstallerSession.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// 0 installed newer, 1 packaged newer, 2 equal, 3 not comparable.
[[nodiscard]] int CompareVersions(const std::string& installed, const std::string& packaged);
// 0 and the parts; -1 for no text, -2 for an empty one.
[[nodiscard]] int SplitVersion(const char* text, std::vector<std::string>* parts);

// Runs the program (found on PATH without a slash) and waits at most the
// bound, then ends it: its exit code, -1 when it could not start, was ended
// or did not end in time.
[[nodiscard]] int RunBounded(const std::vector<std::string>& command,
                             std::chrono::milliseconds bound);
// Waits for the child process at most the bound: its exit code, -1 when a
// signal ended it, kNotInTime when it had not ended (it is then ended).
constexpr int kNotInTime = -2;
[[nodiscard]] int WaitForChild(pid_t child, std::chrono::milliseconds bound);

// The udev rule's name, shipped beside the programs.
constexpr const char* kUdevRuleName = "70-corvana-phones.rules";

// Writes the installation's version, folder and main program ("App Name")
// where the actions and the tray agent read them.
[[nodiscard]] bool RecordInstallation(const std::string& version);

extern "C"
{
    [[nodiscard]] UINT NCheckCorvaDriver(MSIHANDLE handle);
    [[nodiscard]] UINT NInstallCorvaDriver(MSIHANDLE handle);
    [[nodiscard]] UINT NStartTSYService(MSIHANDLE handle);
    [[nodiscard]] UINT NStartWPFService(MSIHANDLE handle);
    [[nodiscard]] UINT NCreateFWLPath(MSIHANDLE handle);
    [[nodiscard]] UINT NCheckPath(MSIHANDLE handle);
    [[nodiscard]] UINT NCheckOldVersion(MSIHANDLE handle);
    [[nodiscard]] UINT NHideRemoveExistedProductWindow(MSIHANDLE handle);
    // The suite's running programs of every user end (RunningPrograms.h);
    // ASKED_TO_END and ENDED_AFTER_BOUND name them.
    [[nodiscard]] UINT NCloseTSYWindows(MSIHANDLE handle);
    [[nodiscard]] UINT NInstallerLog(int value, int delayMs, int create);
    [[nodiscard]] UINT NLocaleRelease();
    [[nodiscard]] UINT NUninstallLocaleRelease();
    [[nodiscard]] UINT NCopyUnupdateFile(MSIHANDLE handle);
    [[nodiscard]] UINT NAutoLaunchStub(MSIHANDLE handle);
}
