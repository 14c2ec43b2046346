// The worker states of the checking phase: the phone's identity, the
// matrix and the upgrade, the phone's battery and memory, and the retry of
// a lost Internet connection.

#include "lib/helperbase/UtilityLog.h"
#include "platform/base/format.h"
#include "platform/sync/thread.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UpgradeStates.h"

namespace Firmlift
{
namespace
{
// The worker first asks the phone for its QEV status and goes on to the device info only on code
// 6, free. Codes 2 to 10 belong to the first request and 11 to 20 to the second, so the log tells
// which of them failed. Success of the second, 11, is turned into 0 before NextState sees it.
class CReadCurrentDeviceInfo : public CWorkerState
{
public:
    explicit CReadCurrentDeviceInfo(CUpgradeStateMachine& m)
        : CWorkerState(m, UpgradeStateReadCurrentDeviceInfo, 10,
                       "UpgradeStateReadCurrentDeviceInfo::StartReadDeviceInfoThread",
                       {{0, "Read device info successfully"},
                        {1, "Read device info, failed to create worker thread"},
                        {2, "Read device info, VRK not available to get QEV status"},
                        {3, "Read device info, error occurred while sending request to VRK to get "
                            "QEV status"},
                        {4, "Read device info, JSON failed to parse QEV status response"},
                        {5, "Read device info, QEV is busy, another upgrade is in progress"},
                        {6, "Read device info, QEV is free from VRK"},
                        {7, "Read device info, incorrect QEV status parsed"},
                        {8, "Read device info, getting QEV status cancelled by user"},
                        {9, "Read device info, device disconnected while getting QEV status form "
                            "VRK"},
                        {10, "Read device info, fatal error while getting QEV status from VRK"},
                        {11, "Read device info, succeeded to get device info from VRK"},
                        {12, "Read device info, VRK not available to get device info"},
                        {13, "Read device info, error occurred while sending request to VRK to "
                             "get VRK version"},
                        {14, "Read device info, no VRK version found in response header"},
                        {15, "Read device info, error occurred while sending request to VRK to "
                             "get device info"},
                        {16, "Read device info, JSON failed to parse device info response"},
                        {17, "Read device info, incorrect device info parsed"},
                        {18, "Read device info, getting device info cancelled by user"},
                        {19, "Read device info, device disconnected while getting device info "
                             "form VRK"},
                        {20, "Read device info, fatal error while getting device info from VRK"}})
    {
    }

    // Without a connected phone the state is left at once with code 9, and StartWorker is not
    // called. The agent holds this state's cancel event from here until ExitAction takes it back.
    void EntryAction() override
    {
        EnterWorker();
        M().Agent().SetCancelEvent(m_hCancel);
        if (!M().DeviceInfo().IsConnected())
        {
            m_nResult = 9;
            M().ChangeState(UpgradeStateDeviceDisconnected);
        }
    }

    // This state waits for checkExitWaitMs, where the other states here use ExitWaitMs(). A worker
    // that outlasts the wait may still be inside a request, which is why DoWork writes to the
    // session's record only after LockForRun.
    void ExitAction() override
    {
        if (!WaitForWorker(M().Timings().checkExitWaitMs))
        {
            // Left behind: its run is abandoned and it changes nothing more.
        }
        LeaveWorker(false);
        M().Agent().SetCancelEvent(nullptr);
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_START:
            Screen();
            StartWorker();
            break;
        case UPGRADE_MSG_DEVICE_REMOVED:
            Abort(false, true, false);
            break;
        // A cancel here ends the session with End(), while the device check and the Internet retry
        // go on to the update cancelled state.
        case UPGRADE_MSG_USER_CANCEL:
            Abort(true, true, false);
            FWL_LOG("UpgradeStateReadCurrentDeviceInfo::HandleMessage")
                << "User cancelled the check";
            End();
            break;
        default:
            Screen();
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>& run) override
    {
        UtilityLog::Scope scope(1, kLogTag, "UpgradeStateReadCurrentDeviceInfo::DoReadDeviceInfo");
        CFWLVRKHandler& agent = M().Agent();
        agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
        int code = agent.GetQEVStatus();
        // Codes 5 and 6 are real answers from the phone. With another code the phone may have been
        // unplugged during the request, so RemovalWait is asked, and a removal turns, for example,
        // 3 into 9. It comes last in the condition so that a success or a cancel does not wait for
        // it.
        if (code != 5 && code != 6 && !Cancelled() && RemovalWait())
        {
            code = 9;
        }
        // A cancel outranks what the phone answered: even code 6 becomes 8 and the device info is
        // not requested.
        if (Cancelled())
        {
            code = 8;
        }
        else if (code == 6)
        {
            // Read into a record of the worker's own: the session's record
            // takes it only while this run is the current one.
            UpgradeDeviceInfo read = M().DeviceInfo();
            agent.SetDeviceAddress(read.GetDeviceAddress());
            code = agent.GetDeviceInfo(read);
            // The same test as for the status: a failed request counts as 19 if the phone has gone
            // and keeps its own code if not. A cancelled request skips this block and gets 18
            // further down.
            if (code != 11 && !Cancelled())
            {
                if (RemovalWait())
                {
                    code = 19;
                }
                m_nResult = code;
                return;
            }
            // LockForRun returns true with the machine's lock held, and the guard adopts it so
            // that it is released at the end of the block. When it returns false the session's
            // record stays as it was.
            if (code == 11 && M().LockForRun(run))
            {
                std::lock_guard guard(M().Lock(), std::adopt_lock);
                {
                    // The fields are copied one by one instead of assigning the whole record, so
                    // whatever else the session's record holds is not overwritten with the copy
                    // taken before the request.
                    UpgradeDeviceInfo& session = M().DeviceInfo();
                    session.SetMediaVersion(read.GetMediaVersion());
                    session.SetBuildID(read.GetBuildID());
                    session.SetAppsVersion(read.GetAppsVersion());
                    session.SetBootloader(read.GetBootloader());
                    session.SetFingerPrint(read.GetFingerPrint());
                    session.SetVorlisVersion(read.GetVorlisVersion());
                    session.SetDeviceID(read.GetDeviceID());
                    session.SetDeviceIDType(read.GetDeviceIDType());
                    session.SetModel(read.GetModel());
                    session.SetVRKVersion(read.GetVRKVersion());
                }
            }
            FWL_LOG("UpgradeStateReadCurrentDeviceInfo::DoReadDeviceInfo")
                << "Device Vorlis version: " << read.GetVorlisVersion();
            FWL_LOG("UpgradeStateReadCurrentDeviceInfo::DoReadDeviceInfo")
                << "Device ID: " << read.GetDeviceID();
            // Cancel comes first, so information read in full still ends as 18 if the user
            // cancelled meanwhile. Otherwise 11 becomes 0, the code for which NextState goes on to
            // the update check.
            code = Cancelled() ? 18 : code == 11 ? 0 : code;
        }
        m_nResult = code;
    }

    // Apart from a busy phone, a cancel and a removal, all failures end in "update not available":
    // an unparsable answer, 16, leads to the same state as a missing VRK, 12.
    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateCheckForUpdate;
        case 5:
            return UpgradeStateOTAInProgress;
        case 8:
        case 18:
            // No state is named for a cancel, because HandleMessage has already called End() for
            // it.
            return -1;
        case 9:
        case 19:
            return UpgradeStateDeviceDisconnected;
        default:
            return UpgradeStateUpdateNotAvailable;
        }
    }
    int FailureState() const override { return UpgradeStateUpdateNotAvailable; }
    const char* ExceptionText() const override
    {
        return "Exception caught in read device info thread...";
    }
};

// The worker fetches the matrix files from the server, loads them from the data folder and looks
// there for an upgrade that fits the phone. In offline mode the request is left out and the files
// already in the folder are used. Code 2 means only that the files have arrived; the outcome of
// the check comes from the matrix.
class CCheckForUpdate : public CWorkerState
{
public:
    explicit CCheckForUpdate(CUpgradeStateMachine& m)
        : CWorkerState(
              m, UpgradeStateCheckForUpdate, 14,
              "UpgradeStateCheckForUpdate::StartCheckForUpdateThread",
              {{0, "Check for update successfully, and update is available"},
               {1, "Check for update, fail to create worker thread"},
               {2, "Check for update, succeeded to get matrix file from server"},
               {3, "Check for update, VORLIS QNL empty Vorlis"},
               {4, "Check for update, VORLIS QNL no phone found"},
               {5, "Check for update, VORLIS QNL multiple phones found"},
               {6, "Check for update, VORLIS QNL phone not supported"},
               {7, "Check for update, VORLIS QNL no valid XML"},
               {8, "Check for update, VORLIS QNL unspecific server error"},
               {9, "Check for update, incorrect response number"},
               {10, "Check for update, failed to get matrix file attachment"},
               {11, "Check for update, COM error"},
               {12, "Check for update, Internet lost while getting matrix from server"},
               {13, "Check for update, matrix file request cancelled by user"},
               {14, "Check for update, fatal error while getting matrix from server"},
               {15, "Check for update, update is available from local matrix"},
               {16, "Check for update, failed to parse local matrix"},
               {17, "Check for update, no config matched"},
               {18, "Check for update, multiple config matched"},
               {19, "Check for update, device Vorlis version is latest from matrix"},
               {20, "Check for update, final target version is empty"},
               {21, "Check for update, no recipe found"},
               {22, "Check for update, empty step list"},
               {23, "Check for update, TROX file name is empty in the step"},
               {24, "Check for update, TROX file URL is empty in the step"},
               {25, "Check for update, TROX intermediate target version is empty in the step"},
               {26, "Check for update, incorrect TROX step number"},
               {27, "Check for update, matrix parse cancelled by user"},
               {28, "Check for update, fatal error during matrix parse"},
               {29, "Check for update, TROX file name is not a plain file name in the step"},
               {30, "Check for update, no update server is set"}})
    {
    }

    void EntryAction() override
    {
        EnterWorker();
        M().Server().SetCancelEvent(m_hCancel);
    }

    // The wait comes before the cancel event is taken from the server client, so a request still
    // running keeps the event it is to be cancelled with. The client lets go of the event before
    // LeaveWorker runs.
    void ExitAction() override
    {
        WaitForWorker(ExitWaitMs());
        M().Server().SetCancelEvent(nullptr);
        LeaveWorker(false);
    }

    // Removal of the phone has no case of its own here: the message falls to the default, which
    // only calls Screen(), and the check goes on with the phone data read before.
    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_START:
            Screen();
            StartWorker();
            break;
        case UPGRADE_MSG_USER_CANCEL:
            Abort(true, false, true);
            FWL_LOG("UpgradeStateCheckForUpdate::HandleMessage") << "User cancelled the check";
            End();
            break;
        default:
            Screen();
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>& run) override
    {
        const char* name = "UpgradeStateCheckForUpdate::DoCheckForUpdate";
        UtilityLog::Scope scope(1, kLogTag, name);
        const bool offline = GetOfflineMode() != 0;
        // This stands as the result if the request for the matrix leaves the code unset.
        int code = 14;
        // Only an online check needs a server. Code 30 is stored before any request is made and
        // leads to the server down state, and the matrix and the upgrade are left untouched.
        if (!offline && !IsUpdateServerSet())
        {
            FWL_ERROR(name) << "No update server is set (EndPointURL and InternetCheckURL of "
                            << GetFWLConfigPath().string() << ")";
            m_nResult = 30;
            return;
        }
        if (!offline)
        {
            // The matrix files of the last check stay until the new ones
            // are in (the server client replaces them).
            M().Server().SetVorlisVersion(M().DeviceInfo().GetVorlisVersion());
            M().Server().ECRequestForMatrix(&code);
            // A server error or COM error may just be a lost connection. The Internet test
            // separates the two: 8 stays 8 and leads to the server down state, or becomes 12 and
            // leads to the Internet retry.
            if ((code == 8 || code == 11) && !M().Web().IsInternetAvailable())
            {
                code = 12;
            }
        }
        if (Cancelled())
        {
            code = 13;
        }
        else if (code == 2 || offline)
        {
            code = 28;
            CFWLMatrixHandler& matrix = M().Matrix();
            // A run that is no longer the current one must not touch the matrix or the upgrade,
            // which belong to the session, so it stops here with the code of a cancelled parse.
            if (!M().LockForRun(run))
            {
                m_nResult = 27;
                return;
            }
            // A unique_lock is used because the lock is given up by hand below, before the result
            // is judged. It covers the loading as well as the search, so both work on the same
            // matrix.
            std::unique_lock guard(M().Lock(), std::adopt_lock);
            matrix.SetFolder(M().DataFolder());
            matrix.Reset();
            const int loaded = matrix.LoadMatrixFiles();
            // ErrorText joins its messages with semicolons, and each gets a log line of its own.
            // This happens before the load result is tested, so messages are logged even if the
            // load as a whole succeeded.
            for (const std::string& piece : CFWLQNLHandler::SplitList(matrix.ErrorText(), ';'))
            {
                if (!piece.empty())
                {
                    FWL_ERROR(name) << piece;
                }
            }
            if (loaded < 0)
            {
                code = 16;
            }
            else
            {
                // The upgrade is cleared only once the matrix has loaded, so the search starts
                // without values from an earlier check. After a failed load, 16, it is left as it
                // was.
                M().Upgrade().Reset();
                code = matrix.FindUpgrade(M().Upgrade(), &M().DeviceInfo(), true);
            }
            guard.unlock();
            // A cancel during the parse outranks an upgrade that was found: 15 becomes 27 and the
            // update is not marked as found.
            if (Cancelled())
            {
                code = 27;
            }
            else if (code == 15)
            {
                M().DeviceInfo().SetUpdateFound(true);
                code = 0;
            }
        }
        // The time stamp is written only when the phone already has the latest version. Other
        // results, such as 17 for no matching config, leave the old stamp. A failed write is
        // logged and does not change the result.
        if (code == 19 && !WriteCheckTimeStamp(M().DeviceInfo().GetWorkDeviceId()))
        {
            FWL_ERROR(name) << "Failed to write check time stamp for device";
        }
        m_nResult = code;
    }

    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateUpdateAvailable;
        case 8:
        case 11:
        case 30:
            return UpgradeStateServerDown;
        case 12:
            return UpgradeStateNoInternet;
        case 13:
        case 27:
            return -1;
        // Code 19, already up to date, shares this state with real failures such as 10 and 16;
        // only the logged code tells them apart.
        default:
            return UpgradeStateUpdateNotAvailable;
        }
    }
    int FailureState() const override { return UpgradeStateUpdateNotAvailable; }
    const char* ExceptionText() const override
    {
        return "Exception caught in check for update thread...";
    }
};

// The battery is checked first and the memory only after it passes. The two intermediate passes, 2
// and 11, do not reach NextState as they are: the worker turns the pass of the whole check into 0.
class CDeviceCheck : public CWorkerState
{
public:
    explicit CDeviceCheck(CUpgradeStateMachine& m)
        : CWorkerState(
              m, UpgradeStateDeviceCheck, 10, "UpgradeStateDeviceCheck::StartDeviceCheckThread",
              {{0, "Device check pass"},
               {1, "Device check, fail to create worker thread"},
               {2, "Device check, battery check pass"},
               {3, "Device check, device disconnected while getting battery info from VRK"},
               {4, "Device check, VRK not available for battery check"},
               {5, "Device check, battery check cancelled by user"},
               {6, "Device check, error occurred while sending request to VRK to get "
                   "battery level"},
               {7, "Device check, JSON failed to parse battery level response"},
               {8, "Device check, incorrect battery level value parsed"},
               {9, "Device check, battery is low"},
               {10, "Device check, fatal error while battery check"},
               {11, "Device check, memory check pass"},
               {12, "Device check, device disconnected while getting memory info from VRK"},
               {13, "Device check, VRK not available for memory check"},
               {14, "Device check, memory check cancelled by user"},
               {15, "Device check, invalid memory check response from VRK"},
               {16, "Device check, incorrect available memory size parsed"},
               {17, "Device check, error occurred while sending request to VRK to get "
                    "memory info"},
               {18, "Device check, memory is low"},
               {19, "Device check, fatal error while memory check"}})
    {
    }

    void EntryAction() override
    {
        // The state can be entered more than once, and the summary written on exit must not show
        // the level of an earlier visit.
        m_nBattery = 0;
        EnterWorker();
        M().Agent().SetCancelEvent(m_hCancel);
        if (!M().DeviceInfo().IsConnected())
        {
            m_nResult = 3;
            M().ChangeState(UpgradeStateDeviceDisconnected);
        }
    }

    void ExitAction() override
    {
        WaitForWorker(ExitWaitMs());
        // Written after the wait, so that a level the worker has just stored is included. It reads
        // 0 when the battery was not asked for, as after entering without a phone.
        M().AppendSummary(platform::base::Format("Battery level: %d; ", m_nBattery.load()));
        LeaveWorker(true);
        M().Agent().SetCancelEvent(nullptr);
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_START:
            Screen();
            StartWorker();
            break;
        case UPGRADE_MSG_DEVICE_REMOVED:
            Abort(false, true, false);
            break;
        case UPGRADE_MSG_USER_CANCEL:
            Abort(true, true, false);
            FWL_LOG("UpgradeStateDeviceCheck::HandleMessage") << "User cancelled the check";
            Start(UpgradeStateUpdateCancelled);
            break;
        default:
            Screen();
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        const char* name = "UpgradeStateDeviceCheck::DoDeviceCheck";
        UtilityLog::Scope scope(1, kLogTag, name);
        CFWLVRKHandler& agent = M().Agent();
        agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
        int level = 0;
        int code = agent.GetDeviceBatteryFromVRK(&level);
        m_nBattery = level;
        // A cancelled check takes this branch too, which spares it the RemovalWait below. Whatever
        // code it gets here is replaced by 5 further down.
        if (code == 2 || Cancelled())
        {
            FWL_LOG(name) << "Battery level retrieved from VRK: " << level;
            // The limit itself passes: a level of 24 gives 9, battery low, and 25 goes on to the
            // memory check.
            if (level < 25)
            {
                code = 9;
            }
        }
        else if (RemovalWait())
        {
            code = 3;
        }
        if (Cancelled())
        {
            m_nResult = 5;
            return;
        }
        const int required = M().Upgrade().deviceSize;
        // An upgrade that states no size needs no room, so the check passes on the battery alone
        // and the phone is not asked for its memory.
        if (code == 2 && required == 0)
        {
            m_nResult = 0;
            return;
        }
        if (code == 2)
        {
            code = 19;
            agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            std::int64_t freeMb = 0;
            code = agent.GetDeviceMemoryFromVRK(&freeMb);
            if (code != 11 && !Cancelled())
            {
                if (RemovalWait())
                {
                    code = 12;
                }
                m_nResult = code;
                return;
            }
            // Both numbers are in MB, and an exact fit is enough: with 500 required, 500 free
            // passes and 499 gives 18.
            if (code == 11 && freeMb < required)
            {
                code = 18;
                FWL_ERROR(name) << "Free space required on device: " << required
                                << "MB, actual free space " << static_cast<long>(freeMb)
                                << "MB not enough";
            }
            // Low memory, 18, passes through unchanged, 11 becomes 0, and a cancel outranks both
            // with 14.
            code = Cancelled() ? 14 : code == 11 ? 0 : code;
        }
        m_nResult = code;
    }

    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateDownloadFile;
        case 3:
        case 12:
            return UpgradeStateDeviceDisconnected;
        case 5:
        case 14:
            return -1;
        case 9:
            return UpgradeStateBatteryLow;
        case 18:
            return UpgradeStateMemoryLow;
        // Unlike in the two states before, an unknown or failed answer, such as 7 for an
        // unreadable battery response, counts as a failed upgrade here.
        default:
            return UpgradeStateUpgradeFailed;
        }
    }
    const char* ExceptionText() const override
    {
        return "Exception caught in device check thread...";
    }

private:
    // Atomic because the worker thread stores it while ExitAction reads it on leaving the state,
    // possibly after a wait that ran out.
    std::atomic<int> m_nBattery{0};
};

// Entering this state starts no worker: it waits for the user's OK, and each OK starts one round
// of up to three connection tests. UPGRADE_MSG_START has no case and only leads to Screen().
class CNoInternet : public CWorkerState
{
public:
    explicit CNoInternet(CUpgradeStateMachine& m)
        : CWorkerState(m, UpgradeStateNoInternet, 4,
                       "UpgradeStateNoInternet::StartRetryInternetThread",
                       {{0, "Retry Internet, Internet connection is back after retry"},
                        {1, "Retry Internet, Internet connection is still lost"},
                        {2, "Retry Internet, failed to create worker thread"},
                        {3, "Retry Internet cancelled by user"},
                        {4, "Retry Internet, fatal error while retrying Internet"}})
    {
    }

    void EntryAction() override { EnterWorker(); }

    void ExitAction() override
    {
        WaitForWorker(ExitWaitMs());
        LeaveWorker(true);
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_USER_OK:
            M().RefreshUI(UpgradeStateNoInternet + 10000);
            // An event still signalled from before would end the first pause between attempts at
            // once, so it is reset before the worker starts.
            platform::sync::ResetEvent(m_hCancel);
            StartWorker();
            break;
        case UPGRADE_MSG_USER_CANCEL:
            Abort(true, false, true);
            FWL_LOG("UpgradeStateNoInternet::HandleMessage") << "User cancelled the Internet retry";
            Start(UpgradeStateUpdateCancelled);
            break;
        default:
            Screen();
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        bool back = false;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            back = M().Web().IsInternetAvailable();
            // No pause follows the last attempt: a round that fails has three tests with two
            // pauses between them.
            if (back || attempt == 2)
            {
                break;
            }
            // The pause waits on the cancel event instead of sleeping, so a cancel ends the round
            // without sitting out the rest of the pause.
            if (platform::sync::WaitForSingleObject(
                    m_hCancel, M().Timings().internetRetryPauseMs) == WAIT_OBJECT_0)
            {
                break;
            }
        }
        // Cancel is tested first, so a connection that came back just as the user cancelled still
        // gives 3.
        m_nResult = Cancelled() ? 3 : back ? 0 : 1;
    }

    // Codes 0 and 1 return special values of the machine instead of a fixed state, since the
    // connection can be lost in different states.
    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return CUpgradeStateMachine::kReturnToPrevious;
        case 1:
            return CUpgradeStateMachine::kStartAgain;
        case 3:
            return -1;
        default:
            return UpgradeStateUpgradeFailed;
        }
    }
    // In this table a thread that could not be created is 2, not 1 as in the other states here.
    // Here 1 means the connection is still lost and would lead to kStartAgain instead of a failed
    // upgrade.
    int ThreadFailureCode() const override { return 2; }
    const char* ExceptionText() const override
    {
        return "Exception caught in retry Internet thread...";
    }
};
} // namespace

// The vector owns the states, but each works on the machine through the reference it is given, so
// the machine has to outlive them.
void AddCheckingStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states)
{
    states.push_back(std::make_unique<CReadCurrentDeviceInfo>(machine));
    states.push_back(std::make_unique<CCheckForUpdate>(machine));
    states.push_back(std::make_unique<CDeviceCheck>(machine));
    states.push_back(std::make_unique<CNoInternet>(machine));
}
} // namespace Firmlift
