#pragma once

// The helper service run in the foreground on a link socket of the
// test's, with the simulated phone (a Corvana X1 in its test-command
// configuration) plugged in through the phone link core's simulated USB.
// Kept apart from the agent's headers: the service's names and the agent's
// meet in no file, so the agent's tests run the service through it too.

#include <filesystem>
#include <memory>
#include <string>

class ServiceWithPhone
{
public:
    // The phone's volumes lie below root; the program folder has the
    // service's settings (WriteSettings) by then.
    explicit ServiceWithPhone(const std::filesystem::path& root);
    ~ServiceWithPhone();
    void Start(const std::string& linkPath);
    void RemovePhone();
    // Stops the service; its exit code.
    int Stop();
    // Whether the service's look for a running main program (a process of
    // the user's named like it) finds one: then the service rightly tells
    // the agent not to start it.
    static bool MainProgramSeemsRunning();
    // The phone link core's settings and the routing engine that knows the
    // phone, in the program folder.
    static void WriteSettings(const std::filesystem::path& programFolder);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};
