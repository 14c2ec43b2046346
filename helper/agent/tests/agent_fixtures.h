/*
 * Stands in for what the agent would do to the desktop, so that a test can compare what was asked
 * for with what it expected. The agent calls the launchers and the shell through their interfaces,
 * possibly from threads of its own, while the test reads the records from another; a lock in each
 * of the two keeps this in order. Answers such as whether a program is installed are plain fields
 * that the test sets before it sends a phone. Phone() makes the record for such a connection, and
 * its default key must match the one under which the test stores a choice.
 */
#pragma once

// The tray agent's tests: recording launchers, starter and shell (what
// would start and what would be shown), and the phone-connected records
// the service sends.

#include "helper/agent/AgentSeams.h"
#include "helper/agent/ProgramStarter.h"
#include "helper/service/AgentFrames.h"
#include "platform/config/registry.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace agenttest
{
// No test touches the user's desktop settings: GSettings keeps them in
// memory, unless a case picks a backend of its own.
inline const bool g_bSettingsInMemory = []
{
    // Set during static initialization, before a test body runs, and replacing a value from the
    // environment. A test that wants another backend can still set its own afterwards.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}();

// A REG_SZ value of HKEY_LOCAL_MACHINE; false when it cannot be written.
[[nodiscard]] inline bool WriteMachineString(const char* pszKey, const char* pszValue,
                                             const std::string& data)
{
    namespace cfg = platform::config;
    HKEY hKey = nullptr;
    if (cfg::RegCreateKeyEx(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &hKey, nullptr) != ERROR_SUCCESS)
    {
        return false;
    }
    // The size counts the closing null, as REG_SZ data includes it: "abc" is written as 4 bytes.
    // The key is closed whether or not the write succeeded.
    const bool written =
        cfg::RegSetValueEx(hKey, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
    cfg::RegCloseKey(hKey);
    return written;
}

// Keeps the starts as short texts in the order of the calls. The lock covers only this list;
// bInstalled and bPortalAnswers are read without it, so set them while no connection is being
// handled.
class RecordingLaunchers : public ILaunchers
{
public:
    bool IsTSYInstalled(std::string* pPath) override
    {
        *pPath = bInstalled ? "/opt/corvana/tsy" : "";
        return bInstalled;
    }
    void RunTSY() override { Record("TSY"); }
    void RunDVK(const std::string& address) override { Record("DVK " + address); }
    void RunKRV() override { Record("KRV"); }
    void RunQKPCDialer() override { Record("DIALER"); }
    bool IsDVKSupported(const std::string&) override { return bPortalAnswers; }
    bool IsInstallerRunning() override { return false; }

    // Returns a copy made under the lock, so the caller can compare it while further starts are
    // added.
    std::vector<std::string> Starts()
    {
        std::lock_guard hold(m_Lock);
        return m_Starts;
    }
    void Clear()
    {
        std::lock_guard hold(m_Lock);
        m_Starts.clear();
    }

    bool bInstalled = false;
    bool bPortalAnswers = true;

private:
    void Record(const std::string& start)
    {
        std::lock_guard hold(m_Lock);
        m_Starts.push_back(start);
    }
    std::mutex m_Lock;
    std::vector<std::string> m_Starts;
};

// What the launchers would start, started by none.
class RecordingStarter : public ProgramStarter
{
public:
    // Reports success with a fixed non-zero number, although no process exists. The list has no
    // lock, so read it only when no other thread can be calling.
    unsigned long Spawn(const std::vector<std::string>& argv) override
    {
        starts.push_back(argv);
        return 4242;
    }
    // Goes into the same list as the spawned programs, with "open" in front, so the order between
    // both kinds is kept.
    bool Open(const std::string& target) override
    {
        starts.push_back({"open", target});
        return true;
    }
    std::vector<std::vector<std::string>> starts;
};

// The option picker stays open until it is ended (the user does not answer).
class RecordingShell : public IAgentShell
{
public:
    void ShowTrayIcon(bool bShow) override
    {
        std::lock_guard hold(m_Lock);
        bIconShown = bShow;
        // Counts each request to hide, even when the icon is already hidden. Tests rely on this to
        // see that a connection has ended.
        nHides += bShow ? 0 : 1;
    }
    void ShowBalloon(const std::string& text) override
    {
        std::lock_guard hold(m_Lock);
        balloons.push_back(text);
    }
    void EndOptionPicker(int nResult) override
    {
        std::lock_guard hold(m_Lock);
        // The result is kept until a picker takes it, so one given while none is open ends the
        // next picker at once. It must not be negative, since -1 means that there is no result
        // yet.
        m_nPickerEnd = nResult;
        m_Changed.notify_all();
    }
    int ShowDVKWarning() override
    {
        std::lock_guard hold(m_Lock);
        ++nWarnings;
        return nWarningAnswer;
    }
    void ShowFirefoxWarning(const std::string&) override {}
    void ShowError404() override
    {
        std::lock_guard hold(m_Lock);
        ++nError404;
    }
    void ShowAbout() override {}
    // Blocks its caller until EndOptionPicker is called, which therefore has to happen on another
    // thread. The wait gives up the lock meanwhile, so tests can read bPickerOpen and pickerUrl.
    // Setting m_nPickerEnd back to -1 makes the next picker wait again.
    int RunOptionPicker(const std::string& url, bool*) override
    {
        std::unique_lock hold(m_Lock);
        pickerUrl = url;
        bPickerOpen = true;
        m_Changed.wait(hold, [this] { return m_nPickerEnd >= 0; });
        bPickerOpen = false;
        const int nResult = m_nPickerEnd;
        m_nPickerEnd = -1;
        nPickerResult = nResult;
        return nResult;
    }

    // Takes a pointer to a member, as in Read(&RecordingShell::nHides), and returns a copy made
    // under the lock. Use it instead of the bare field while the agent is running.
    template <class T>
    T Read(T RecordingShell::*member)
    {
        std::lock_guard hold(m_Lock);
        return this->*member;
    }

    bool bIconShown = false;
    int nHides = 0; // the icon is hidden as each connection ends
    bool bPickerOpen = false;
    int nPickerResult = -1;
    std::string pickerUrl;
    std::vector<std::string> balloons;
    int nWarnings = 0;
    int nWarningAnswer = 0;
    int nError404 = 0;

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int m_nPickerEnd = -1;
};

// At most size minus one characters are copied, so a long key is cut and the last byte of each
// field keeps the value the record started with.
inline PhoneConnectedInfo Phone(std::int32_t kind, std::int32_t type, const char* key = "SERIAL42")
{
    PhoneConnectedInfo info;
    info.connectionKind = kind;
    info.stateMachineType = type;
    std::strncpy(info.phoneAddress, "127.0.0.1", sizeof info.phoneAddress - 1);
    std::strncpy(info.phoneKey, key, sizeof info.phoneKey - 1);
    return info;
}
} // namespace agenttest
