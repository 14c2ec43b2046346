// The worker states of the update phase: the package download, its upload
// to the phone, the trigger, the wait for the phone's return and the
// result, which goes to the update server.

#include "lib/helperbase/MD5Checksum.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/sync/thread.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UpgradeStates.h"

#include <sys/statvfs.h>
#include <system_error>

namespace Firmlift
{
namespace
{
// Whole seconds since an earlier tick count in milliseconds, rounded down, so 2999 ms gives 2. The
// subtraction is unsigned and stays right when the counter wraps: from 4294967000 to 704 it yields
// 1000 ms, which is 1 second.
DWORD Elapsed(DWORD start)
{
    return (platform::base::GetTickCount() - start) / 1000;
}

// Whether the package at the path is the one the matrix names.
bool PackagePassesCheck(const std::string& path, const std::string& expected)
{
    const char* name = "UpgradeStateDownloadFile::VerifyPackage";
    // A package without a digest counts as failed, so a matrix entry that lacks one ends in code
    // 14 after the download instead of letting the file through unchecked.
    if (expected.empty())
    {
        FWL_ERROR(name) << "The matrix names no digest for the package " << path;
        return false;
    }
    // A file that yields no digest fails like one that differs. Only the expected value is lowered
    // in case, so the comparison relies on GetMD5 returning lower-case hex.
    const auto digest = CMD5Checksum::GetMD5(std::filesystem::path(path));
    if (!digest || *digest != platform::base::ToLowerAscii(expected))
    {
        FWL_ERROR(name) << "The package " << path << " does not match its digest " << expected;
        return false;
    }
    return true;
}

// Fetches the package on a worker thread. DoWork leaves a code in m_nResult, NextState turns the
// code into the following state, and ExitAction writes the byte count and duration to the summary.
// The two counters are atomic because the worker fills them while other threads may read them.
class CDownloadFile : public CWorkerState
{
public:
    // The number 13 is this table's own entry for a fatal error, and the other states here pass
    // their fatal code in the same place. The keys are the codes that DoWork stores and NextState
    // switches on, so a new code needs a text here and a decision there.
    explicit CDownloadFile(CUpgradeStateMachine& m)
        : CWorkerState(m, UpgradeStateDownloadFile, 13,
                       "UpgradeStateDownloadFile::StartDownloadFileThread",
                       {{0, "File downloaded successfully"},
                        {1, "File download, fail to create worker thread"},
                        {2, "File download, not enough space on local disk"},
                        {3, "File download, InternetOpen error"},
                        {4, "File download, InternetOpenUrl error"},
                        {5, "File download, file length is 0"},
                        {6, "File download, HTTP status error"},
                        {7, "File download, failed to create local file"},
                        {8, "File download, download cancelled by user"},
                        {9, "File download, Internet lost during download"},
                        {10, "File download, incomplete file download"},
                        {11, "File download, failed to remove local file before download"},
                        {12, "File download, failed to remove local file after dwonload is failed"},
                        {13, "File download, fatal error during download"},
                        {14, "File download, the package does not match its digest"}})
    {
    }

    // In offline mode a package already on disk can skip the download. The exists call takes an
    // error_code, so a path that cannot be examined counts as absent instead of throwing. A failed
    // removal of a bad package is ignored here because DoWork removes the file again before
    // fetching and reports 11 if that fails.
    void EntryAction() override
    {
        m_nSeconds = 0;
        m_nBytes = 0;
        EnterWorker();
        const std::string path = M().PackagePath();
        std::error_code error;
        if (GetOfflineMode() != 0 && !path.empty() && std::filesystem::exists(path, error))
        {
            // Only a package that passes the check goes to the phone; one that
            // fails is fetched again.
            if (PackagePassesCheck(path, Digest()))
            {
                // The return has to follow at once: this state has been left by then, and falling
                // through would delete the package that the upload needs.
                M().ChangeState(UpgradeStateUploadFile);
                return;
            }
            (void)RemoveLocalFile(path);
        }
    }

    void ExitAction() override
    {
        // The worker sets m_nSeconds only after the transfer has ended, so the wait comes before
        // the figures are read. Reading first could report 0 seconds for a download that was just
        // stopping.
        WaitForWorker(ExitWaitMs());
        const long long bytes = m_nBytes.load();
        const int seconds = m_nSeconds;
        // The duration is the divisor of the speed, so a transfer of less than one second, or none
        // at all, takes the branch without a speed. As an example, 52428800 bytes in 8 seconds
        // give 52428800 / (8 * 1024) = 6400 KB/s.
        if (seconds != 0)
        {
            M().AppendSummary(platform::base::Format(
                "Bytes downloaded: %lld; duration: %d seconds; average speed: %llu KB/s; ", bytes,
                seconds,
                static_cast<unsigned long long>(bytes) /
                    (static_cast<unsigned long long>(seconds) * 1024ULL)));
        }
        else
        {
            M().AppendSummary(
                platform::base::Format("Bytes downloaded: %lld; duration: 0 seconds; ", bytes));
        }
        LeaveWorker(true);
    }

    void HandleMessage(int message) override
    {
        switch (message)
        {
        case UPGRADE_MSG_START:
            Screen();
            StartWorker();
            break;
        case UPGRADE_MSG_USER_CANCEL:
            // The worker is aborted before the next state is started. The move to the cancelled
            // state is made here and not by the worker, which is why NextState answers -1 for code
            // 8.
            Abort(true, false, true);
            FWL_LOG("UpgradeStateDownloadFile::HandleMessage") << "User cancelled the download";
            Start(UpgradeStateUpdateCancelled);
            break;
        default:
            break;
        }
    }

    // Hands out the counter itself and not a copy, so a caller can follow a running download. The
    // reference is good only as long as this state object lives.
    const std::atomic<std::int64_t>& Bytes() const { return m_nBytes; }

protected:
    // Takes the first digest, which belongs with the first package URL used in DoWork; the two
    // lists must keep the same order. With no digest the empty string makes PackagePassesCheck
    // refuse the package.
    std::string Digest()
    {
        const auto& digests = M().Upgrade().packageDigests;
        return digests.empty() ? std::string() : digests.front();
    }

    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        const char* name = "UpgradeStateDownloadFile::DoDownloadFile";
        UtilityLog::Scope scope(1, kLogTag, name);
        const std::string path = M().PackagePath();
        const std::string url =
            M().Upgrade().packageURLs.empty() ? std::string() : M().Upgrade().packageURLs.front();
        struct statvfs disk
        {
        };
        // Free space in whole megabytes, counted from the blocks open to unprivileged processes.
        // The casts widen the product before it is divided: 500000 blocks of 4096 bytes are
        // 2048000000 bytes, or 1953 MB. If statvfs fails the value is 0, so a package with a
        // positive size ends in code 2 without being fetched.
        const long long freeMb = statvfs(M().DataFolder().c_str(), &disk) == 0
                                     ? static_cast<long long>(disk.f_bavail) *
                                           static_cast<long long>(disk.f_frsize) / 1048576
                                     : 0;
        const int size = M().Upgrade().minorFileSize;
        int code = 13;
        if (freeMb < size)
        {
            code = 2;
            FWL_ERROR(name) << "TROX file size: " << size << "MB, free space "
                            << static_cast<long>(freeMb) << "MB not enough";
            m_nResult = code;
            return;
        }
        // An old file is cleared before the transfer so that its content cannot be taken for the
        // new package. If it cannot be removed, the download is not attempted.
        if (!RemoveLocalFile(path))
        {
            FWL_ERROR(name) << "Failed to remove local TROX file before download";
            m_nResult = 11;
            return;
        }
        const DWORD start = platform::base::GetTickCount();
        code = M().Web().DownloadBinaryFile(url, path, &m_nBytes, 0);
        // The time is stored before the outcome is known, so failed and cancelled transfers also
        // show their duration in the summary.
        m_nSeconds = static_cast<int>(Elapsed(start));
        // A transfer that reports success still has to match the digest. Code 14 then enters the
        // cleanup below like a transfer error, so the rejected file does not stay on disk.
        if (code == 0 && !PackagePassesCheck(path, Digest()))
        {
            code = 14;
        }
        if (code != 0)
        {
            // The order of these tests ranks the causes. A file that cannot be removed gives 12
            // whatever else happened, then a cancel gives 8, then a lost connection gives 9. For
            // instance, an incomplete download (10) becomes 9 when the internet is gone and stays
            // 10 otherwise. Code 14 skips the connection test because the transfer itself had
            // completed.
            if (!RemoveLocalFile(path))
            {
                FWL_ERROR(name) << "Failed to remove local TROX file after download is failed";
                code = 12;
            }
            else if (Cancelled())
            {
                code = 8;
            }
            else if (code != 14 && !M().Web().IsInternetAvailable())
            {
                code = 9;
            }
        }
        m_nResult = code;
    }

    // Codes not listed here, among them 11, 12 and 14, end in the download-failed state. The -1
    // for a cancel names no state, since HandleMessage has already started the cancelled one.
    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateUploadFile;
        case 2:
            return UpgradeStatePCDiskSpaceLow;
        case 8:
            return -1;
        case 9:
            return UpgradeStateNoInternet;
        default:
            return UpgradeStateDownloadFailed;
        }
    }
    const char* ExceptionText() const override
    {
        return "Exception caught in download file thread...";
    }

private:
    std::atomic<int> m_nSeconds{0};
    std::atomic<std::int64_t> m_nBytes{0};
};

// The states 6 to 9 react alike to the phone's removal and show their
// screen on every other message.
class CPhoneWorker : public CWorkerState
{
public:
    using CWorkerState::CWorkerState;

    // A removal aborts the worker and returns before Screen, so this state's screen is not drawn
    // again for a phone that has left. On a start message the screen comes first and the worker
    // second.
    void HandleMessage(int message) override
    {
        if (message == UPGRADE_MSG_DEVICE_REMOVED)
        {
            Abort(false, true, false);
            return;
        }
        Screen();
        if (message == UPGRADE_MSG_START)
        {
            StartWorker();
        }
    }
};

// Sends the package to the phone in two steps that share one code table: codes 2 to 20 belong to
// the request for permission, 21 to 37 to the transfer. Code 18 only opens the second step, and 21
// is turned into 0, the code for success of the whole state.
class CUploadFile : public CPhoneWorker
{
public:
    explicit CUploadFile(CUpgradeStateMachine& m)
        : CPhoneWorker(m, UpgradeStateUploadFile, 20,
                       "UpgradeStateUploadFile::StartUploadFileThread",
                       {{0, "File uploaded successfully"},
                        {1, "File upload, failed to create worker thread"},
                        {2, "Apply for upload, failed to open local TROX file"},
                        {3, "Apply for upload, VRK not available"},
                        {4, "Apply for upload, device disconnected while uploading"},
                        {5, "Apply for upload, InternetOpen error"},
                        {6, "Apply for upload, InternetConnect error"},
                        {7, "Apply for upload, HttpOpenRequest error"},
                        {8, "Apply for upload, HttpAddRequestHeaders error"},
                        {9, "Apply for upload, HttpSendRequest error"},
                        {10, "Apply for upload, HttpQueryInfo error"},
                        {11, "Apply for upload, VRK failed to parse parameter"},
                        {12, "Apply for upload, QEV error"},
                        {13, "Apply for upload, VRK returned invalid version"},
                        {14, "Apply for upload, HTTP status error"},
                        {15, "Apply for upload, JSON failed to parse response"},
                        {16, "Apply for upload, QEV is busy, another upgrade is in progress"},
                        {17, "Apply for upload, QEV returned low space on device"},
                        {18, "Apply for upload, QEV returned OK"},
                        {19, "Apply for upload, invalid QEV status returned"},
                        {20, "Apply for upload, fatal error while applying for upload"},
                        {21, "File upload, file uploaded successfully"},
                        {22, "File upload, VRK not available"},
                        {23, "File upload, device disconnected while uploading"},
                        {24, "File upload, InternetOpen error"},
                        {25, "File upload, InternetConnect error"},
                        {26, "File upload, HttpOpenRequest error"},
                        {27, "File upload, HttpAddRequestHeaders error"},
                        {28, "File upload, HttpSendRequestEx error"},
                        {29, "File upload, failed to open local TROX file"},
                        {30, "File upload, InternetWriteFile error"},
                        {31, "File upload, HttpEndRequest error"},
                        {32, "File upload, HttpQueryInfo error"},
                        {33, "File upload, VRK failed to parse file size"},
                        {34, "File upload, VRK returned file size mismatch"},
                        {35, "File upload, VRK failed to get uploaded file path"},
                        {36, "File upload, HTTP status error"},
                        {37, "File upload, fatal error while uploading file to VRK"}})
    {
    }

    void EntryAction() override
    {
        // The duration is cleared on every entry, as the state object is kept and can be entered
        // again. It stays 0 when the transfer step is not reached, and the summary then shows an
        // upload of 0 seconds.
        m_nSeconds = 0;
        EnterWorker();
        if (!M().DeviceInfo().IsConnected())
        {
            // The code is set before ChangeState, so that the exit which follows finds the
            // disconnect as the result and not the value from the entry.
            m_nResult = 4;
            M().ChangeState(UpgradeStateDeviceDisconnected);
        }
    }

    void ExitAction() override
    {
        M().AppendSummary(
            platform::base::Format("Upload duration: %d seconds; ", m_nSeconds.load()));
        LeaveWorker(true);
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        const char* name = "UpgradeStateUploadFile::DoUploadFile";
        UtilityLog::Scope scope(1, kLogTag, name);
        CFWLVRKHandler& agent = M().Agent();
        const std::string path = M().PackagePath();
        std::error_code error;
        // The size is needed for the request, and reading it also shows whether the package can be
        // reached. The error_code form reports a missing file as code 2 instead of throwing.
        const auto size = std::filesystem::file_size(path, error);
        int code = 20;
        if (error)
        {
            FWL_ERROR(name) << "Fail to open TROX file, error code = " << error.value();
            m_nResult = 2;
            return;
        }
        agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
        code = agent.ApplyForUploadViaVRK(static_cast<std::int64_t>(size),
                                          M().Upgrade().intermediateTargetVersion);
        // Codes 16 to 18 are answers about the request (busy, low space, OK) and need no further
        // look. Another code may just be the effect of a phone being unplugged, so a removal turns
        // it into 4. A send error 9 thus leads to the disconnected state if the phone left and to
        // the failed state if it stayed.
        if (code != 16 && code != 17 && code != 18 && RemovalWait())
        {
            code = 4;
        }
        if (code == 18)
        {
            const DWORD start = platform::base::GetTickCount();
            // The address is read again for the second request, so a change since the first one is
            // picked up.
            agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            code =
                agent.UploadFileToVRK("/cache", path, M().DeviceInfo().GetVorlisVersion() + ".zip");
            m_nSeconds = static_cast<int>(Elapsed(start));
            // The same distinction for the transfer: a failure together with a removal becomes 23,
            // which NextState treats like 4. A completed transfer (21) is not questioned.
            if (code != 21 && RemovalWait())
            {
                code = 23;
            }
            if (code == 21)
            {
                code = 0;
            }
        }
        m_nResult = code;
    }

    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateUpdateDevice;
        case 4:
        case 23:
            return UpgradeStateDeviceDisconnected;
        case 16:
            return UpgradeStateOTAInProgress;
        default:
            return UpgradeStateUpgradeFailed;
        }
    }
    const char* ExceptionText() const override
    {
        return "Exception caught in upload file thread...";
    }

private:
    std::atomic<int> m_nSeconds{0};
};

// Asks the phone to install the uploaded package. Losing the phone is the expected outcome here,
// not an error, so a removal after the trigger counts as success and leads to the wait for its
// return.
class CUpdateDevice : public CPhoneWorker
{
public:
    explicit CUpdateDevice(CUpgradeStateMachine& m)
        : CPhoneWorker(m, UpgradeStateUpdateDevice, 21,
                       "UpgradeStateUpdateDevice::StartTriggerUpdateThread",
                       {{0, "Update triggered successfully"},
                        {1, "Update trigger, failed to create worker thread"},
                        {2, "Update trigger, VRK not available to trigger update"},
                        {3, "Update trigger, device disconnected before trigger"},
                        {4, "Update trigger, InternetOpen error"},
                        {5, "Update trigger, InternetConnect error"},
                        {6, "Update trigger, HttpOpenRequest error"},
                        {7, "Update trigger, HttpAddRequestHeaders error"},
                        {8, "Update trigger, HttpSendRequest error"},
                        {9, "Update trigger, HttpQueryInfo error"},
                        {10, "Update trigger, VRK failed to parse parameter"},
                        {11, "Update trigger, not Retry or Cancel option"},
                        {12, "Update trigger, QEV error"},
                        {13, "Update trigger, HTTP status error"},
                        {14, "Update trigger, QEV returned low battery"},
                        {15, "Update trigger, QEV returned call in progress"},
                        {16, "Update trigger, QEV returned emergency callback"},
                        {17, "Update trigger, QEV returned bad package"},
                        {18, "Update trigger, QEV returned package not found"},
                        {19, "Update trigger, QEV returned invalid version"},
                        {20, "Update trigger, invalid QEV return value"},
                        {21, "Update trigger, fatal error while triggering update"}})
    {
    }

    void EntryAction() override
    {
        m_nSeconds = 0;
        EnterWorker();
        // Coming back from the user-in-call state means that the trigger was already sent once and
        // refused, so DoWork sends it as a retry. The flag has to be taken on entry, while the
        // previous state is still the one that led here.
        m_bRetry = M().PreviousStateId() == UpgradeStateUserInCall;
        if (!M().DeviceInfo().IsConnected())
        {
            m_nResult = 3;
            M().ChangeState(UpgradeStateUpgradeFailed);
        }
    }

    void ExitAction() override
    {
        // A trigger that worked is recorded by the time until the phone left; the other codes go
        // through LeaveWorker. The time is 0 if the trigger returned 0 but no removal was seen.
        if (m_nResult != 0)
        {
            LeaveWorker(true);
        }
        else
        {
            M().AppendSummary(platform::base::Format("Device disconnected after %d seconds; ",
                                                     m_nSeconds.load()));
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        UtilityLog::Scope scope(1, kLogTag, "UpgradeStateUpdateDevice::DoTriggerUpdate");
        const DWORD start = platform::base::GetTickCount();
        CFWLVRKHandler& agent = M().Agent();
        agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
        int code = agent.TriggerUpdateViaVRK(m_bRetry);
        // Codes 14 to 19 are refusals from the phone, such as low battery or a bad package, so no
        // restart is to be expected and they stand. The rest, including 0, wait for the removal:
        // an HTTP error 13 becomes 0 if the phone then leaves, because the restart can cut off the
        // reply. Without a removal the code stays 13 and the upgrade fails.
        if ((code < 14 || code > 19) && RemovalWait())
        {
            // A phone that leaves right after the trigger installs the update.
            m_nSeconds = static_cast<int>(Elapsed(start));
            code = 0;
        }
        m_nResult = code;
    }

    // Low battery and a call in progress have states of their own, as the user can clear them; the
    // other refusals end the upgrade.
    int NextState(int code) override
    {
        switch (code)
        {
        case 0:
            return UpgradeStateDeviceRestarting;
        case 14:
            return UpgradeStateBatteryLow;
        case 15:
            return UpgradeStateUserInCall;
        default:
            return UpgradeStateUpgradeFailed;
        }
    }
    const char* ExceptionText() const override
    {
        return "Exception caught in update trigger thread...";
    }

private:
    std::atomic<int> m_nSeconds{0};
    std::atomic<bool> m_bRetry{false};
};

// Waits for the phone to come back after the installation. It derives from CWorkerState directly
// because the meaning of the event is reversed here: a removal message does not abort, and an
// arrival is what releases the worker.
class CDeviceRestarting : public CWorkerState
{
public:
    explicit CDeviceRestarting(CUpgradeStateMachine& m)
        : CWorkerState(m, UpgradeStateDeviceRestarting, 3,
                       "UpgradeStateDeviceRestarting::StartTROXUpdateThread",
                       {{0, "TROX Update is finished"},
                        {1, "TROX Update, fail to create worker thread"},
                        {2, "TROX Update, wait for device to reconnect timeout"},
                        {3, "TROX Update, fatal error"}})
    {
    }

    void EntryAction() override
    {
        m_nSeconds = 0;
        // Starts from the fatal code, so leaving this state before the worker has stored an
        // outcome is not taken for a reconnect.
        m_nResult = m_nDefault;
    }

    void ExitAction() override
    {
        if (m_nResult != 0)
        {
            LeaveWorker(true);
        }
        else
        {
            M().AppendSummary(
                platform::base::Format("Device reconnected after %d seconds; ", m_nSeconds.load()));
        }
    }

    void HandleMessage(int message) override
    {
        if (message == UPGRADE_MSG_DEVICE_ARRIVED)
        {
            // The removed event of this state stands for the phone's return.
            platform::sync::SetEvent(m_hRemoved);
            return;
        }
        Screen();
        if (message == UPGRADE_MSG_START)
        {
            // The reset drops a signal left from before, and it must come ahead of the connection
            // check. The other way round it would wipe the signal for a phone that is already
            // back, and the worker would wait until the timeout.
            platform::sync::ResetEvent(m_hRemoved);
            // A return that came before the start counts.
            if (M().DeviceInfo().IsConnected())
            {
                platform::sync::SetEvent(m_hRemoved);
            }
            StartWorker();
        }
    }

protected:
    void DoWork(const std::shared_ptr<WorkerRun>&) override
    {
        const DWORD start = platform::base::GetTickCount();
        // The wait is bounded by reconnectWaitMs, and anything but the signalled event gives code
        // 2, which leads to the failed state.
        if (platform::sync::WaitForSingleObject(m_hRemoved, M().Timings().reconnectWaitMs) !=
            WAIT_OBJECT_0)
        {
            m_nResult = 2;
            return;
        }
        // The seconds are stored before the result, because ExitAction reads them as soon as it
        // finds 0. They count from the start of this worker, not from the removal.
        m_nSeconds = static_cast<int>(Elapsed(start));
        m_nResult = 0;
    }

    int NextState(int code) override
    {
        return code == 0 ? UpgradeStateGetUpdateResult : UpgradeStateUpgradeFailed;
    }
    const char* ExceptionText() const override
    {
        return "Exception caught in TROX update thread...";
    }

private:
    std::atomic<int> m_nSeconds{0};
};

// Reads the phone's new data and the outcome of the installation, then closes the session's
// record. Unlike the other workers here it makes its transitions itself inside DoWork, so
// NextState has nothing to choose and returns -1.
class CGetUpdateResult : public CPhoneWorker
{
public:
    explicit CGetUpdateResult(CUpgradeStateMachine& m)
        : CPhoneWorker(m, UpgradeStateGetUpdateResult, 10,
                       "UpgradeStateGetUpdateResult::StartGetResultThread",
                       {{0, "Get Result, fail to create worker thread"},
                        {1, "Get Result, device disconnected while getting device info from VRK "
                            "after TROX update is finished"},
                        {2, "Query Result, VRK not available after TROX update is finished"},
                        {3, "Query Result, failed to retrieve update result from VRK"},
                        {4, "Query Result, JSON failed to parse update result"},
                        {5, "Query Result, update was failed from VRK"},
                        {6, "Query Result, update was successful from VRK"},
                        {7, "Query Result, update was not performed from VRK"},
                        {8, "Query Result, incorrect update result parsed"},
                        {9, "Query Result, device disconnected while querying update result from "
                            "VRK"},
                        {10, "Query Result, fatal error"}})
    {
    }

    void EntryAction() override
    {
        EnterWorker();
        if (!M().DeviceInfo().IsConnected())
        {
            // Set before ChangeState because ExitAction writes the text of m_nResult, which would
            // otherwise not mention the disconnect.
            m_nResult = 9;
            M().ChangeState(UpgradeStateDeviceDisconnected);
        }
    }

    void ExitAction() override
    {
        if (m_nResult != 6)
        {
            FWL_ERROR(m_pszClass) << Text(m_nResult);
            M().AppendSummary(Text(m_nResult));
        }
    }

protected:
    // This table keeps the thread failure under 0, where the other states have it under 1. Success
    // is 6 here, so 0 must not be read as a good result.
    int ThreadFailureCode() const override { return 0; }

    void DoWork(const std::shared_ptr<WorkerRun>& run) override
    {
        const char* name = "UpgradeStateGetUpdateResult::DoGetResult";
        UtilityLog::Scope scope(1, kLogTag, name);
        CFWLVRKHandler& agent = M().Agent();
        UpgradeDeviceInfo after;
        agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
        bool read = false;
        if (agent.IsVRKAvailable(40))
        {
            after.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            // Only 11 counts as a complete read. If the read fails but the phone is still there,
            // the result is queried all the same, and the log later gets a null pointer instead of
            // half-filled data.
            read = agent.GetDeviceInfo(after) == 11;
        }
        int code = m_nResult;
        if (!read && RemovalWait())
        {
            code = 1;
        }
        if (code != 1)
        {
            agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            code = agent.GetTROXUpdateResult();
            // Code 7 means that the phone has no result yet. It is asked again up to 7 times with
            // a pause before each query, so at most 8 queries are made; a 7 that remains is
            // handled as a failure.
            for (int repeat = 0; code == 7 && repeat < 7; ++repeat)
            {
                FWL_LOG(name) << "TROX update result is none from VRK, retrying query...";
                platform::sync::Sleep(M().Timings().retryPauseMs);
                code = agent.GetTROXUpdateResult();
            }
            // Codes 5, 6 and 7 are results the phone itself delivered and are kept. Other codes
            // may come from a broken connection, so a removal replaces them with 9.
            if (code != 5 && code != 6 && code != 7 && RemovalWait())
            {
                code = 9;
            }
        }
        m_nResult = code;
        // A phone lost at this point leaves the outcome open, so the worker moves to the
        // disconnected state without marking the result as reported or filling the log.
        if (code == 1 || code == 9)
        {
            M().WorkerTransition(run, UpgradeStateDeviceDisconnected);
            return;
        }
        // If the lock is refused for this run, the worker ends without touching the log or the
        // state. On success the lock is already held, and the guard below adopts it, so that every
        // way out of the function releases it.
        if (!M().LockForRun(run))
        {
            return;
        }
        std::unique_lock guard(M().Lock(), std::adopt_lock);
        M().ResultReported() = true;
        const bool success = code == 6;
        if (!success)
        {
            // The text is added here because the summary goes into FillLog below, before
            // ChangeState leads to ExitAction.
            M().AppendSummary(Text(code));
        }
        std::string failureUrl;
        if (code == 5)
        {
            const SYSTEMTIME now = platform::base::GetLocalTime();
            // The name holds the device id, month, day, hour and minute, two digits each: 7 March,
            // 09:05 ends in "_03_07_09_05.txt". The same name is used for the local file and for
            // the address in the log, so both must be built from this one string.
            const std::string file = "TROXFAILURELOG_" + M().DeviceInfo().GetDeviceID() +
                                     platform::base::Format("_%02d_%02d_%02d_%02d", now.wMonth,
                                                            now.wDay, now.wHour, now.wMinute) +
                                     ".txt";
            agent.SetDeviceAddress(M().DeviceInfo().GetDeviceAddress());
            if (agent.GetTROXLogFromVRK((M().ServerLogFolder() / file).string()))
            {
                // The address is set only when the phone's log was fetched; otherwise the field
                // stays empty and the record goes out without it.
                failureUrl = GetLogBaseURL() + "/" + file;
            }
            else
            {
                FWL_ERROR(name) << "Failed to get TROX update log file from VRK";
            }
        }
        // The record is filled before the upload is requested, so that this session's outcome can
        // go with it. A failure is only logged, and the upload and the state change still take
        // place.
        if (!M().Log().FillLog(M().UserAccepted(), M().Summary(), &M().DeviceInfo(), &M().Upgrade(),
                               failureUrl, success, read ? &after : nullptr))
        {
            FWL_ERROR(name) << "Failed to create server log on local disk";
        }
        M().Server().UploadAllLogs();
        // ChangeState only enters the new state; the start message after it sets that state going.
        // Both happen under the lock taken above.
        M().ChangeState(success ? UpgradeStateUpdateSuccessful : UpgradeStateUpgradeFailed);
        M().HandleMessage(UPGRADE_MSG_START);
    }

    int NextState(int) override { return -1; }
    const char* ExceptionText() const override
    {
        return "Exception caught in getting result thread...";
    }
};
} // namespace

// Adds the five states in the order in which a successful update passes through them. They work on
// the machine through M() for as long as they live, so the machine must outlive the objects in the
// vector.
void AddUpdateStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states)
{
    states.push_back(std::make_unique<CDownloadFile>(machine));
    states.push_back(std::make_unique<CUploadFile>(machine));
    states.push_back(std::make_unique<CUpdateDevice>(machine));
    states.push_back(std::make_unique<CDeviceRestarting>(machine));
    states.push_back(std::make_unique<CGetUpdateResult>(machine));
}
} // namespace Firmlift
