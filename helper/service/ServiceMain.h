#pragma once

// The helper service process: its command line (install, remove, run in the
// foreground as systemd runs it), the start-up and shut-down order, and the
// run loop that forwards the phone link core's and the agent link's
// messages to the phone manager.

#include "platform/base/wintypes.h"

#include <string>
#include <vector>

constexpr const char* kServiceName = "CorvaHelper";
constexpr const char* kServiceDisplayName = "CorvaHelper Service";
// The pause before the tray agent is started, at the start and after its
// link was lost.
constexpr DWORD kAgentStartDelayMs = 1000;

// The program's exit code for its arguments (without the program name).
int ServiceMainEntry(const std::vector<std::string>& args);

[[nodiscard]] int CmdInstallService();
[[nodiscard]] int CmdRemoveService();

struct ServiceOptions
{
    std::string agentLinkPath;    // the user's link socket
    DWORD dwFirstHandshakeWaitMs; // bounded: a service without an agent goes on
    DWORD dwAgentStartDelayMs = kAgentStartDelayMs;
};
ServiceOptions DefaultServiceOptions();

// Runs until a stop (RequestServiceStop, SIGTERM) or the link's close.
// 0 after a clean stop, 1 when start-up failed.
int ServiceStart(const ServiceOptions& options);
// Callable from any thread, also before the run loop is up.
void RequestServiceStop();
// Set from the stop until the run has ended: nothing is started meanwhile
// (a tray agent started then would outlive the service).
HANDLE ServiceStopEvent();
bool IsServiceStopping();
