// The states without a worker: the idle state, the offer, the notices that
// something must be fixed first and the final screens, which write and
// send the session's server log.

#include "lib/helperbase/UtilityLog.h"
#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/proc/shell_execute.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UpgradeStates.h"

#include <atomic>
#include <system_error>

namespace Firmlift
{
namespace
{
// Reads a text value of the media product's registry key. A missing key, a missing value and a
// value of another type than REG_SZ all give an empty string, so callers need only test for empty.
std::string MediaProductValue(const char* value)
{
    HKEY key = nullptr;
    if (platform::config::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanix\\Pavonne", 0,
                                       KEY_READ, &key) != ERROR_SUCCESS)
    {
        return {};
    }
    char text[520] = {};
    // One byte less than the zeroed buffer, so a value stored without its ending zero is still
    // terminated.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG read = platform::config::RegQueryValueEx(key, value, nullptr, &type,
                                                        reinterpret_cast<BYTE*>(text), &size);
    platform::config::RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : std::string();
}

// Writes the session's log for the server and sends what is pending.
void ReportSession(CUpgradeStateMachine& m, const char* name)
{
    // The false marks the session as not successful, so the result column reads FAIL if the user
    // had accepted and NULL if not.
    if (!m.Log().FillLog(m.UserAccepted(), m.Summary(), &m.DeviceInfo(), &m.Upgrade(), "", false,
                         nullptr))
    {
        FWL_ERROR(name) << "Failed to create server log on local disk";
    }
    // Runs even when the new log could not be written, so that logs still waiting get their turn.
    m.Server().UploadAllLogs();
}

// A notice whose behaviour is two reactions, one for OK and one for cancel, given to the
// constructor. AddNoticeStates uses it as it is, and the final screens derive from it to add an
// entry action.
class CSimpleState : public CState
{
public:
    // What the state does on OK and on cancel.
    enum Reaction
    {
        ShowScreen,
        EndSession,
        GoBack,
        Cancel, // to UpdateCancelled
    };
    CSimpleState(CUpgradeStateMachine& m, int id, Reaction ok, Reaction cancel)
        : CState(m, id), m_ok(ok), m_cancel(cancel)
    {
    }

    void HandleMessage(int message) override
    {
        if (message == UPGRADE_MSG_USER_OK)
        {
            React(m_ok);
        }
        else if (message == UPGRADE_MSG_USER_CANCEL)
        {
            React(m_cancel);
        }
        else
        {
            // Every other message, the start and the device messages among them, just shows the
            // screen, so unplugging the phone here does not change the state.
            Screen();
        }
    }

protected:
    void React(Reaction reaction)
    {
        switch (reaction)
        {
        case ShowScreen:
            Screen();
            break;
        case EndSession:
            End();
            break;
        case GoBack:
            Back();
            break;
        case Cancel:
            // Goes through the cancelled state rather than straight to End(), because the entry
            // action there reports the session if the user had accepted the update.
            Start(UpgradeStateUpdateCancelled);
            break;
        }
    }

private:
    Reaction m_ok;
    Reaction m_cancel;
};

// The idle state between sessions. It ignores every message, and the exports take it as the sign
// that no session runs: a new one may start, and arrivals and removals are dropped.
class CInit : public CState
{
public:
    explicit CInit(CUpgradeStateMachine& m) : CState(m, UpgradeStateInit) {}
    void HandleMessage(int) override {}
    void EntryAction() override
    {
        M().ResetSession();
        CleanUpFirmwaresFolder(M().PackageFolder(), false);
    }
};

// Offers the update. OK goes on to the device check, or to the live update notice when the
// installed media product is too old. Cancel ends the session directly, without passing through
// UpdateCancelled.
class CUpdateAvailable : public CState
{
public:
    explicit CUpdateAvailable(CUpgradeStateMachine& m) : CState(m, UpgradeStateUpdateAvailable) {}

    void EntryAction() override
    {
        // The phone may have been unplugged before this state was entered, when the removal
        // message went to another state. The record still shows it.
        if (!M().DeviceInfo().IsConnected())
        {
            M().ChangeState(UpgradeStateDeviceDisconnected);
        }
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_USER_OK:
            // Set before leaving, since it decides later whether the log says NULL or a result,
            // and whether UpdateCancelled reports at all.
            M().UserAccepted() = true;
            Start(IsLiveUpdateRequired() ? UpgradeStateLiveUpdateRequired
                                         : UpgradeStateDeviceCheck);
            break;
        case UPGRADE_MSG_USER_CANCEL:
            FWL_LOG("UpgradeStateUpdateAvailable::HandleMessage")
                << "Update is available but user cancelled the upgrade";
            End();
            break;
        case UPGRADE_MSG_DEVICE_REMOVED:
            Start(UpgradeStateDeviceDisconnected);
            break;
        default:
            Screen();
        }
    }

    bool IsLiveUpdateRequired()
    {
        std::string installed = MediaProductValue("Version");
        if (installed.empty())
        {
            // An unknown version counts as the oldest: if 1.0.0 is required, 0.0.0 compares lower
            // and the live update is asked for. With no version required the answer is false,
            // whatever is installed.
            installed = "0.0.0";
        }
        const std::string required = M().Upgrade().xkVersion;
        FWL_LOG("UpgradeStateUpdateAvailable::IsLiveUpdateRequired")
            << "Local XK Version: " << NormalizeVersion(installed)
            << ", XK Version in matrix: " << NormalizeVersion(required);
        return !required.empty() && CompareVersions(installed, required) < 0;
    }
};

// Waits for the session's phone. FWLNetworkUSBArrival sends UPGRADE_MSG_DEVICE_ARRIVED only for
// the phone the session began with, so the handler can go back to the state before without a
// further test.
class CDeviceDisconnected : public CState
{
public:
    explicit CDeviceDisconnected(CUpgradeStateMachine& m)
        : CState(m, UpgradeStateDeviceDisconnected)
    {
    }
    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_DEVICE_ARRIVED:
            Back();
            break;
        case UPGRADE_MSG_OTHER_DEVICE:
            // Another phone was plugged in. The state stays as it is; adding 10000 to its id asks
            // for a different screen, not for a different state.
            M().RefreshUI(UpgradeStateDeviceDisconnected + 10000);
            break;
        case UPGRADE_MSG_USER_CANCEL:
            Start(UpgradeStateUpdateCancelled);
            break;
        default:
            Screen();
        }
    }
};

class CMemoryLow : public CState
{
public:
    explicit CMemoryLow(CUpgradeStateMachine& m) : CState(m, UpgradeStateMemoryLow) {}
    void HandleMessage(int message) override
    {
        if (message == UPGRADE_MSG_USER_OK)
        {
            Back();
        }
        else if (message == UPGRADE_MSG_USER_CANCEL)
        {
            Start(UpgradeStateUpdateCancelled);
        }
    }
};

// OK goes on to UpdateDevice, cancel asks the phone to drop the update, and unplugging leads to
// UpdateCancelled. The outcome travels in m_nResult to ExitAction, which turns it into a line of
// the summary.
class CUserInCall : public CState
{
public:
    explicit CUserInCall(CUpgradeStateMachine& m) : CState(m, UpgradeStateUserInCall) {}

    void EntryAction() override
    {
        m_nResult = 10;
        if (!M().DeviceInfo().IsConnected())
        {
            // Stored before the change of state, because ExitAction reads it on the way out.
            m_nResult = 2;
            M().ChangeState(UpgradeStateUpdateCancelled);
        }
    }

    void ExitAction() override
    {
        if (m_nResult != 0)
        {
            const char* text = Text(m_nResult);
            FWL_ERROR("UpgradeStateUserInCall::ExitAction") << text;
            M().AppendSummary(text);
        }
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_USER_OK:
            Start(UpgradeStateUpdateDevice);
            break;
        case UPGRADE_MSG_DEVICE_REMOVED:
            m_nResult = 2;
            Start(UpgradeStateUpdateCancelled);
            break;
        case UPGRADE_MSG_USER_CANCEL:
        {
            UtilityLog::Scope scope(1, kLogTag, "UpgradeStateUserInCall::DoCancelUpdate");
            M().Agent().SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            // The agent's return code is used as the text index as it stands, so its codes and the
            // order of the texts in Text() must stay in step: a 9 becomes the HTTP status error.
            m_nResult = M().Agent().CancelUpdateViaVRK();
            Start(UpgradeStateUpdateCancelled);
            break;
        }
        default:
            Screen();
        }
    }

private:
    static const char* Text(int code)
    {
        static const char* texts[] = {
            "Update canceled successfully",
            "Cancel update, VRK not available to cancel update",
            "User in call, device disconnected without retrying or canceling",
            "Cancel update, InternetOpen error",
            "Cancel update, InternetConnect error",
            "Cancel update, HttpOpenRequest error",
            "Cancel update, HttpAddRequestHeaders error",
            "Cancel update, HttpSendRequest error",
            "Cancel update, HttpQueryInfo error",
            "Cancel update, HTTP status error",
            "Cancel update, fatal error while cancelling update"};
        // The table has eleven entries, 0 to 10. A code outside them gives an empty text instead
        // of reading past the table.
        return code >= 0 && code <= 10 ? texts[code] : "";
    }
    // An index into the table in Text(). 0 is success and adds nothing to the summary.
    std::atomic<int> m_nResult{10};
};

class CLiveUpdateRequired : public CState
{
public:
    explicit CLiveUpdateRequired(CUpgradeStateMachine& m)
        : CState(m, UpgradeStateLiveUpdateRequired)
    {
    }

    // Set at every entry, as the field could still hold the outcome of an earlier visit. 3 is the
    // fatal error and stands until the user has chosen.
    void EntryAction() override { m_nResult = 3; }

    void ExitAction() override
    {
        static const char* texts[] = {
            "XK Live Update launched successfully", "Live Update, failed to launch XK Live Update",
            "Live Update, user canceled the Live Update", "Live Update, fatal error"};
        if (m_nResult != 0)
        {
            // Only 0 to 3 are stored in this class, which matches the four texts, so the index
            // needs no check.
            FWL_ERROR("UpgradeStateLiveUpdateRequired::ExitAction") << texts[m_nResult];
            M().AppendSummary(texts[m_nResult]);
        }
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_USER_OK:
            // The session ends whether or not the launch worked; the stored 0 or 1 is what tells
            // ExitAction the two apart.
            m_nResult = LaunchLiveUpdate() ? 0 : 1;
            End();
            break;
        case UPGRADE_MSG_USER_CANCEL:
            m_nResult = 2;
            Start(UpgradeStateUpdateCancelled);
            break;
        default:
            Screen();
        }
    }

    bool LaunchLiveUpdate()
    {
        const char* name = "UpgradeStateLiveUpdateRequired::LaunchLiveUpdate";
        const std::string path = MediaProductValue("LiveUpdatePath");
        if (path.empty())
        {
            FWL_ERROR(name) << "Failed to query Pavonne LiveUpdatePath registry key";
            return false;
        }
        std::error_code error;
        // This overload returns false on a failed lookup instead of throwing, so an unreachable
        // path is treated like a missing one.
        if (!std::filesystem::exists(path, error))
        {
            FWL_ERROR(name) << path << " doesn't exist";
            return false;
        }
        // The program is started as the desktop opens it (there is no "runas").
        const std::u16string program = platform::base::Utf8ToUtf16(path);
        // ShellExecute reports success with a value above 32; the values up to 32 are errors.
        return platform::proc::ShellExecuteW(nullptr, u"open", program.c_str(), nullptr, nullptr,
                                             platform::proc::SW_SHOWNORMAL) > 32;
    }

private:
    std::atomic<int> m_nResult{3};
};

class CUpdateSuccessful : public CSimpleState
{
public:
    explicit CUpdateSuccessful(CUpgradeStateMachine& m)
        : CSimpleState(m, UpgradeStateUpdateSuccessful, ShowScreen, EndSession)
    {
    }
    void EntryAction() override
    {
        const UpgradeInfo& upgrade = M().Upgrade();
        // The phone has reached a step on the way, not the final version. No new stamp is written
        // then, so this step does not restart the check cycle and put off the next one.
        if (upgrade.intermediateTargetVersion != upgrade.targetVersion)
        {
            FWL_LOG("UpgradeStateUpdateSuccessful::EntryAction")
                << "Device was upgraded to an intermediate target version, don't need to write "
                   "the time stamp";
            return;
        }
        if (!WriteCheckTimeStamp(M().DeviceInfo().GetWorkDeviceId()))
        {
            FWL_ERROR("UpgradeStateUpdateSuccessful::EntryAction")
                << "Failed to write auto check time stamp for device";
        }
    }
};

class CUpgradeFailed : public CSimpleState
{
public:
    explicit CUpgradeFailed(CUpgradeStateMachine& m)
        : CSimpleState(m, UpgradeStateUpgradeFailed, ShowScreen, EndSession)
    {
    }
    void EntryAction() override
    {
        // Skipped when the session's result was reported already, so one session does not write a
        // second log here.
        if (!M().ResultReported())
        {
            ReportSession(M(), "UpgradeStateUpgradeFailed::EntryAction");
        }
    }
};

class CUpdateCancelled : public CSimpleState
{
public:
    explicit CUpdateCancelled(CUpgradeStateMachine& m)
        : CSimpleState(m, UpgradeStateUpdateCancelled, ShowScreen, EndSession)
    {
    }
    void EntryAction() override
    {
        // An offer the user never accepted leaves no report when the session is cancelled.
        if (M().UserAccepted())
        {
            ReportSession(M(), "UpgradeStateUpdateCancelled::EntryAction");
        }
    }
};
} // namespace

// Makes the notice states, each of which hands its own id to the base class. For the plain ones
// the first reaction belongs to OK and the second to cancel.
void AddNoticeStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states)
{
    using S = CSimpleState;
    states.push_back(std::make_unique<CInit>(machine));
    states.push_back(std::make_unique<CUpdateAvailable>(machine));
    states.push_back(std::make_unique<CUpdateSuccessful>(machine));
    states.push_back(std::make_unique<CDeviceDisconnected>(machine));
    states.push_back(
        std::make_unique<S>(machine, UpgradeStateUpdateNotAvailable, S::ShowScreen, S::EndSession));
    states.push_back(std::make_unique<CMemoryLow>(machine));
    states.push_back(
        std::make_unique<S>(machine, UpgradeStateBatteryLow, S::ShowScreen, S::Cancel));
    states.push_back(std::make_unique<CUpgradeFailed>(machine));
    states.push_back(std::make_unique<CUpdateCancelled>(machine));
    states.push_back(
        std::make_unique<S>(machine, UpgradeStateOTAInProgress, S::ShowScreen, S::EndSession));
    states.push_back(
        std::make_unique<S>(machine, UpgradeStateServerDown, S::ShowScreen, S::EndSession));
    // Here OK goes back to the state before, so the step that failed can be tried again.
    states.push_back(
        std::make_unique<S>(machine, UpgradeStateDownloadFailed, S::GoBack, S::Cancel));
    states.push_back(
        std::make_unique<S>(machine, UpgradeStatePCDiskSpaceLow, S::GoBack, S::Cancel));
    states.push_back(std::make_unique<CUserInCall>(machine));
    states.push_back(std::make_unique<CLiveUpdateRequired>(machine));
}
} // namespace Firmlift
